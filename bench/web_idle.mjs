// CPU of every process of the browser, idle on the title and in an open
// field, in windows of 10 s (after the site is built, as for the browser tests):
//   WEB_BROWSER=chromium node bench/web_idle.mjs
//   WEB_BROWSER=firefox node bench/web_idle.mjs
// Read from /proc (utime + stime of the browser and all it started), so it
// counts what the page costs the machine, not only its main thread. The
// field's windows start once the name field is open on the screen, its
// cursor blinking (the page shown and focused: each line says so); the
// screen that F1 draws is before them. The windows start once the page has
// settled: its service worker installed, and stopped again by the browser
// after 30 s with nothing to do, which costs a burst of its own.
import { readFileSync } from 'node:fs';

import {
  BrowserName, keysFromOutside, launchBrowser, openPage, pressKey, serveSite, waitForText,
} from '../tests/web/support.mjs';
import { treeCpuMs } from './process_cpu.mjs';

const WindowMs = 10_000;
const SettleMs = 35_000;
const Windows = Number(process.env.WEB_IDLE_WINDOWS ?? 6);

async function windows(page, root, label) {
  for (let w = 0; w < Windows; w++) {
    const before = treeCpuMs(root);
    await new Promise((resolve) => setTimeout(resolve, WindowMs));
    const cpu = treeCpuMs(root) - before;
    const watched = await page.evaluate(() => document.visibilityState === 'visible' && document.hasFocus());
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ', 1)[0];
    console.log(`${BrowserName}, ${label}, window ${w + 1}: ${cpu} ms in 10 s ` +
      `(page ${watched ? 'shown and focused' : 'not focused'}; load ${load})`);
  }
}

const server = await serveSite();
try {
  for (const inField of [false, true]) {
    const launched = await launchBrowser();
    const root = launched.browser.process()?.pid;
    if (root === undefined) throw new Error('the browser gave no process to measure');
    const { page } = await openPage(launched.browser, server.url);
    // MiniBrowser's window has the X server's focus only when given it.
    if (BrowserName === 'webkit') await keysFromOutside(page);
    await page.evaluate(() => navigator.serviceWorker?.ready);
    await new Promise((resolve) => setTimeout(resolve, SettleMs));
    if (inField) {
      await pressKey(page, 'F1');
      await waitForText(page, 9, '? ');
    }
    await windows(page, root, inField ? 'in the open name field' : 'on the title');
    await launched.close();
  }
} finally {
  server.stop();
}
