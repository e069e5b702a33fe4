// The site from its own cache: a second visit, and one without a network,
// plays the whole test. The build fills in the version (a hash of the
// site's files) and the list of files; a site of another version installs
// a cache of its own and drops the old one.
const Version = '@VERSION@';
const Files = [@FILES@];
const CacheName = `cupidometron-${Version}`;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CacheName);
    // Each file from the server itself, never from the browser's own cache.
    await cache.addAll(Files.map((file) => new Request(file, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('cupidometron-') && name !== CacheName) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CacheName);
    const cached = await cache.match(request, { ignoreSearch: true, ignoreVary: true });
    return cached ?? fetch(request);
  })());
});
