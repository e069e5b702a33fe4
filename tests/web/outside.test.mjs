// Keys pressed from outside the browser, as a user's reach it: xdotool's key
// events in the X server a headed browser draws in (keysFromOutside), on a
// page loading over a slow link of the test's own. A key pressed once the
// page's first bytes have arrived is the program's, not the browser's.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  BrowserName, buildDir, DeadlineMs, expectedScreen, keysFromOutside, launchBrowser, newPage,
  waitForScreen,
} from './support.mjs';

const siteDir = path.join(buildDir, 'site');
let browser;

before(async () => {
  browser = await launchBrowser({ headed: true });
});

after(async () => {
  await browser?.close();
});

// The link: every answer starts a round trip after its request, sends its
// first bytes at once (the HTML as it is, the rest gzipped where taken),
// then the rest a little at a time.
const RoundTripMs = 100;
// A new connection's first flight: ten segments (the initial window of
// RFC 6928); the page's HTML fits in it, its scripts and the program do not.
const FirstBytes = 10 * 1460;
const Trickle = { bytes: 1024, everyMs: 10 };
const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.woff': 'font/woff', '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png',
};

// The site on that link, at an origin of its own (no service worker of an
// earlier load answers for it); `firstBytes` resolves once the page's first
// bytes are out.
function slowLink() {
  let sent;
  const firstBytes = new Promise((resolve) => { sent = resolve; });
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://link').pathname.slice(1) || 'index.html';
    const file = path.join(siteDir, name);
    if (!file.startsWith(siteDir + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    const page = name === 'index.html';
    const gzip = !page && /\bgzip\b/.test(request.headers['accept-encoding'] ?? '') && existsSync(`${file}.gz`);
    const body = readFileSync(gzip ? `${file}.gz` : file);
    let at = Math.min(FirstBytes, body.length);
    let timer;
    response.on('close', () => clearInterval(timer));
    setTimeout(() => {
      response.writeHead(200, {
        'Content-Type': Types[path.extname(name)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
        ...(gzip ? { 'Content-Encoding': 'gzip' } : {}),
      });
      response.write(body.subarray(0, at), () => { if (page) sent(); });
      timer = setInterval(() => {
        if (at >= body.length) {
          clearInterval(timer);
          response.end();
          return;
        }
        response.write(body.subarray(at, (at += Trickle.bytes)));
      }, Trickle.everyMs);
    }, RoundTripMs);
  });
  server.unref(); // a test that failed before stop() still lets the process end
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      firstBytes,
      stop: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

// Whether F1, pressed `afterMs` after the page's first bytes arrived, was the
// program's: its first entry screen follows the title, and the browser opened
// no page of its own (its help).
async function f1KeptAfterFirstBytes(page, keys, afterMs) {
  const link = await slowLink();
  const pagesBefore = (await browser.browser.pages()).length;
  const loaded = page.goto(link.url);
  await link.firstBytes;
  await new Promise((resolve) => setTimeout(resolve, afterMs));
  await keys.press('F1');
  await loaded;
  // A page the browser opened (its help) is closed again first: a page
  // behind it would have no frames to wait on.
  const opened = (await browser.browser.pages()).slice(pagesBefore);
  for (const other of opened) await other.close();
  if (opened.length > 0) await page.bringToFront();
  let kept = true;
  try {
    // Once the title or a later screen is there, the program has what was
    // typed ahead.
    await page.waitForFunction(() => window.cupidometron?.screen.text(4).includes('Benvenuti')
      || window.cupidometron?.screen.text(7).includes('nome di LUI'), { timeout: DeadlineMs });
    const differences = await waitForScreen(page, expectedScreen('his name'), 2_000);
    if (differences.length > 0) kept = `the title stayed: ${differences.at(-2)}`;
  } catch (error) {
    kept = error.message;
  }
  if (opened.length > 0) kept = `the browser opened ${opened.length} page(s) (${kept === true ? 'the program had F1 too' : kept})`;
  await link.stop();
  return kept;
}

// Chromium's browser process drops a new page's key presses (they go on to
// its own shortcuts: F1 opens its help) until its own compositor has shown a
// frame of the page. Traced on this link (times after the first bytes): the
// browser's main thread takes the navigation's commit at 6-18 ms and is busy
// with it until 15-20 ms (26 ms with this test's DevTools client attached);
// only then does it give the page's compositor a frame sink, at 19-26 ms
// (29 ms), though the page has reached its body by 12-23 ms. The page's
// first frame (2 ms of style, layout and paint) follows at once and is in
// viz at 24-33 ms (34 ms), and the browser lets keys through later still: F1
// it handled at 29 ms was dropped with the page's frame in viz since 24 ms.
// F1 pressed at 20 ms reaches the browser's main thread at 24-30 ms. Kept at
// 20 ms, with the DevTools client attached: 0 times of 10 (0 of 5 also
// without the page's preloads, or with the box's markup ahead of every link
// and script); with none and the address typed into the tab: 1-6 of 10 after
// a page of the same site (2 and 8 without the preloads, 7 with the box
// first), 7-10 after another site, 0 for a page of a black box and no text.
// The page's own 2-3 ms do not decide it.
// Firefox and WebKit give the page its keys at once.
const openInChromium = BrowserName === 'chromium'
  && "chromium drops keys until the page's first frame, some 30 ms after its first bytes";

describe('keys from outside the browser', () => {
  it('F1 20 ms after the page\'s first bytes on a slow link is the program\'s, 10 times of 10',
    { todo: openInChromium }, async () => {
      const page = await newPage(browser.browser);
      await page.setViewport({ width: 1280, height: 900 });
      await page.goto('about:blank');
      const keys = await keysFromOutside(page);
      const missed = [];
      for (let attempt = 1; attempt <= 10; ++attempt) {
        const kept = await f1KeptAfterFirstBytes(page, keys, 20);
        if (kept !== true) missed.push(`try ${attempt}: ${kept}`);
      }
      assert.deepEqual(missed, [], `${BrowserName} lost F1 ${missed.length} times of 10`);
      await page.close();
    });
});

