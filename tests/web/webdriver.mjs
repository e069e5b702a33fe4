// WebKit for the browser tests: Debian's WebKitWebDriver and its MiniBrowser
// under an X server, driven over WebDriver classic by this client. Its pages
// answer the same calls as puppeteer's (the part of them the tests use), so
// a test is written once for every engine.
//
// WebDriver classic is a few JSON requests over HTTP; a client of its own
// needs no package, and nothing in it fetches a driver from the network.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';

export const WebKitDriver = process.env.WEBKIT_DRIVER ?? '/usr/bin/WebKitWebDriver';
// Debian keeps it under the machine's own multiarch folder.
export const MiniBrowser = process.env.WEBKIT_BROWSER
  ?? readdirSync('/usr/lib').map((dir) => `/usr/lib/${dir}/webkit2gtk-4.1/MiniBrowser`).find(existsSync)
  ?? 'MiniBrowser';

// WebDriver's code points for the keys with names, as puppeteer names them.
const NamedKeys = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE006', NumpadEnter: '\uE007', Shift: '\uE008',
  Control: '\uE009', Alt: '\uE00A', Escape: '\uE00C', PageUp: '\uE00E', PageDown: '\uE00F',
  End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014',
  ArrowDown: '\uE015', Insert: '\uE016', Delete: '\uE017', Meta: '\uE03D',
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, String.fromCharCode(0xE031 + i)])),
};

function keyValue(key) {
  const value = NamedKeys[key] ?? (Array.from(key).length === 1 ? key : undefined);
  if (value === undefined) throw new Error(`no WebDriver key for ${key}`);
  return value;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer().once('error', reject).listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function until(what, deadlineMs, attempt) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    try {
      return await attempt();
    } catch (error) {
      if (Date.now() > deadline) throw new Error(`${what}: ${error.message}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

// One WebKitWebDriver and its one session (the driver holds no more): a
// browser whose storage lasts as long as it does. `display` is the X
// server's, e.g. ":99".
export async function launchWebKit({ display, deadlineMs }) {
  const port = await freePort();
  const driver = spawn(WebKitDriver, [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  let exited = false;
  driver.once('exit', () => { exited = true; });
  const session = await until('WebKitWebDriver', deadlineMs, async () => {
    if (exited) throw new Error('WebKitWebDriver ended');
    return request(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'MiniBrowser',
          // A navigation returns at once, so a test can act on a page still
          // loading; goto() waits for the load itself.
          pageLoadStrategy: 'none',
          'webkitgtk:browserOptions': { binary: MiniBrowser, args: ['--automation'] },
        },
      },
    });
  });
  const browser = new WebDriverBrowser(`${base}/session/${session.sessionId}`);
  await browser.start();
  // The driver started the browser and its processes: what the benchmarks
  // count the browser's CPU under, as puppeteer's process() gives.
  browser.process = () => driver;
  const close = async () => {
    await request(browser.base, 'DELETE', '').catch(() => {});
    driver.kill();
  };
  return { browser, close };
}

async function request(base, method, path, body = undefined) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) {
    const error = new Error(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
    error.webdriver = value?.error;
    throw error;
  }
  return value;
}

class WebDriverBrowser {
  constructor(base) {
    this.base = base;
    this.current = null; // the window the session points at
    this.chrome = { width: 0, height: 0 }; // the window's size less its viewport
  }

  async start() {
    // The session's first window stays open and empty: closing a session's
    // last window would end the session.
    [this.home] = await request(this.base, 'GET', '/window/handles');
    this.current = this.home;
    const [outerWidth, outerHeight, innerWidth, innerHeight] = await this.call('POST', '/execute/sync',
      { script: 'return [outerWidth, outerHeight, innerWidth, innerHeight]', args: [] });
    this.chrome = { width: outerWidth - innerWidth, height: outerHeight - innerHeight };
  }

  call(method, path, body) { return request(this.base, method, path, body); }

  async switchTo(handle) {
    if (this.current === handle) return;
    await this.call('POST', '/window', { handle });
    this.current = handle;
  }

  async newPage() {
    const { handle } = await this.call('POST', '/window/new', { type: 'window' });
    return new WebDriverPage(this, handle);
  }

  // Every page but the session's own empty one, as puppeteer's pages() lists them.
  async pages() {
    const handles = await this.call('GET', '/window/handles');
    return handles.filter((handle) => handle !== this.home);
  }
}

class TimeoutError extends Error {}

// Errors the page reports from the moment it is watched (a WebDriver client
// hears nothing the page logs, so the page keeps them).
const WatchErrors = `
  if (!window.cupidometronTestErrors) {
    window.cupidometronTestErrors = [];
    addEventListener('error', (event) => window.cupidometronTestErrors.push(String(event.message)));
    addEventListener('unhandledrejection', (event) => window.cupidometronTestErrors.push(String(event.reason)));
    const error = console.error.bind(console);
    console.error = (...items) => { window.cupidometronTestErrors.push(items.join(' ')); error(...items); };
  }`;

class WebDriverPage {
  constructor(browser, handle) {
    this.browser = browser;
    this.handle = handle;
    this.keys = new Set(); // the keys held down, for up() and for the actions' state
    this.keyboard = {
      press: (key) => this.keyActions([{ type: 'keyDown', value: keyValue(key) }, { type: 'keyUp', value: keyValue(key) }]),
      down: (key) => this.keyActions([{ type: 'keyDown', value: keyValue(key) }]),
      up: (key) => this.keyActions([{ type: 'keyUp', value: keyValue(key) }]),
      // A line's end is Return, as puppeteer types it.
      type: (text) => this.keyActions(Array.from(text).map((c) => (c === '\r' || c === '\n' ? NamedKeys.Enter : c))
        .flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }])),
      // Text with no key, as an input method commits it: WebDriver classic
      // has no such input, and the editing command gives the same input event.
      sendCharacter: (text) => this.evaluate((t) => { document.execCommand('insertText', false, t); }, text),
    };
  }

  async call(method, path, body) {
    await this.browser.switchTo(this.handle);
    return this.browser.call(method, path, body);
  }

  // Until the page named has loaded, as puppeteer's goto.
  async goto(url, { timeout = 60_000 } = {}) {
    await this.call('POST', '/url', { url });
    // A page may drop its fragment once it has read it. A script may also
    // meet the page before or while it unloads: tried again.
    const loaded = (href) => location.href.split('#')[0] === href.split('#')[0]
      && document.readyState === 'complete';
    await until(`loading ${url}`, timeout, async () => {
      if (!(await this.evaluate(loaded, new URL(url).href))) throw new Error('not loaded');
    });
    await this.call('POST', '/execute/sync', { script: WatchErrors, args: [] });
  }

  url() { return this.call('GET', '/url'); }
  title() { return this.call('GET', '/title'); }

  async close() {
    await this.call('DELETE', '/window');
    this.browser.current = null;
    await this.browser.switchTo(this.browser.home);
  }

  // The function runs in the page with the arguments given (JSON values);
  // a promise it returns is awaited, as puppeteer's evaluate does.
  evaluate(fn, ...args) {
    // A string is an expression, as puppeteer takes it.
    const script = typeof fn === 'string' ? `return (${fn})` : `return (${fn}).apply(null, arguments)`;
    return this.call('POST', '/execute/sync', { script, args });
  }

  async waitForFunction(fn, options = {}, ...args) {
    const deadline = Date.now() + (options.timeout ?? 30_000);
    for (;;) {
      // A page still loading may not yet hold what the function looks at:
      // its error counts as not yet.
      let value;
      let failure = '';
      try {
        value = await this.evaluate(fn, ...args);
      } catch (error) {
        // A page that starts to unload under the script (a navigation
        // begun a moment ago) is not yet the page waited for either.
        const unloading = error.webdriver === 'no such frame' && /unload/.test(error.message);
        if (error.webdriver !== 'javascript error' && !unloading) throw error;
        failure = ` (${error.message})`;
      }
      if (value) return value;
      if (Date.now() > deadline) throw new TimeoutError(`waiting for ${String(fn).slice(0, 120)} failed: timeout${failure}`);
      if (typeof options.polling === 'number') await new Promise((resolve) => setTimeout(resolve, options.polling));
      else await this.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    }
  }

  async waitForSelector(selector, options = {}) {
    await this.waitForFunction((s) => document.querySelector(s) !== null, options, selector);
    return new WebDriverElement(this, selector);
  }

  $eval(selector, fn, ...args) {
    const script = `return (${fn}).apply(null, [document.querySelector(arguments[0]), ...Array.from(arguments).slice(1)])`;
    return this.call('POST', '/execute/sync', { script, args: [selector, ...args] });
  }

  async $(selector) {
    const found = await this.evaluate((s) => document.querySelector(s) !== null, selector);
    return found ? new WebDriverElement(this, selector) : null;
  }

  // A real click in the middle of the element, as a user's.
  async click(selector) {
    const element = await this.call('POST', '/element', { using: 'css selector', value: selector });
    const id = Object.values(element)[0];
    await this.call('POST', `/element/${id}/click`, {});
  }

  keyActions(actions) {
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async setViewport({ width, height, deviceScaleFactor = 1 }) {
    if (deviceScaleFactor !== 1) throw new Error('WebKit here keeps one pixel ratio');
    const { chrome } = this.browser;
    await this.call('POST', '/window/rect', { width: width + chrome.width, height: height + chrome.height });
  }

  async screenshot({ path } = {}) {
    const png = Buffer.from(await this.call('GET', '/screenshot'), 'base64');
    if (path) writeFileSync(path, png);
    return png;
  }

  // What the page reported in error since it was opened.
  consoleErrors() {
    return this.evaluate(() => window.cupidometronTestErrors ?? []);
  }
}

class WebDriverElement {
  constructor(page, selector) {
    this.page = page;
    this.selector = selector;
  }

  evaluate(fn, ...args) { return this.page.$eval(this.selector, fn, ...args); }

  isIntersectingViewport() {
    return this.page.$eval(this.selector, (element) => {
      const box = element.getBoundingClientRect();
      return box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth;
    });
  }
}
