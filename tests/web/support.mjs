// The browser edition's test support: the site served on 127.0.0.1, one of
// three engines, and the page's screen read cell by cell through its
// `screen` handle. WEB_BROWSER names the engine: chromium (the default,
// Debian's, over CDP) or firefox (firefox-esr, over WebDriver BiDi), both
// driven by puppeteer-core, or webkit (WebKitWebDriver's MiniBrowser under an
// X server of the tests' own, over WebDriver classic: webdriver.mjs).
//
// Every engine's pages answer the same calls, those of puppeteer's Page the
// tests use: goto, url, title, close, evaluate, waitForFunction,
// waitForSelector, $, $eval, click, keyboard.press/down/up/type,
// setViewport, screenshot, and consoleErrors() (added here). A browser
// gives newPage() and pages(); launchBrowser() also a newContext() with
// storage of its own. What an engine cannot do is named in Engine.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statfsSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { freePort, launchWebKit } from './webdriver.mjs';

export { freePort };

const runFile = promisify(execFile);

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const buildDir = process.env.WEB_BUILD_DIR ?? path.join(sourceDir, 'build/web');
const require = createRequire(path.join(buildDir, 'npm/'));
const puppeteer = require('puppeteer-core');

export const Chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const Firefox = process.env.FIREFOX ?? '/usr/bin/firefox-esr';
export const BrowserName = process.env.WEB_BROWSER ?? 'chromium';
if (!['chromium', 'firefox', 'webkit'].includes(BrowserName))
  throw new Error(`WEB_BROWSER is chromium, firefox or webkit, not ${BrowserName}`);
export const DeadlineMs = 20_000;

// What each engine's driver can make of a page beyond a desktop window.
export const Engine = {
  // A touch screen: chromium's page by page, firefox's for a whole browser
  // launched as one; MiniBrowser cannot be made one (no touch points, no
  // coarse pointer).
  touch: BrowserName !== 'webkit',
  touchPerPage: BrowserName === 'chromium',
  // A device pixel ratio other than the screen's, page by page.
  pixelRatio: BrowserName !== 'webkit',
  // The accessibility tree as a screen reader gets it.
  accessibilityTree: BrowserName === 'chromium',
  // The narrowest window, in CSS pixels: MiniBrowser's toolbar holds its
  // window wider.
  narrowestWindow: BrowserName === 'webkit' ? 460 : 0,
};

// The native program's screens for the same steps (tests/e2e/tools/web_screens).
export function expectedRun() {
  return JSON.parse(readFileSync(path.join(buildDir, 'expected-screens.json'), 'utf8'));
}

export function expectedScreen(name) {
  const step = expectedRun().steps.find((s) => s.screen === name);
  if (!step) throw new Error(`no native screen named ${name}`);
  return step.cells;
}

// scripts/serve-web at a free port (the site of the build folder, or the
// copy named); resolves with its address.
export function serveSite(site = path.join(buildDir, 'site')) {
  const server = spawn(path.join(sourceDir, 'scripts/serve-web'), ['0', site], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.once('exit', (code) => reject(new Error(`serve-web ended (${code})`)));
    server.stdout.setEncoding('utf8');
    let seen = '';
    server.stdout.on('data', (text) => {
      seen += text;
      const line = seen.split('\n')[0];
      if (seen.includes('\n')) resolve({ url: line.trim(), stop: () => server.kill() });
    });
  });
}

// Where a test's pages may be given a phone's viewport and touch screen:
// `desktop()`'s browser in chromium, a touch-screen firefox launched once
// otherwise. close() ends what it launched.
export function phoneBrowsers(desktop) {
  let touchScreen;
  return {
    async browser() {
      if (Engine.touchPerPage) return desktop().browser;
      touchScreen ??= await launchBrowser({ touch: true });
      return touchScreen.browser;
    },
    close: async () => touchScreen?.close(),
  };
}

// The browser WEB_BROWSER names, headless, or `headed` in the X server of
// xDisplay() (webkit's always is); `touch` makes firefox's a touch screen's
// (chromium's pages are made so one by one, by their viewport).
export async function launchBrowser({ touch = false, headed = false } = {}) {
  if (BrowserName === 'webkit') return withContexts(await launchWebKitHere(), launchWebKitHere);
  const display = headed ? await xDisplay() : null;
  const launched = BrowserName === 'firefox' ? await launchFirefox(touch, display) : await launchChromium(display);
  return withContexts(launched, async () => {
    const context = await launched.browser.createBrowserContext();
    return { browser: context, close: () => context.close() };
  });
}

// newContext(): a browser of the same engine with storage of its own (in
// WebKit, whose driver holds one session, a browser of its own).
function withContexts(launched, open) {
  const contexts = [];
  return {
    ...launched,
    newContext: async () => {
      const context = await open();
      contexts.push(context);
      return context;
    },
    close: async () => {
      for (const context of contexts.splice(0)) await context.close().catch(() => {});
      await launched.close();
    },
  };
}

function launchWebKitHere() {
  return xDisplay().then((display) => launchWebKit({ display, deadlineMs: DeadlineMs }));
}

// An X server of this process's own (Xvfb), started once: where WebKit's
// windows are drawn, and where key presses come from outside the browser.
let display;
export function xDisplay({ width = 1920, height = 1200 } = {}) {
  display ??= new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    server.once('error', reject);
    server.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
    let seen = '';
    server.stdio[3].setEncoding('utf8');
    server.stdio[3].on('data', (text) => {
      seen += text;
      if (!seen.includes('\n')) return;
      server.stdio[3].destroy(); // and the tests' process may end with the server still up
      resolve(`:${seen.trim()}`);
    });
    server.unref();
    process.once('exit', () => server.kill());
  });
  return display;
}

async function launchChromium(display) {
  const profile = mkdtempSync(path.join(tmpdir(), 'cupidometron-chromium-'));
  const args = [
    ...(display ? ['--ozone-platform=x11', '--window-position=0,0', '--window-size=1280,1000'] : ['--headless']),
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root; as anyone else it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // A container's small /dev/shm makes chromium's renderers crash.
  const shm = statfsSync('/dev/shm');
  if (shm.bavail * shm.bsize < 512 * 1024 * 1024) args.push('--disable-dev-shm-usage');
  const browser = await puppeteer.launch({
    executablePath: Chromium,
    headless: false, // --headless above, exactly as asked of chromium
    args,
    userDataDir: profile,
    env: display ? { ...process.env, DISPLAY: display } : process.env,
  });
  const close = async () => {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Firefox's touch screen: touch points, and a coarse pointer for the media
// queries, as on a phone.
const FirefoxTouchPrefs = {
  'dom.maxtouchpoints.testing.value': 5,
  'dom.w3c_touch_events.enabled': 1,
  'ui.primaryPointerCapabilities': 1,
  'ui.allPointerCapabilities': 1,
};

async function launchFirefox(touch, display) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: Firefox,
    headless: !display,
    extraPrefsFirefox: touch ? FirefoxTouchPrefs : {},
    env: display ? { ...process.env, DISPLAY: display } : process.env,
  });
  return { browser, close: () => browser.close() };
}

// WebDriver's Return and the keypad's Enter: puppeteer's BiDi keyboard
// sends the keypad's for both names.
const BidiEnterKeys = { Enter: '\uE006', NumpadEnter: '\uE007' };

// A key press, as page.keyboard.press, with the main Enter and the keypad's
// told apart in every engine.
export async function pressKey(page, key) {
  if (BrowserName !== 'firefox' || !(key in BidiEnterKeys)) return page.keyboard.press(key);
  const value = BidiEnterKeys[key];
  await page.mainFrame().browsingContext.performActions([{
    type: 'key',
    id: '__puppeteer_keyboard',
    actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }],
  }]);
}

// A page that keeps what the browser's console says in error, for
// consoleErrors(); WebKit's pages keep it themselves.
export async function newPage(browser) {
  const page = await browser.newPage();
  if (page.consoleErrors) return page;
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  page.consoleErrors = async () => errors;
  return page;
}

export async function openPage(browser, url, viewport = { width: 1280, height: 900 }) {
  const page = await newPage(browser);
  await page.setViewport(viewport);
  await page.goto(url);
  await waitForProgram(page);
  return { page };
}

export async function waitForProgram(page) {
  await page.waitForFunction(() => window.cupidometron !== undefined, { timeout: DeadlineMs });
}

// The PC's 16 colours, as the native program's screens name them.
export const Palette = [
  '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
];

// Every cell of the page's screen through its handle: glyph, foreground
// and background as #rrggbb, and whether it blinks.
export async function readScreen(page) {
  const cells = await page.evaluate(() => {
    const { screen } = window.cupidometron;
    const rows = [];
    for (let row = 1; row <= 25; ++row) {
      const cells = [];
      for (let column = 1; column <= 80; ++column) {
        const { glyph, foreground, background, blink } = screen.cell(row, column);
        cells.push([glyph, foreground, background, blink]);
      }
      rows.push(cells);
    }
    return rows;
  });
  return {
    glyphs: cells.map((row) => row.map(([glyph]) => glyph).join('')),
    foreground: cells.map((row) => row.map(([, fg]) => Palette[fg] ?? `colour ${fg}`)),
    background: cells.map((row) => row.map(([, , bg]) => Palette[bg] ?? `colour ${bg}`)),
    blink: cells.map((row) => row.map(([, , , blink]) => blink)),
  };
}

const Blanks = new Set([' ', '\u00a0']);
const FullBlock = '\u2588';

// A cell as the user sees it: a blank shows no foreground, and a full block
// is its colour wherever it is drawn as a blank on that colour instead.
function look(screen, row, column) {
  const glyph = [...screen.glyphs[row]][column];
  const fg = screen.foreground[row][column].toLowerCase();
  const bg = screen.background[row][column].toLowerCase();
  if (glyph === FullBlock) return `  on ${fg}`;
  if (Blanks.has(glyph)) return `  on ${bg}`;
  return `${glyph} ${fg} on ${bg}`;
}

// The cells that differ, as lines "row,column: shown / expected" (1-based).
export function screenDifferences(shown, expected) {
  const found = [];
  for (let row = 0; row < expected.glyphs.length; ++row)
    for (let column = 0; column < [...expected.glyphs[row]].length; ++column) {
      const [a, b] = [look(shown, row, column), look(expected, row, column)];
      if (a !== b) found.push(`${row + 1},${column + 1}: ${a} / ${b}`);
    }
  return found;
}

export function screenText(screen) {
  return screen.glyphs.map((row) => `|${row}|`).join('\n');
}

// Until the page shows `expected` cell for cell, or the deadline passes.
export async function waitForScreen(page, expected, deadlineMs = DeadlineMs) {
  const until = Date.now() + deadlineMs;
  for (;;) {
    const shown = await readScreen(page);
    const differences = screenDifferences(shown, expected);
    if (differences.length === 0) return [];
    if (Date.now() > until)
      return [...differences.slice(0, 12), `(${differences.length} cells differ)`, screenText(shown)];
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  }
}

// The rows' text, for waiting on a screen no earlier state could match.
export async function waitForText(page, row, text, deadlineMs = DeadlineMs) {
  try {
    await page.waitForFunction(
      (r, t) => window.cupidometron?.screen.text(r).includes(t),
      { timeout: deadlineMs, polling: 'raf' },
      row,
      text,
    );
  } catch (error) {
    error.message += ` (row ${row}, "${text}")\n${screenText(await readScreen(page))}`;
    throw error;
  }
}

// The status the program ended with, once it has.
export function exitStatus(page, deadlineMs = DeadlineMs) {
  return page.evaluate((ms) => Promise.race([
    window.cupidometron.ended,
    new Promise((resolve, reject) => setTimeout(() => reject(new Error('the program did not end')), ms)),
  ]), deadlineMs);
}

export async function assertNoErrors(page) {
  assert.deepEqual(await page.consoleErrors(), [], 'errors on the browser console');
}

// A server of the test's own in front of the site at `target`, for a page
// slow to load in a chosen place: requests for the file names in `held` wait
// until release() or, given `delayMs`, that long; `inject`, a script, runs
// in the page before the page's own; `pages` are more pages (name: HTML) on
// the site's origin. Any engine's page can be pointed at it.
export function frontServer(target, { held = [], delayMs = null, inject = '', pages = {} } = {}) {
  let released = false;
  const waiting = [];
  const isPage = (name) => name === '' || name === 'index.html';
  const forward = (request, response, name) => {
    const headers = { ...request.headers, host: new URL(target).host };
    if (inject && isPage(name)) headers['accept-encoding'] = 'identity';
    const upstream = http.request(new URL(request.url, target), { method: request.method, headers }, (answer) => {
      if (!inject || !isPage(name) || answer.statusCode !== 200) {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
        return;
      }
      const chunks = [];
      answer.on('data', (chunk) => chunks.push(chunk));
      answer.on('end', () => {
        const html = Buffer.concat(chunks).toString('utf8').replace('<head>', `<head><script>${inject}</script>`);
        const { 'content-length': _, ...rest } = answer.headers;
        response.writeHead(200, rest);
        response.end(html);
      });
    });
    upstream.once('error', () => response.destroy());
    request.pipe(upstream);
  };
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, target).pathname.slice(1);
    const go = () => forward(request, response, name);
    if (name in pages) {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(pages[name]);
    } else if (released || !held.includes(name)) go();
    else if (delayMs !== null) setTimeout(go, delayMs);
    else waiting.push(go);
  });
  server.unref(); // a test that failed before stop() still lets the process end
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      release: () => {
        released = true;
        waiting.splice(0).forEach((go) => go());
      },
      stop: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

// xdotool's names for the keys the tests press, where puppeteer's differ.
const XKeys = {
  Shift: 'shift', Control: 'ctrl', Alt: 'alt', Enter: 'Return', NumpadEnter: 'KP_Enter',
  ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down', PageUp: 'Prior',
  PageDown: 'Next', Backspace: 'BackSpace',
};
let outsideWindows = 0;

// A keyboard from outside the browser: xdotool's key events in the X server
// of xDisplay(), to the window of `page` (a headed browser's), which first
// takes the keyboard focus, as a window a user clicked into does. The same
// calls as page.keyboard's.
export async function keysFromOutside(page) {
  const display = await xDisplay();
  const xdotool = (...args) => runFile('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  // The window is found by a title of its own for a moment.
  const marker = `cupidometron-${process.pid}-window-${++outsideWindows}`;
  const title = await page.evaluate((m) => {
    const was = document.title;
    document.title = m;
    return was;
  }, marker);
  const until = Date.now() + DeadlineMs;
  let found = '';
  while (!found) {
    found = (await xdotool('search', '--onlyvisible', '--name', marker).catch(() => ({ stdout: '' }))).stdout.trim();
    if (!found && Date.now() > until) throw new Error(`no window named ${marker} on ${display}`);
    if (!found) await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  }
  await xdotool('windowfocus', '--sync', found.split('\n').at(-1));
  await page.evaluate((t) => { document.title = t; }, title);
  const name = (key) => XKeys[key] ?? key;
  return {
    press: (key) => xdotool('key', name(key)),
    down: (key) => xdotool('keydown', name(key)),
    up: (key) => xdotool('keyup', name(key)),
    type: (text) => xdotool('type', text),
  };
}
