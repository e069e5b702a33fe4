// The browser edition's test support: the site served on 127.0.0.1, Debian's
// chromium (over CDP) or firefox-esr (over WebDriver BiDi) driven by
// puppeteer-core, and the page's terminal read cell by cell from xterm.js's
// buffer. WEB_BROWSER names the browser: chromium (the default) or firefox.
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

// scripts/serve-web at a free port (the built site, or the copy named);
// resolves with its address.
export function serveSite(site = undefined) {
  const server = spawn(path.join(sourceDir, 'scripts/serve-web'), ['0', ...(site ? [site] : [])], {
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

// Every cell of the page's terminal: glyph, and foreground and background
// as #rrggbb (the theme's for the terminal's defaults and palette colours).
export function readScreen(page) {
  return page.evaluate(() => {
    const { terminal } = window.cupidometron;
    // The terminal's own colours, from its theme, in ANSI order.
    const theme = terminal.options.theme;
    const ansi = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
    const palette = [...ansi, ...ansi.map((n) => `bright${n[0].toUpperCase()}${n.slice(1)}`)]
      .map((name) => theme[name]);
    palette.foreground = theme.foreground;
    palette.background = theme.background;
    const buffer = terminal.buffer.active;
    const hex = (value) => `#${value.toString(16).padStart(6, '0')}`;
    const colour = (cell, fg) => {
      if (fg ? cell.isFgRGB() : cell.isBgRGB()) return hex(fg ? cell.getFgColor() : cell.getBgColor());
      if (fg ? cell.isFgPalette() : cell.isBgPalette()) return palette[fg ? cell.getFgColor() : cell.getBgColor()];
      return fg ? palette.foreground : palette.background;
    };
    const screen = { glyphs: [], foreground: [], background: [] };
    const cell = buffer.getNullCell();
    for (let y = 0; y < terminal.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      let glyphs = '';
      const fg = [];
      const bg = [];
      for (let x = 0; x < terminal.cols; ++x) {
        line.getCell(x, cell);
        glyphs += cell.getChars() || ' ';
        const [front, back] = [colour(cell, true), colour(cell, false)];
        fg.push(cell.isInverse() ? back : front);
        bg.push(cell.isInverse() ? front : back);
      }
      screen.glyphs.push(glyphs);
      screen.foreground.push(fg);
      screen.background.push(bg);
    }
    return screen;
  });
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
      (r, t) => {
        const line = window.cupidometron.terminal.buffer.active.getLine(r - 1);
        return line !== undefined && line.translateToString().includes(t);
      },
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
