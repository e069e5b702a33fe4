// The paced result screen of a score of 60 in the browser WEB_BROWSER names
// (in a WEB_BAR_WIDTH x WEB_BAR_HEIGHT window, 1280 x 900 unless given):
// from the last Enter to the closing line, the CPU of every process of the
// browser (from /proc), median of WEB_BAR_RUNS runs, each in a fresh page:
//   WEB_BROWSER=firefox node bench/web_bar.mjs
// NATIVE_BAR_CPU_MS gives the native program's figure for the same test, to
// compare with. WEB_PROFILE=FILE (chromium) also writes the main thread's CPU profile of
// the last run, for chromium's DevTools.
import { writeFileSync } from 'node:fs';

import {
  BrowserName, launchBrowser, openPage, pressKey, serveSite, waitForText,
} from '../tests/web/support.mjs';
import { treeCpuMs } from './process_cpu.mjs';

const Runs = Number(process.env.WEB_BAR_RUNS ?? 5);
const Viewport = {
  width: Number(process.env.WEB_BAR_WIDTH ?? 1280), height: Number(process.env.WEB_BAR_HEIGHT ?? 900),
};

export const BarEntries = ['ROMEO', '35', '12', 'GIULIETTA', '40', '12'];

// Types a test up to its last entry, then times the last Enter to the closing line.
export async function barRun(browser, url, root, profile, measure = () => treeCpuMs(root)) {
  const { page } = await openPage(browser, url, Viewport);
  await waitForText(page, 23, 'versione 1.8');
  await pressKey(page, 'F1');
  for (const [i, entry] of BarEntries.entries()) {
    await page.keyboard.type(entry);
    if (i < BarEntries.length - 1) await pressKey(page, 'Enter');
  }
  await waitForText(page, 9, '? 12');
  await page.evaluate(() => {
    // Timers, not animation frames, so that looking makes the browser draw no frames.
    const LookMs = 20;
    const { screen } = window.cupidometron;
    window.resultShown = new Promise((shown) => {
      const look = () => {
        if (screen.text(23).includes('Premi F1')) shown(performance.now());
        else setTimeout(look, LookMs);
      };
      look();
    });
  });
  let cdp;
  if (profile) {
    cdp = await page.createCDPSession();
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
  }
  const before = measure();
  const enteredAt = await page.evaluate(() => performance.now());
  await pressKey(page, 'Enter');
  const shownAt = await page.evaluate(() => window.resultShown);
  const after = measure();
  const cpu = typeof before === 'number' ? after - before : { before, after };
  if (cdp) writeFileSync(profile, JSON.stringify((await cdp.send('Profiler.stop')).profile));
  await page.close();
  return { wall: shownAt - enteredAt, cpu };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Every run's figures, after one run that warms the browser (compilation, caches).
export async function barFigures(url, runs = Runs, profile = undefined) {
  const launched = await launchBrowser();
  try {
    const root = launched.browser.process()?.pid;
    if (root === undefined) throw new Error('the browser gave no process to measure');
    await barRun(launched.browser, url, root);
    const figures = [];
    for (let i = 0; i < runs; ++i)
      figures.push(await barRun(launched.browser, url, root, i === runs - 1 ? profile : undefined));
    return figures;
  } finally {
    await launched.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await serveSite();
  try {
    const figures = await barFigures(server.url, Runs, process.env.WEB_PROFILE);
    const cpu = figures.map((f) => f.cpu);
    const native = Number(process.env.NATIVE_BAR_CPU_MS);
    const againstNative = native > 0 ? ` (${(median(cpu) / native).toFixed(1)} x the native ${native} ms)` : '';
    console.log(`${BrowserName} (${Viewport.width} x ${Viewport.height}), result screen of 60, paced, ` +
      'every browser process: median ' +
      `${median(cpu).toFixed(0)} ms of CPU${againstNative}; runs ${cpu.join(', ')} ms; ` +
      `wall ${median(figures.map((f) => f.wall)).toFixed(0)} ms`);
  } finally {
    server.stop();
  }
}
