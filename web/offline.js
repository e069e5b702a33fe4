// The page's service worker (sw.js): the site kept for a visit without a
// network. When a new version takes over while the page has not been
// played yet, the page reloads into it at once; otherwise the next visit
// is the new version's.
const openedWithLink = location.hash.length > 1;
let played = openedWithLink;

export function keepOffline() {
  if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
  for (const type of ['keydown', 'pointerdown'])
    window.addEventListener(type, () => { played = true; }, { capture: true, once: true });
  const hadController = navigator.serviceWorker.controller !== null;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (hadController && !played) location.reload();
  });
  // A host that cannot serve the worker still serves the page.
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
