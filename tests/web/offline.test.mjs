// The site kept by its service worker: a second visit with no server plays a
// whole test, and a new version takes over; the manifest for the home
// screen; hosts that know less than scripts/serve-web.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { after, before, describe, it } from 'node:test';

import {
  assertNoErrors, buildDir, DeadlineMs, expectedRun, expectedScreen, freePort, launchBrowser,
  newPage, openPage, serveSite, sourceDir, waitForProgram, waitForScreen, waitForText,
} from './support.mjs';

const siteDir = path.join(buildDir, 'site');
let browser;
const copies = [];
const servers = []; // stopped at the end, also after a failure

async function serve(dir = undefined) {
  const server = await serveSite(dir);
  servers.push(server);
  return server;
}

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const server of servers) server.stop();
  for (const copy of copies) rmSync(copy, { recursive: true, force: true });
});

function copyOfSite() {
  const copy = mkdtempSync(path.join(tmpdir(), 'cupidometron-site-'));
  cpSync(siteDir, copy, { recursive: true });
  copies.push(copy);
  return copy;
}

async function expectScreen(page, name) {
  assert.deepEqual(await waitForScreen(page, expectedScreen(name)), [], `the "${name}" screen`);
}

async function untilControlled(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null,
    { timeout: DeadlineMs });
}

// A whole test, to the result screen the native program shows for it.
async function playTest(page) {
  const [result] = expectedRun().steps.filter((s) => s.screen?.startsWith('result'))
    .map((s) => s.screen);
  await expectScreen(page, 'title');
  await page.keyboard.press('F1');
  for (const entry of ['ROMEO', '20', '3', 'GIULIETTA', '18', '7']) {
    await page.keyboard.type(entry);
    await waitForText(page, 9, `? ${entry}`);
    await page.keyboard.press('Enter');
  }
  await expectScreen(page, result);
}

describe('offline', () => {
  it('plays a whole test on a second visit with the server gone', async () => {
    const site = await serve(copyOfSite());
    const first = await openPage(browser.browser, site.url);
    await untilControlled(first.page);
    await first.page.close();
    site.stop();
    const { page } = await openPage(browser.browser, site.url);
    await playTest(page);
    await page.close();
  });

  it('takes a new version on the next visit', async () => {
    const copy = copyOfSite();
    const site = await serve(copy);
    const first = await openPage(browser.browser, site.url);
    await untilControlled(first.page);
    await first.page.close();
    // A rebuild: another page, and the service worker that names it.
    const index = path.join(copy, 'index.html');
    writeFileSync(index, readFileSync(index, 'utf8').replace('<title>', '<meta name="generation" content="2">\n<title>'));
    const finished = spawnSync('/usr/bin/python3',
      [path.join(sourceDir, 'web/finish-site.py'), copy, path.join(sourceDir, 'web/sw.js')]);
    assert.equal(finished.status, 0, String(finished.stderr));
    const { page } = await openPage(browser.browser, site.url);
    const until = Date.now() + DeadlineMs;
    let generation = null;
    while (generation === null && Date.now() < until) {
      generation = await page.evaluate(() => document.querySelector('meta[name="generation"]')?.content ?? null)
        .catch(() => null); // the page reloading into the new version
      if (generation === null) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(generation, '2', 'the new version shows');
    await waitForProgram(page);
    await untilControlled(page);
    await expectScreen(page, 'title');
    await page.close();
    site.stop();
  });
});

describe('the home screen', () => {
  it('has a manifest a browser can install: name, icons, landscape, standalone', async () => {
    const site = await serve();
    const { page } = await openPage(browser.browser, site.url);
    const href = await page.$eval('link[rel="manifest"]', (link) => link.href);
    const manifest = await (await fetch(href)).json();
    assert.equal(manifest.name, 'Cupidometron');
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.orientation, 'landscape');
    assert.equal(manifest.lang, 'it');
    const start = new URL(manifest.start_url, href).href;
    assert.ok(start.startsWith(new URL(manifest.scope, href).href), 'the start within the scope');
    assert.equal((await fetch(start)).status, 200);
    for (const size of [192, 512]) {
      const icon = manifest.icons.find((i) => i.sizes === `${size}x${size}` && i.type === 'image/png');
      assert.ok(icon, `a ${size} px PNG icon`);
      const bytes = Buffer.from(await (await fetch(new URL(icon.src, href))).arrayBuffer());
      assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
      assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [size, size]);
    }
    await page.close();
    site.stop();
  });
});

async function busyboxHttpd(dir) {
  const port = await freePort();
  const server = spawn('busybox', ['httpd', '-f', '-p', `127.0.0.1:${port}`, '-h', dir],
    { stdio: 'ignore' });
  servers.push({ stop: () => server.kill() });
  const url = `http://127.0.0.1:${port}/`;
  const until = Date.now() + DeadlineMs;
  for (;;) {
    try {
      await fetch(url);
      return { url, stop: () => server.kill() };
    } catch (error) {
      if (Date.now() > until) throw error;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
}

// Either the title screen or the one sentence that says what is needed.
async function titleOrSentence(page) {
  await page.waitForFunction(() => {
    const problem = document.getElementById('problem');
    return window.cupidometron !== undefined || (problem && !problem.hidden);
  }, { timeout: DeadlineMs });
  return page.evaluate(() => (window.cupidometron ? null : document.getElementById('problem').textContent));
}

// One GET with the Accept-Encoding given: its headers and the body as sent.
function get(url, acceptEncoding) {
  return new Promise((resolve, reject) => {
    const headers = acceptEncoding ? { 'Accept-Encoding': acceptEncoding } : {};
    http.get(url, { headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ headers: response.headers, body: Buffer.concat(chunks) }));
    }).once('error', reject);
  });
}

describe('scripts/serve-web', () => {
  it('sends the gzip copy to a client that takes gzip, the file itself to one that does not', async () => {
    const site = await serve();
    for (const [file, type] of [['', 'text/html'], ['page.js', 'text/javascript'],
      ['screen.js', 'text/javascript'], ['cupidometron.wasm', 'application/wasm']]) {
      const original = readFileSync(path.join(siteDir, file || 'index.html'));
      const packed = await get(site.url + file, 'br, gzip;q=0.8, deflate');
      assert.equal(packed.headers['content-encoding'], 'gzip', file);
      assert.ok(packed.headers['content-type'].startsWith(type), file);
      assert.match(packed.headers.vary, /Accept-Encoding/, file);
      assert.ok(gunzipSync(packed.body).equals(original), file);
      assert.ok(packed.body.length < original.length, file);
      const plain = await get(site.url + file, 'identity');
      assert.equal(plain.headers['content-encoding'], undefined, file);
      assert.ok(plain.body.equals(original), file);
    }
    // Already compressed: sent as it is.
    const icon = await get(`${site.url}icons/icon-192.png`, 'gzip');
    assert.equal(icon.headers['content-encoding'], undefined);
    assert.equal(icon.headers['content-type'], 'image/png');
    site.stop();
  });
});

describe('other hosts', () => {
  it('plays from busybox httpd, which sends no type for .wasm', async () => {
    const server = await busyboxHttpd(siteDir);
    const page = await newPage(browser.browser);
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(server.url);
    assert.equal(await titleOrSentence(page), null, 'the program started');
    await playTest(page);
    await assertNoErrors(page);
    await page.close();
    server.stop();
  });

  it('opened as a file, plays or says in one sentence that it needs a web server', async () => {
    const page = await browser.browser.newPage();
    await page.goto(pathToFileURL(path.join(siteDir, 'index.html')).href);
    const sentence = await titleOrSentence(page);
    if (sentence === null) await expectScreen(page, 'title');
    else assert.match(sentence, /^Cupidometron va aperto da un server web, non come file: .*http\.server/);
    await page.close();
  });
});
