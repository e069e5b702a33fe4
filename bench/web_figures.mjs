// The browser edition's figures, as Markdown rows on stdout (bench/web-figures
// builds what they need first):
//   - the site's parts as sent gzip-compressed (level 9, as a static host would);
//   - navigation to the complete title screen in headless chromium from the
//     local server, median of 20 loads;
//   - the page's CPU idle on the title over 30 s, and over the paced result
//     screen of a score of 60 (the bar's 2.5 s and the verdict).
// CPU is the page's main thread's, as chromium's performance metrics count it.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  buildDir, expectedScreen, launchBrowser, serveSite,
} from '../tests/web/support.mjs';

const Loads = 20;
const IdleSeconds = Number(process.env.WEB_IDLE_SECONDS ?? 30);
const site = path.join(buildDir, 'site');

// What a load of the page fetches, by part; the licence texts are served
// beside them but never fetched by the page.
const Parts = [
  ['terminal (xterm.js and its style sheet)', ['xterm/xterm.mjs', 'xterm/xterm.css']],
  ['font (Unifont, code page 437 subset)', ['unifont-cp437.woff']],
  ['program (WebAssembly)', ['cupidometron.wasm']],
  ['program loader (emscripten JS)', ['cupidometron.js']],
  ['page (HTML, script, style, icon)', ['index.html', 'page.js', 'page.css', 'icon.svg']],
];

function files(directory, prefix = '') {
  return readdirSync(directory).flatMap((name) => {
    const full = path.join(directory, name);
    return statSync(full).isDirectory() ? files(full, `${prefix}${name}/`) : [`${prefix}${name}`];
  });
}

function gzipSize(file) {
  return gzipSync(readFileSync(path.join(site, file)), { level: 9 }).length;
}

function kb(bytes) {
  return `${(bytes / 1000).toFixed(1)} kB`;
}

function sizes() {
  const counted = new Set(Parts.flatMap(([, names]) => names));
  const rows = Parts.map(([part, names]) => {
    const raw = names.reduce((sum, n) => sum + statSync(path.join(site, n)).size, 0);
    return [part, names.reduce((sum, n) => sum + gzipSize(n), 0), raw];
  });
  const total = rows.reduce((sum, [, gz]) => sum + gz, 0);
  const rawTotal = rows.reduce((sum, [, , raw]) => sum + raw, 0);
  console.log('| Part | gzip | uncompressed |');
  console.log('| --- | --- | --- |');
  for (const [part, gz, raw] of rows) console.log(`| ${part} | ${kb(gz)} | ${kb(raw)} |`);
  console.log(`| **the page as loaded** | **${kb(total)}** | ${kb(rawTotal)} |`);
  const others = files(site).filter((f) => !counted.has(f));
  const otherBytes = others.reduce((sum, f) => sum + gzipSize(f), 0);
  console.log(`| not fetched by the page: ${others.join(', ')} | ${kb(otherBytes)} | |`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Resolves in the page, as window.titleShownAt (ms from navigation), once the
// whole title is in the terminal's buffer and the next frame is painted.
function watchForTitle(rows) {
  let handle;
  window.titleShownAt = new Promise((resolve) => {
    Object.defineProperty(window, 'cupidometron', {
      configurable: true,
      get: () => handle,
      set(value) {
        handle = value;
        const { terminal } = value;
        const complete = () => rows.every((row, y) =>
          terminal.buffer.active.getLine(y)?.translateToString() === row);
        const done = () => requestAnimationFrame(() => resolve(performance.now()));
        if (complete()) return done();
        const watch = terminal.onWriteParsed(() => {
          if (!complete()) return;
          watch.dispose();
          done();
        });
      },
    });
  });
}

async function loadTimes(browser, url) {
  const rows = expectedScreen('title').glyphs;
  const times = [];
  for (let i = 0; i < Loads; ++i) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.evaluateOnNewDocument(watchForTitle, rows);
    await page.goto(url);
    times.push(await page.evaluate(() => window.titleShownAt));
    await page.close();
  }
  return times;
}

// The page's own main thread (its renderer's), as chromium counts it: all its
// tasks, and the part of them that ran script (the program and xterm.js).
async function pageCpuMs(page) {
  const metrics = await page.metrics();
  return { tasks: metrics.TaskDuration * 1000, script: metrics.ScriptDuration * 1000 };
}

function spent(before, after) {
  return { tasks: after.tasks - before.tasks, script: after.script - before.script };
}

async function cpuFigures(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url);
  await page.waitForFunction(() => window.cupidometron !== undefined);
  await page.waitForFunction(() => window.cupidometron.terminal.buffer.active.getLine(22)
    ?.translateToString().includes('versione 1.8'));
  await new Promise((resolve) => setTimeout(resolve, 1000)); // the load's own work done
  const idleBefore = await pageCpuMs(page);
  await new Promise((resolve) => setTimeout(resolve, IdleSeconds * 1000));
  const idleAfter = await pageCpuMs(page);

  // The result screen of a score of 60, paced: from the last Enter to the
  // closing line (the computing, the bar and the verdict), as the native
  // figure is taken; the end is told by the terminal's own parse events.
  await page.keyboard.press('F1');
  for (const entry of ['ROMEO', '35', '12', 'GIULIETTA', '40']) {
    await page.keyboard.type(entry);
    await page.keyboard.press('Enter');
  }
  await page.keyboard.type('12');
  await page.waitForFunction(() => window.cupidometron.terminal.buffer.active.getLine(8)
    ?.translateToString().startsWith('? 12'));
  await page.evaluate(() => {
    const { terminal } = window.cupidometron;
    window.resultShown = new Promise((shown) => {
      terminal.onWriteParsed(() => {
        const line = terminal.buffer.active.getLine(22)?.translateToString() ?? '';
        if (line.includes('Premi F1')) shown(performance.now());
      });
    });
  });
  const barBefore = await pageCpuMs(page);
  const enteredAt = await page.evaluate(() => performance.now());
  await page.keyboard.press('Enter');
  const shownAt = await page.evaluate(() => window.resultShown);
  const barAfter = await pageCpuMs(page);
  await page.close();
  return { idle: spent(idleBefore, idleAfter), bar: { wall: shownAt - enteredAt, ...spent(barBefore, barAfter) } };
}

const server = await serveSite();
const chromium = await launchBrowser();
try {
  console.log('## Site size');
  sizes();
  console.log();
  const times = await loadTimes(chromium.browser, server.url);
  console.log('## Navigation to the complete title screen');
  console.log(`median of ${Loads} loads: ${median(times).toFixed(1)} ms ` +
    `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})`);
  console.log();
  const cpu = await cpuFigures(chromium.browser, server.url);
  console.log(`## CPU`);
  console.log(`idle on the title, ${IdleSeconds} s: page tasks ${cpu.idle.tasks.toFixed(1)} ms ` +
    `(${(cpu.idle.tasks / (IdleSeconds * 10)).toFixed(3)} %), of which script ` +
    `${cpu.idle.script.toFixed(1)} ms`);
  console.log(`result screen of 60, paced (last Enter to closing line): wall ${cpu.bar.wall.toFixed(1)} ms, page tasks ` +
    `${cpu.bar.tasks.toFixed(1)} ms, of which script ${cpu.bar.script.toFixed(1)} ms`);
} finally {
  await chromium.close();
  server.stop();
}
