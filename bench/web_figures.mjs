// The browser edition's figures, as Markdown rows on stdout (bench/web-figures
// builds what they need first):
//   - the site's parts as sent gzip-compressed (level 9, as a static host would);
//   - navigation to the complete title screen in headless chromium from the
//     local server, median of 20 loads;
//   - the page's CPU idle on the title over 30 s, and over the paced result
//     screen of a score of 60 (the bar's 2.5 s and the verdict), median of
//     WEB_TRACED_BARS (5) in fresh pages;
//   - the renderer's memory over 50 restarts ("Ricomincia" after the end).
// CPU is the page's main thread's: idle by chromium's performance metrics, the
// bar from a trace as well, beside the native figure in NATIVE_BAR_CPU_MS.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  buildDir, expectedScreen, launchBrowser, serveSite,
} from '../tests/web/support.mjs';

const Loads = Number(process.env.WEB_LOADS ?? 20);
const IdleSeconds = Number(process.env.WEB_IDLE_SECONDS ?? 30);
const Restarts = Number(process.env.WEB_RESTARTS ?? 50);
const TracedBars = Number(process.env.WEB_TRACED_BARS ?? 5);
const site = path.join(buildDir, 'site');

// What a load of the page fetches, by part; the licence texts are served
// beside them but never fetched by the page.
const Parts = [
  ['screen (canvas drawing, and Unifont\'s code page 437 bitmaps)', ['screen.js', 'glyphs.js']],
  ['program (WebAssembly)', ['cupidometron.wasm']],
  ['program loader (emscripten JS)', ['cupidometron.js']],
  ['page (HTML with its style, scripts, icon, manifest)', ['index.html', 'page.js', 'reading.js',
    'share.js', 'serving.js', 'offline.js', 'icon.svg', 'manifest.webmanifest']],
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
  // The gzip copies are the same files as sent; the service worker fetches the
  // rest once, after the page plays.
  const others = files(site).filter((f) => !counted.has(f) && !f.endsWith('.gz'));
  const otherBytes = others.reduce((sum, f) => sum + gzipSize(f), 0);
  console.log(`| not fetched by the page (only by its service worker): ${others.join(', ')} | ${kb(otherBytes)} | |`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Resolves in the page, as window.titleShownAt (ms from navigation), once the
// whole title is on the page's screen and the next frame is painted.
function watchForTitle(rows) {
  let handle;
  window.titleShownAt = new Promise((resolve) => {
    Object.defineProperty(window, 'cupidometron', {
      configurable: true,
      get: () => handle,
      set(value) {
        handle = value;
        const { screen } = value;
        const complete = () => rows.every((row, y) => screen.text(y + 1) === row);
        // At each frame the browser shows: the screen is drawn as it changes.
        const look = () => {
          if (complete()) requestAnimationFrame(() => resolve(performance.now()));
          else requestAnimationFrame(look);
        };
        look();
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
// tasks, and the part of them that ran script (the program and the page).
async function pageCpuMs(page) {
  const metrics = await page.metrics();
  return { tasks: metrics.TaskDuration * 1000, script: metrics.ScriptDuration * 1000 };
}

function spent(before, after) {
  return { tasks: after.tasks - before.tasks, script: after.script - before.script };
}

// Chromium's ScriptDuration leaves out microtasks, and the program resumes
// from each wait in one (its wait is a promise): over the bar the script is
// counted from a trace instead, as the outermost calls and microtask runs
// within the main thread's tasks.
const TraceCategories = ['disabled-by-default-devtools.timeline', 'devtools.timeline', 'v8', 'v8.execute'];
const ScriptEvents = new Set(['FunctionCall', 'RunMicrotasks', 'EvaluateScript', 'v8.compileModule']);

function mainThreadCpuMs(trace) {
  const events = JSON.parse(new TextDecoder().decode(trace)).traceEvents;
  const threads = new Map(events.filter((e) => e.ph === 'M' && e.name === 'thread_name')
    .map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
  const byThread = new Map();
  for (const e of events) {
    const thread = `${e.pid}:${e.tid}`;
    if (e.ph !== 'X' || e.dur === undefined || threads.get(thread) !== 'CrRendererMain') continue;
    if (!byThread.has(thread)) byThread.set(thread, []);
    byThread.get(thread).push(e);
  }
  const figures = [...byThread.values()].map((list) => {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const open = [];
    let tasks = 0;
    let script = 0;
    for (const e of list) {
      while (open.length > 0 && open.at(-1).ts + open.at(-1).dur <= e.ts) open.pop();
      if (open.length === 0 && e.name === 'RunTask') tasks += e.dur;
      if (ScriptEvents.has(e.name) && !open.some((o) => ScriptEvents.has(o.name))) script += e.dur;
      open.push(e);
    }
    return { tasks: tasks / 1000, script: script / 1000 };
  });
  // The page's renderer is the busy one; others (a blank tab's) barely run.
  return figures.reduce((busiest, f) => (f.tasks > busiest.tasks ? f : busiest), { tasks: 0, script: 0 });
}

async function titlePage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url);
  await page.waitForFunction(() => window.cupidometron !== undefined);
  await page.waitForFunction(() => window.cupidometron.screen.text(23).includes('versione 1.8'));
  await new Promise((resolve) => setTimeout(resolve, 1000)); // the load's own work done
  return page;
}

async function idleFigures(browser, url) {
  const page = await titlePage(browser, url);
  const idleBefore = await pageCpuMs(page);
  await new Promise((resolve) => setTimeout(resolve, IdleSeconds * 1000));
  const idleAfter = await pageCpuMs(page);
  await page.close();
  return spent(idleBefore, idleAfter);
}

// The result screen of a score of 60, paced: from the last Enter to the
// closing line (the computing, the bar and the verdict), as the native
// figure is taken, in a fresh page; the end is seen within 100 ms of its frame.
async function barFigure(browser, url) {
  const page = await titlePage(browser, url);
  await page.keyboard.press('F1');
  for (const entry of ['ROMEO', '35', '12', 'GIULIETTA', '40']) {
    await page.keyboard.type(entry);
    await page.keyboard.press('Enter');
  }
  await page.keyboard.type('12');
  await page.waitForFunction(() => window.cupidometron.screen.text(9).startsWith('? 12'));
  await page.evaluate(() => {
    const { screen } = window.cupidometron;
    // A look every 100 ms, by a timer, not at every animation frame: under
    // the trace each look costs some 90 us of script, and a look a frame
    // cost the bar about 50 ms of tasks (a frame each) and 10 ms of script
    // that were the watcher's, not the page's.
    const LookMs = 100;
    window.resultShown = new Promise((shown) => {
      const look = () => {
        if (screen.text(23).includes('Premi F1')) shown(performance.now());
        else setTimeout(look, LookMs);
      };
      look();
    });
  });
  await page.tracing.start({ categories: TraceCategories });
  const barBefore = await pageCpuMs(page);
  const enteredAt = await page.evaluate(() => performance.now());
  await page.keyboard.press('Enter');
  const shownAt = await page.evaluate(() => window.resultShown);
  const barAfter = await pageCpuMs(page);
  const trace = await page.tracing.stop();
  await page.close();
  return { wall: shownAt - enteredAt, metrics: spent(barBefore, barAfter), traced: mainThreadCpuMs(trace) };
}

// The idle page, then the bar in fresh pages: the median of each figure.
async function cpuFigures(browser, url) {
  const idle = await idleFigures(browser, url);
  const bars = [];
  for (let i = 0; i < TracedBars; ++i) bars.push(await barFigure(browser, url));
  const of = (pick) => median(bars.map(pick));
  return {
    idle,
    bars,
    bar: {
      wall: of((b) => b.wall),
      metrics: { tasks: of((b) => b.metrics.tasks), script: of((b) => b.metrics.script) },
      traced: { tasks: of((b) => b.traced.tasks), script: of((b) => b.traced.script) },
    },
  };
}

// The page's renderer's memory in MB (the largest renderer: a blank tab's
// barely holds anything): all it has resident, and its anonymous part, what
// its own heaps hold (the rest is mostly chromium's code, paged in as more
// of it runs).
async function rendererMemoryMb(browser) {
  const cdp = await browser.target().createCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  const memory = (pid) => {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]);
    return { resident: kb('VmRSS') / 1024, anonymous: kb('RssAnon') / 1024 };
  };
  return processInfo.filter((p) => p.type === 'renderer').map((p) => memory(p.id))
    .reduce((largest, m) => (m.resident > largest.resident ? m : largest));
}

// Each run ends at once (F2 on the title), and "Ricomincia" starts the next;
// the memory is read after a collection of the page's garbage.
async function restartFigures(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url);
  const figures = [];
  for (let run = 0; run <= Restarts; ++run) {
    await page.waitForFunction(() => window.cupidometron?.screen.text(23).includes('versione 1.8'));
    await page.keyboard.press('F2');
    await page.waitForSelector('#ended:not([hidden])');
    const cdp = await page.createCDPSession();
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.detach();
    figures.push({ ...(await rendererMemoryMb(browser)), heap: (await page.metrics()).JSHeapUsedSize / 1e6 });
    if (run === Restarts) break;
    await page.evaluate(() => { window.lastRun = window.cupidometron; });
    await page.click('#again');
    await page.waitForFunction(() => window.cupidometron !== window.lastRun);
  }
  await page.close();
  return figures;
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
  const { wall, metrics, traced } = cpu.bar;
  const native = Number(process.env.NATIVE_BAR_CPU_MS);
  const againstNative = (ms) => (native > 0 ? ` (${(ms / native).toFixed(2)} x native)` : '');
  console.log(`result screen of 60, paced (last Enter to closing line), median of ${TracedBars} ` +
    `in fresh pages: wall ${wall.toFixed(1)} ms`);
  console.log(`  main thread, all tasks (traced): ${traced.tasks.toFixed(1)} ms${againstNative(traced.tasks)}`);
  console.log(`  of which script, microtasks included (traced): ${traced.script.toFixed(1)} ms${againstNative(traced.script)}`);
  console.log(`  performance metrics: tasks ${metrics.tasks.toFixed(1)} ms, ScriptDuration ${metrics.script.toFixed(1)} ms`);
  console.log(`  runs, tasks / script (traced): ${cpu.bars.map((b) => `${b.traced.tasks.toFixed(0)} / ` +
    `${b.traced.script.toFixed(0)}`).join(', ')} ms`);
  if (native > 0) console.log(`  native program, same test: ${native.toFixed(1)} ms`);
  console.log();
  const restarts = await restartFigures(chromium.browser, server.url);
  const mb = (figure) => `renderer resident ${figure.resident.toFixed(1)} MB, ` +
    `anonymous ${figure.anonymous.toFixed(1)} MB, JS heap ${figure.heap.toFixed(2)} MB`;
  console.log(`## Memory over ${Restarts} restarts`);
  console.log(`first run: ${mb(restarts[0])}`);
  console.log(`after the first restart: ${mb(restarts[1])}`);
  const tenth = Math.min(10, Restarts);
  console.log(`after restart ${tenth}: ${mb(restarts[tenth])}`);
  console.log(`after restart ${Restarts}: ${mb(restarts[Restarts])}`);
  const growth = (field) => (restarts[Restarts][field] - restarts[1][field]).toFixed(1);
  console.log(`  growth after the first restart: resident ${growth('resident')} MB, ` +
    `anonymous ${growth('anonymous')} MB`);
} finally {
  await chromium.close();
  server.stop();
}
