// The browser edition's test support: the site served on 127.0.0.1, Debian's
// chromium (over CDP) or firefox-esr (over WebDriver BiDi) driven by
// puppeteer-core, and the page's screen read cell by cell through its
// handle, window.cupidometron.screen. WEB_BROWSER names the browser:
// chromium (the default) or firefox.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statfsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const buildDir = process.env.WEB_BUILD_DIR ?? path.join(sourceDir, 'build/web');
const require = createRequire(path.join(buildDir, 'npm/'));
const puppeteer = require('puppeteer-core');

export const Chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const Firefox = process.env.FIREFOX ?? '/usr/bin/firefox-esr';
export const BrowserName = process.env.WEB_BROWSER ?? 'chromium';
if (!['chromium', 'firefox'].includes(BrowserName))
  throw new Error(`WEB_BROWSER is chromium or firefox, not ${BrowserName}`);
// Chromium emulates a touch screen page by page; firefox only for the
// whole browser, so a phone there is a browser launched as one.
export const TouchPerPage = BrowserName === 'chromium';
export const DeadlineMs = 20_000;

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
      if (TouchPerPage) return desktop().browser;
      touchScreen ??= await launchBrowser({ touch: true });
      return touchScreen.browser;
    },
    close: async () => touchScreen?.close(),
  };
}

// The browser WEB_BROWSER names, headless; `touch` makes firefox's a touch
// screen's (chromium's pages are made so one by one, by their viewport).
export async function launchBrowser({ touch = false } = {}) {
  return BrowserName === 'firefox' ? launchFirefox(touch) : launchChromium();
}

async function launchChromium() {
  const profile = mkdtempSync(path.join(tmpdir(), 'cupidometron-chromium-'));
  const args = [
    '--headless',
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

async function launchFirefox(touch) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: Firefox,
    headless: true,
    extraPrefsFirefox: touch ? FirefoxTouchPrefs : {},
  });
  return { browser, close: () => browser.close() };
}

// WebDriver's Return and the keypad's Enter: puppeteer's BiDi keyboard
// sends the keypad's for both names.
const BidiEnterKeys = { Enter: '\uE006', NumpadEnter: '\uE007' };

// A key press, as page.keyboard.press, with the main Enter and the keypad's
// told apart in both browsers.
export async function pressKey(page, key) {
  if (BrowserName !== 'firefox' || !(key in BidiEnterKeys)) return page.keyboard.press(key);
  const value = BidiEnterKeys[key];
  await page.mainFrame().browsingContext.performActions([{
    type: 'key',
    id: '__puppeteer_keyboard',
    actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }],
  }]);
}

// A page that records what the browser's console says in error.
export async function openPage(browser, url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setViewport(viewport);
  await page.goto(url);
  await waitForProgram(page);
  return { page, errors };
}

export async function waitForProgram(page) {
  await page.waitForFunction(() => window.cupidometron !== undefined, { timeout: DeadlineMs });
}

// The PC's sixteen colours by number, as the native screens name them.
const Palette = [
  '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
];

// Every cell of the page's screen through its handle (screen.cell): glyph,
// and foreground and background as #rrggbb.
export function readScreen(page) {
  return page.evaluate((palette) => {
    const { screen } = window.cupidometron;
    const shown = { glyphs: [], foreground: [], background: [], blink: [] };
    for (let row = 1; row <= 25; ++row) {
      let glyphs = '';
      const fg = [];
      const bg = [];
      const blink = [];
      for (let column = 1; column <= 80; ++column) {
        const cell = screen.cell(row, column);
        glyphs += cell.glyph;
        fg.push(palette[cell.foreground]);
        bg.push(palette[cell.background]);
        blink.push(cell.blink);
      }
      shown.glyphs.push(glyphs);
      shown.foreground.push(fg);
      shown.background.push(bg);
      shown.blink.push(blink);
    }
    return shown;
  }, Palette);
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
