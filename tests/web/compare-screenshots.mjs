// Fails when the README's pictures of the page (docs/screens/web-*.png) are
// not what the browser test takes today (build/web/screens): the same size,
// and pixels that differ only within one cell's box, where a blinking
// cursor may be caught lit in one and unlit in the other.
//   node tests/web/compare-screenshots.mjs TAKEN_DIR REFERENCE_DIR
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { decodePng } from './png.mjs';

const [taken, reference] = process.argv.slice(2);
const names = readdirSync(reference).filter((name) => /^web-.*\.png$/.test(name));
const faults = [];
for (const name of names) {
  const [want, got] = [reference, taken].map((dir) => decodePng(readFileSync(path.join(dir, name))));
  if (want.width !== got.width || want.height !== got.height) {
    faults.push(`${name}: ${got.width} x ${got.height}, the picture ${want.width} x ${want.height}`);
    continue;
  }
  // A cell is never larger than the window's 80th across and 25th down.
  const box = { left: Infinity, top: Infinity, right: -1, bottom: -1 };
  let differing = 0;
  for (let y = 0; y < want.height; ++y)
    for (let x = 0; x < want.width; ++x)
      if (want.rgb(x, y) !== got.rgb(x, y)) {
        ++differing;
        Object.assign(box, { left: Math.min(box.left, x), top: Math.min(box.top, y),
          right: Math.max(box.right, x), bottom: Math.max(box.bottom, y) });
      }
  const [across, down] = [box.right - box.left + 1, box.bottom - box.top + 1];
  if (differing > 0 && (across > want.width / 80 || down > want.height / 25))
    faults.push(`${name}: ${differing} pixels differ, over ${across} x ${down} from (${box.left}, ${box.top})`);
}
if (names.length === 0) faults.push(`no web-*.png in ${reference}`);
for (const fault of faults)
  console.error(`compare-screenshots: ${fault}; the browser test's pictures are in ${taken}`);
if (faults.length === 0) console.log(`compare-screenshots: ${names.join(', ')} are the page's`);
process.exit(faults.length === 0 ? 0 : 1);
