// Lighthouse on the served site, as Markdown on stdout (bench/lighthouse
// builds the site first). Each preset runs RUNS times (3 unless told) in a
// fresh headless chromium; the median performance run is the one reported.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Chromium, buildDir, serveSite } from '../tests/web/support.mjs';

const Runs = Number(process.env.RUNS ?? 3);
const Presets = ['mobile', 'desktop'];
const Metrics = [
  ['first-contentful-paint', 'FCP'],
  ['largest-contentful-paint', 'LCP'],
  ['total-blocking-time', 'TBT'],
  ['cumulative-layout-shift', 'CLS'],
  ['speed-index', 'Speed Index'],
];
const Categories = ['performance', 'accessibility', 'best-practices', 'seo'];

function lighthouse(url, preset) {
  const out = mkdtempSync(path.join(tmpdir(), 'cupidometron-lighthouse-'));
  const report = path.join(out, 'report.json');
  // Chromium's sandbox refuses to start as root; as anyone else it stays on.
  const flags = ['--headless', '--disable-gpu', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];
  const args = [url, '--output=json', `--output-path=${report}`, '--quiet',
    `--chrome-flags=${flags.join(' ')}`, ...(preset === 'desktop' ? ['--preset=desktop'] : [])];
  const bin = path.join(buildDir, 'npm/node_modules/.bin/lighthouse');
  return new Promise((resolve, reject) => {
    const run = spawn(bin, args, { stdio: ['ignore', 'ignore', 'inherit'],
      env: { ...process.env, CHROME_PATH: Chromium } });
    run.once('error', reject);
    run.once('exit', (code) => {
      try {
        if (code !== 0) throw new Error(`lighthouse ended with ${code}`);
        resolve(JSON.parse(readFileSync(report, 'utf8')));
      } catch (error) {
        reject(error);
      } finally {
        rmSync(out, { recursive: true, force: true });
      }
    });
  });
}

function median(reports) {
  const sorted = [...reports].sort((a, b) => a.categories.performance.score - b.categories.performance.score);
  return sorted[Math.floor(sorted.length / 2)];
}

function kb(bytes) {
  return `${(bytes / 1000).toFixed(1)} kB`;
}

const site = await serveSite();
try {
  const results = {};
  for (const preset of Presets) {
    const reports = [];
    for (let i = 0; i < Runs; ++i) reports.push(await lighthouse(site.url, preset));
    results[preset] = { report: median(reports), all: reports };
  }
  console.log(`## Lighthouse ${results.mobile.report.lighthouseVersion} (median of ${Runs} by performance)`);
  console.log();
  console.log(`| | ${Presets.join(' | ')} |`);
  console.log(`| --- | ${Presets.map(() => '---').join(' | ')} |`);
  for (const id of Categories) {
    const cell = (p) => {
      const scores = results[p].all.map((r) => r.categories[id].score.toFixed(2));
      return `${results[p].report.categories[id].score.toFixed(2)} (runs: ${scores.join(', ')})`;
    };
    console.log(`| ${results.mobile.report.categories[id].title} | ${Presets.map(cell).join(' | ')} |`);
  }
  for (const [id, name] of Metrics)
    console.log(`| ${name} | ${Presets.map((p) => results[p].report.audits[id].displayValue).join(' | ')} |`);
  console.log();
  // What one load fetched, as sent (compressed where the server did, and
  // with the response's headers), beside the file's own size.
  const requests = results.desktop.report.audits['network-requests'].details.items;
  const base = site.url;
  console.log('## Bytes sent for one load (desktop run, as on the wire)');
  console.log();
  console.log('| File | sent | the file |');
  console.log('| --- | --- | --- |');
  let total = 0;
  for (const request of requests) {
    if (!request.url.startsWith(base)) continue;
    total += request.transferSize;
    const name = request.url.slice(base.length) || 'index.html';
    console.log(`| ${name} | ${kb(request.transferSize)} | ${kb(request.resourceSize)} |`);
  }
  console.log(`| **all** | **${kb(total)}** | |`);
} finally {
  site.stop();
}
