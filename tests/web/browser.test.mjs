// The browser edition in chromium, firefox or webkit (support.mjs):
// the page's screens against the native program's, cell by cell, with real key presses; the keys the
// browser must leave alone; touch; resizing; the end and the restart.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  assertNoErrors, BrowserName, DeadlineMs, Engine, exitStatus, expectedRun, expectedScreen,
  frontServer, keysFromOutside, launchBrowser, newPage, openPage, Palette, phoneBrowsers, pressKey,
  serveSite, waitForProgram, waitForScreen, waitForText,
} from './support.mjs';
import { decodePng } from './png.mjs';

const screenshots = process.env.WEB_SCREENSHOTS;
let site;
let desktop;
const phones = phoneBrowsers(() => desktop);

before(async () => {
  site = await serveSite();
  desktop = await launchBrowser();
});

after(async () => {
  await desktop?.close();
  await phones.close();
  site?.stop();
});

async function screenshot(page, name) {
  if (!screenshots) return;
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`) });
}

async function expectScreen(page, name) {
  const differences = await waitForScreen(page, expectedScreen(name));
  assert.deepEqual(differences, [], `the page's "${name}" screen differs from the native one`);
}

// The colour shown at the middle of lines 13 and 14 of a cell (the
// cursor's), read from the window's screenshot as the user sees it.
function cursorLineIn(page) {
  return async (row, column) => {
    const box = await page.$eval('#screen', (e) => e.getBoundingClientRect().toJSON());
    const shot = decodePng(await page.screenshot());
    const ratio = shot.width / (await page.evaluate(() => innerWidth));
    const x = box.x + ((column - 1) * 8 + 4) * box.width / 640;
    const y = box.y + ((row - 1) * 16 + 13.5) * box.height / 400;
    return shot.rgb(Math.floor(x * ratio), Math.floor(y * ratio));
  };
}

// The changes of what `look(row, column)` shows, { at, colour }, until
// `enough(changes)` (or the deadline).
async function looks(look, row, column, enough) {
  const changes = [];
  const until = Date.now() + DeadlineMs;
  while (!enough(changes)) {
    if (Date.now() > until) throw new Error(`row ${row}, column ${column}: ${JSON.stringify(changes)}`);
    const colour = await look(row, column);
    if (changes.at(-1)?.colour !== colour) changes.push({ at: Date.now(), colour });
  }
  return changes;
}

// The step a native run took, with real key presses where it pressed keys.
async function replay(page, step) {
  if ('type' in step) await page.keyboard.type(step.type);
  else if ('press' in step) await pressKey(page, step.press);
  else if ('screen' in step) await expectScreen(page, step.screen);
  else if ('end' in step) assert.equal(await exitStatus(page), step.end);
}

describe('the page against the native program', () => {
  it('shows the title screen cell by cell: glyph, foreground and background', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    await expectScreen(page, 'title');
    await screenshot(page, 'web-title');
    // The tab names the program, with its icon.
    assert.equal(await page.title(), 'Cupidometron');
    const icon = await page.$eval('link[rel="icon"]', (link) => link.href);
    assert.equal((await fetch(icon)).status, 200);
    await assertNoErrors(page);
    await page.close();
  });

  it('gives the native screens for the same key presses, test after test, to the end', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    for (const step of expectedRun().steps) {
      await replay(page, step);
      if (step.screen === 'his number') await screenshot(page, 'web-entry');
      if (step.screen === 'first result') {
        // With what the page offers for a result, which comes with it.
        await page.waitForSelector('#share:not([hidden])', { timeout: DeadlineMs });
        await screenshot(page, 'web-result');
      }
    }
    // The end: what the page shows, and an offer to start again, focused.
    const notice = await page.waitForSelector('#ended:not([hidden])');
    assert.match(await notice.evaluate((e) => e.textContent), /terminato[\s\S]*Ricomincia/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
    // It starts the program again in the same page, not a new one.
    await page.evaluate(() => {
      window.notReloaded = true;
      window.firstRun = window.cupidometron;
    });
    await page.click('#again');
    await page.waitForFunction(() => window.cupidometron !== window.firstRun, { timeout: DeadlineMs });
    await expectScreen(page, 'title');
    assert.ok(await page.evaluate(() => window.notReloaded === true), 'the page reloaded');
    assert.ok(await page.$('#ended[hidden]'), 'the end notice is still shown');
    await assertNoErrors(page);
    await page.close();
  });
});

describe('keys', () => {
  it('F1 opens no help page or tab, and the page stays where it is', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    const pagesBefore = (await desktop.browser.pages()).length;
    const url = await page.url();
    await page.keyboard.press('F1');
    await expectScreen(page, 'his name');
    assert.equal((await desktop.browser.pages()).length, pagesBefore);
    assert.equal(await page.url(), url);
    assert.equal(await page.evaluate(() => window.scrollX + window.scrollY), 0);
    await assertNoErrors(page);
    await page.close();
  });

  it('takes F1 and F2 under every modifier, even with the focus elsewhere', async () => {
    for (const key of ['F1', 'F2']) {
      for (const modifier of [null, 'Shift', 'Control', 'Alt']) {
        for (const focused of [true, false]) {
          const { page } = await openPage(desktop.browser, site.url);
          await expectScreen(page, 'title');
          // In the screen's input or elsewhere, the page hands the key over.
          await page.evaluate((f) => {
            if (f) document.getElementById('keyboard').focus(); else document.activeElement.blur();
          }, focused);
          if (modifier) await page.keyboard.down(modifier);
          await page.keyboard.press(key);
          if (modifier) await page.keyboard.up(modifier);
          // F1 starts a test; F2 ends the program.
          if (key === 'F1') await expectScreen(page, 'his name');
          else assert.equal(await exitStatus(page), 0);
          await assertNoErrors(page);
          await page.close();
        }
      }
    }
  });

  it('F2 during the bar ends the program at once', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    await page.evaluate(() => {
      // Whether the verdict, which follows the bar, was ever shown.
      // Every frame the browser shows, until the end.
      const { screen } = window.cupidometron;
      window.verdictShown = false;
      const look = () => {
        if (screen.text(18).includes('Giudizio')) window.verdictShown = true;
        requestAnimationFrame(look);
      };
      look();
    });
    await page.keyboard.press('F1');
    for (const entry of ['ROMEO', '35', '12', 'GIULIETTA', '40', '12']) {
      await page.keyboard.type(entry);
      await page.keyboard.press('Enter');
    }
    // The bar of a score of 60 takes 2.5 s: its first blocks are there.
    await waitForText(page, 10, 'Calcolo delle affinità');
    await page.keyboard.press('F2');
    assert.equal(await exitStatus(page), 0);
    assert.equal(await page.evaluate(() => window.verdictShown), false);
    await assertNoErrors(page);
    await page.close();
  });
});

describe('the page', () => {
  it('tells a screen reader each screen once, in Italian, the verdict too', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    await expectScreen(page, 'title');
    // Every text the live region is given, in order.
    await page.evaluate(() => {
      window.announced = [];
      const region = document.getElementById('screen-text');
      new MutationObserver(() => window.announced.push(region.innerText))
        .observe(region, { childList: true });
    });
    await waitForHeard(page, 'Benvenuti su Cupidometron, il computer della nuova generazione');
    assert.match(await heard(page), /Premi\s+F1 - Per iniziare il programma/);
    await page.keyboard.press('F1');
    await waitForHeard(page, 'Inserisci per favore il nome di LUI');
    assert.doesNotMatch(await heard(page), />/, 'the prompt\'s arrows are read out');
    // A name typed into the field is not read out again as a screen.
    const entries = ['ROMEO', '35', '12', 'GIULIETTA', '40', '12'];
    for (const entry of entries) {
      await page.keyboard.type(entry);
      await waitForText(page, 9, `? ${entry}`);
      // Long enough for the screen to have settled, had it been read out.
      if (entry === entries[0]) await page.evaluate(() => new Promise((done) => setTimeout(done, 1000)));
      await page.keyboard.press('Enter');
    }
    await waitForHeard(page, 'Giudizio dell\'Elaboratore: VAIVAIVAIVAI!!!!!!!!!');
    assert.match(await heard(page), /Premi F1 per uscire/);
    // The bar as its score, the scale as its numbers.
    assert.match(await heard(page), /^Punteggio: 60$/m);
    assert.match(await heard(page), /^Scala: 0 10 20 30 40 50$/m);
    const announced = await page.evaluate(() => window.announced);
    assert.equal(announced.filter((text) => text.includes('Giudizio')).length, 1, announced.join('\n--\n'));
    assert.equal(announced.filter((text) => text.includes('nome di LUI')).length, 1, announced.join('\n--\n'));
    assert.ok(!announced.some((text) => /\? ROMEO/.test(text)), announced.join('\n--\n'));
    // The keyboard's input is named in Italian, wherever the tree comes from.
    const label = await page.evaluate(() => document.getElementById('keyboard').getAttribute('aria-label'));
    assert.equal(label, 'Tastiera di Cupidometron');
    if (Engine.accessibilityTree) {
      const names = JSON.stringify(await page.accessibility.snapshot());
      assert.ok(names.includes('Giudizio dell'), names);
      assert.ok(names.includes('Tastiera di Cupidometron') && !names.includes('Terminal input'), names);
    }
    await assertNoErrors(page);
    await page.close();
  });

  it('lets Tab and Shift+Tab leave the screen in a frame, typing nothing into it', async () => {
    // The page around the frame on the site's own origin, so the test reaches into the frame.
    const front = await frontServer(site.url, { pages: { 'frame.html': `<!doctype html>
      <button id="before">prima</button>
      <iframe src="./" title="Cupidometron" style="width: 800px; height: 500px"></iframe>
      <button id="after">dopo</button>` } });
    const page = await newPage(desktop.browser);
    await page.setViewport({ width: 1000, height: 700 });
    await page.goto(`${front.url}frame.html`);
    const { keyboard } = page;
    const inFrame = (fn, ...args) => page.evaluate(`(${fn})(document.querySelector('iframe').contentWindow, ...${JSON.stringify(args)})`);
    const untilInFrame = (row, text) => page.waitForFunction((r, t) => document.querySelector('iframe')
      .contentWindow.cupidometron?.screen.text(r).includes(t), { timeout: DeadlineMs }, row, text);
    await untilInFrame(4, 'Benvenuti');
    const focusInFrame = () => inFrame((frame) => frame.document.getElementById('keyboard').focus());
    const focused = (where) => page.waitForFunction((w) => w === (document.activeElement.id
      || document.activeElement.tagName), { timeout: DeadlineMs }, where).catch(async () => assert.fail(
      `the focus on ${await page.evaluate(() => document.activeElement.id || document.activeElement.tagName)}, not ${where}`));
    await focusInFrame();
    await focused('IFRAME');
    await keyboard.press('Tab');
    await focused('after');
    await focusInFrame();
    await keyboard.down('Shift');
    await keyboard.press('Tab');
    await keyboard.up('Shift');
    await focused('before');
    // Back in, F1 opens the name field: the tabs went to no one.
    await focusInFrame();
    await keyboard.press('F1');
    await untilInFrame(7, 'nome di LUI');
    await keyboard.type('X');
    await page.waitForFunction(() => document.querySelector('iframe').contentWindow.cupidometron
      .screen.text(9).startsWith('? X '), { timeout: DeadlineMs });
    await page.close();
    await front.stop();
  });

  it('blinks the cursor while a field is open and seen, and holds it lit otherwise', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    // MiniBrowser's window has the focus only when given it.
    if (BrowserName === 'webkit') await keysFromOutside(page);
    await expectScreen(page, 'title');
    const cursorLine = cursorLineIn(page);
    await page.keyboard.press('F1');
    await expectScreen(page, 'his name');
    const opened = Date.now();
    // Lines 13 and 14 of the field's cell, in the prompt's green, on and
    // off by turns, and still so seconds after the field opened.
    const seen = await looks(cursorLine, 9, 3, (changes) => changes.length >= 3 && changes.at(-1).at - opened > 4000);
    assert.deepEqual([...new Set(seen.map((change) => change.colour))].sort(), [Palette[0], Palette[2]].sort());
    const gaps = seen.slice(1).map((change, i) => change.at - seen[i].at);
    assert.ok(Math.max(...gaps) < 1000, `a blink stood still: ${gaps} ms`);
    // The window in the background: the cursor stands lit, and blinks
    // again with the focus back.
    await page.evaluate(() => {
      Object.defineProperty(document, 'hasFocus', { value: () => false, configurable: true });
      window.dispatchEvent(new Event('blur'));
    });
    const still = Date.now();
    const unwatched = await looks(cursorLine, 9, 3, () => Date.now() - still > 1500);
    assert.deepEqual(unwatched.map((change) => change.colour), [Palette[2]]);
    await page.evaluate(() => {
      delete document.hasFocus;
      window.dispatchEvent(new Event('focus'));
    });
    await looks(cursorLine, 9, 3, (changes) => changes.length >= 2);
    await assertNoErrors(page);
    await page.close();
  });

  it('blinks text with the blink bit, and draws again only the cells that change', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    const seen = await page.evaluate(async () => {
      const { Screen } = await import('./screen.js');
      const canvas = document.createElement('canvas');
      const screen = new Screen(canvas);
      screen.resize(640, 400, 1, 1);
      const drawn = [];
      const drawImage = screen.context.drawImage.bind(screen.context);
      screen.context.drawImage = (...args) => {
        drawn.push(args.slice(5));
        drawImage(...args);
      };
      // A blinking yellow A on black at row 2, column 3; a plain one after it.
      const cells = (attribute) => new Uint8Array([82, 0, 0x41, attribute, 83, 0, 0x41, 0x0e]);
      screen.draw(cells(0x8e), 1, 1, 0, 7);
      const firstDraw = drawn.splice(0);
      // The A's top left ink, row 2's line 4: yellow, then gone, then back.
      const context = canvas.getContext('2d');
      const ink = (column) => context.getImageData(column * 8 + 3, 16 + 4, 1, 1).data[0];
      const looks = [];
      const until = performance.now() + 5000;
      while (looks.length < 3 && performance.now() < until) {
        const lit = ink(2) > 0;
        if (looks.at(-1) !== lit) looks.push(lit);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      const plainLit = ink(3) > 0;
      // Unseen, it stands lit, with no timer; seen again, it blinks again.
      while (ink(2) > 0) await new Promise((resolve) => setTimeout(resolve, 20));
      screen.watch(false);
      const unwatched = { lit: ink(2) > 0, timer: screen.textTimer };
      screen.watch(true);
      unwatched.again = screen.textTimer !== 0;
      screen.draw(cells(0x0e), 1, 1, 0, 7);
      screen.stop();
      return { firstDraw, looks, plainLit, unwatched, blinking: screen.blinking, timer: screen.textTimer };
    });
    // One piece for the two cells of row 2, at their place.
    assert.deepEqual(seen.firstDraw, [[16, 16, 16, 16]]);
    assert.deepEqual(seen.looks, [true, false, true]);
    assert.ok(seen.plainLit, 'the cell without the blink bit blinked');
    assert.deepEqual(seen.unwatched, { lit: true, timer: 0, again: true });
    assert.equal(seen.blinking, 0);
    assert.equal(seen.timer, 0, 'a timer runs with nothing blinking');
    await assertNoErrors(page);
    await page.close();
  });

  const touchless = !Engine.touch && `${BrowserName} here has no touch screen`;

  it('takes a whole test through the on-screen keys on a phone', { skip: touchless }, async () => {
    const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    const { page } = await openPage(await phones.browser(), site.url, phone);
    const keys = await page.waitForSelector('#touch-keys:not([hidden])');
    assert.ok(await keys.isIntersectingViewport());
    const tap = (key) => page.tap(`#touch-keys button[data-key="${key}"]`);
    await expectScreen(page, 'title');
    await tap('F1');
    await expectScreen(page, 'his name');
    // The field has the focus: the phone's own keyboard opens for it.
    const textareaFocused = () => page.evaluate(
      () => document.activeElement === document.getElementById('keyboard'));
    assert.ok(await textareaFocused());
    await page.keyboard.type('ROMEOX');
    await page.keyboard.press('Backspace');
    await tap('ArrowLeft');
    await expectScreen(page, 'edited');
    await tap('Escape');
    await expectScreen(page, 'erased');
    const [example] = expectedRun().steps.filter((s) => s.screen?.startsWith('result'))
      .map((s) => s.screen);
    const entries = ['ROMEO', '20', '3', 'GIULIETTA', '18', '7'];
    for (const entry of entries) {
      // As a user does: the entry is seen in the field before Invio is tapped.
      await page.keyboard.type(entry);
      await waitForText(page, 9, `? ${entry}`);
      await tap('Enter');
    }
    await expectScreen(page, example);
    assert.ok(!(await textareaFocused()), 'no keyboard over the result screen');
    await tap('F2');
    await expectScreen(page, 'his name');
    await tap('F1'); // a later test's F1 ends it once the entry is complete
    await page.keyboard.type('x');
    await tap('Enter');
    assert.equal(await exitStatus(page), 0);
    await assertNoErrors(page);
    await page.close();
  });

  it('lays the page out once: nothing moves as the screen and the program arrive', async () => {
    // The screen's script and the program late, as on a slow link: the page
    // is laid out before they come.
    const front = await frontServer(site.url, { held: ['screen.js', 'glyphs.js', 'cupidometron.wasm'],
      delayMs: 500, inject: `
      window.shifts = [];
      // Chromium reports layout shifts; the other engines have no such
      // report, and the boxes below stand for it there.
      if (PerformanceObserver.supportedEntryTypes.includes('layout-shift')) {
        new PerformanceObserver((list) => window.shifts.push(...list.getEntries().map((e) => e.value)))
          .observe({ type: 'layout-shift', buffered: true });
      }
      window.pageBoxes = () => ['frame', 'screen', 'about'].map((id) => {
        const element = document.getElementById(id);
        return [id, element.offsetLeft, element.offsetTop, element.offsetWidth, element.offsetHeight].join(' ');
      });
      document.addEventListener('DOMContentLoaded', () => { window.firstBoxes = window.pageBoxes(); });` });
    // An origin of its own: no service worker serves them at once.
    const { page } = await openPage(desktop.browser, front.url, { width: 1280, height: 800 });
    await expectScreen(page, 'title');
    const { first, last, shifts } = await page.evaluate(() => ({
      first: window.firstBoxes, last: window.pageBoxes(), shifts: window.shifts }));
    assert.deepEqual(last, first);
    assert.deepEqual(shifts, []);
    await assertNoErrors(page);
    await page.close();
    await front.stop();
  });

  it('keeps a phone readable: sideways, with its keyboard up, and upright with a hint to turn it', { skip: touchless }, async () => {
    const phone = { deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    const { page } = await openPage(await phones.browser(), site.url,
      { ...phone, width: 844, height: 390 });
    await expectScreen(page, 'title');
    const look = () => page.evaluate(() => {
      const box = (element) => element.getBoundingClientRect().toJSON();
      const shown = (element) => element.getClientRects().length > 0;
      const screen = box(document.getElementById('screen'));
      const rows = Array.from({ length: 25 }, (_, i) => {
        const height = screen.height / 25;
        const top = screen.top + i * height;
        return { left: screen.left, right: screen.right, width: screen.width, top, bottom: top + height, height };
      });
      return {
        rows,
        room: box(document.getElementById('frame')),
        // The field's cursor: row 9, column 3.
        cursor: { ...rows[8], left: screen.left + 2 * screen.width / 80, right: screen.left + 3 * screen.width / 80 },
        keys: [...document.querySelectorAll('#touch-keys button')].filter(shown).map(box),
        hint: shown(document.getElementById('turn-hint')) ? document.getElementById('turn-hint').innerText : '',
        view: { width: window.innerWidth, height: window.innerHeight },
      };
    });
    const inside = (box, view) => box.left >= -0.01 && box.top >= -0.01
      && box.right <= view.width + 0.01 && box.bottom <= view.height + 0.01;
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const settle = async (check) => {
      const until = Date.now() + DeadlineMs;
      for (;;) {
        const seen = await look();
        const fault = check(seen);
        if (!fault) return seen;
        const { rows, ...rest } = seen;
        if (Date.now() > until)
          assert.fail(`${fault}: rows 1 and 25 ${JSON.stringify([rows[0], rows[24]])} ${JSON.stringify(rest)}`);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
      }
    };
    const keysUsable = (seen) => {
      if (seen.keys.length !== 5) return `${seen.keys.length} touch keys`;
      if (seen.keys.some((key) => key.width < 44 || key.height < 44)) return 'a key under 44 x 44';
      if (seen.keys.some((key) => !inside(key, seen.view))) return 'a key out of the window';
      // The rows shown: the screen as its room clips it.
      const screen = { ...seen.rows[0], top: Math.max(seen.rows[0].top, seen.room.top),
        bottom: Math.min(seen.rows[24].bottom, seen.room.bottom) };
      if (seen.keys.some((key) => overlaps(key, screen))) return 'a key over the screen';
      return '';
    };
    const wholeScreen = (seen) => (seen.rows.every((row) => inside(row, seen.view)) ? '' : 'rows cut');
    // Sideways: ten pixels a column, every row, the keys below or beside.
    await settle((seen) => {
      if (seen.rows[0].width / 80 < 10) return 'columns under 10 px';
      return wholeScreen(seen) || keysUsable(seen) || (seen.hint ? 'a hint to turn' : '');
    });
    // Its keyboard up in a field: the keys stay, the field's rows stay readable.
    await page.tap('#touch-keys button[data-key="F1"]');
    await expectScreen(page, 'his name');
    await page.setViewport({ ...phone, width: 844, height: 170 });
    const up = await settle((seen) => {
      const fault = keysUsable(seen);
      if (fault) return fault;
      const row = seen.rows[0];
      if (row.width / 80 < 10 || row.height < 10) return 'cells under 10 px';
      // The prompt (row 7) and the field's cursor (row 9) in the window.
      if (!inside(seen.rows[6], seen.view) || !seen.cursor || !inside(seen.cursor, seen.view))
        return 'the field out of sight';
      return '';
    });
    assert.ok(up.rows[0].top >= -0.01, 'the screen from its first row');
    // Upright: the whole screen, the keys, and the hint to turn the phone.
    await page.setViewport({ ...phone, width: 390, height: 844 });
    await settle((seen) => wholeScreen(seen) || keysUsable(seen)
      || (/Gira il telefono/.test(seen.hint) ? '' : 'no hint to turn'));
    await assertNoErrors(page);
    await page.close();
  });

  it('draws the title\'s row 4 at whole device pixels per font pixel: every pixel a palette colour', async () => {
    const title = expectedScreen('title');
    const glyphs = [...title.glyphs[3]];
    // The row's colours: its backgrounds, and the foregrounds of its glyphs.
    const colours = new Set(title.background[3].map((c) => c.toLowerCase()));
    glyphs.forEach((glyph, i) => { if (glyph.trim() !== '') colours.add(title.foreground[3][i].toLowerCase()); });
    // WebKit's windows keep the screen's pixel ratio: scale 2 at 1 only.
    for (const deviceScaleFactor of Engine.pixelRatio ? [1, 2] : [1]) {
      const { page } = await openPage(desktop.browser, site.url,
        { width: 1280, height: 900, deviceScaleFactor });
      await expectScreen(page, 'title');
      const box = await page.$eval('#screen', (e) => e.getBoundingClientRect().toJSON());
      // Row 4 in the window's screenshot, in device pixels.
      const shot = decodePng(await page.screenshot());
      const ratio = shot.width / 1280;
      const [top, height] = [Math.round((box.y + 3 * box.height / 25) * ratio), Math.round(box.height / 25 * ratio)];
      const [left, width] = [Math.round(box.x * ratio), Math.round(box.width * ratio)];
      const counts = {};
      for (let y = top; y < top + height; ++y)
        for (let x = left; x < left + width; ++x) counts[shot.rgb(x, y)] = (counts[shot.rgb(x, y)] ?? 0) + 1;
      const where = `scale ${deviceScaleFactor * 2}`;
      assert.equal(width, 640 * 2 * deviceScaleFactor, `${where}: the screen's pixels across`);
      const strays = Object.entries(counts).filter(([colour]) => !colours.has(colour)).sort((a, b) => b[1] - a[1]);
      const share = 100 * strays.reduce((sum, [, n]) => sum + n, 0) / (width * height);
      assert.deepEqual(Object.keys(counts).sort(), [...colours].sort(),
        `${where}: ${share.toFixed(1)} % of the pixels off the palette: ${JSON.stringify(strays.slice(0, 12))}`);
      await assertNoErrors(page);
      await page.close();
    }
  });

  it('keeps all 80 x 25 cells in the window at any size and zoom: sharp where that fills it', async () => {
    const { page } = await openPage(desktop.browser, site.url);
    await expectScreen(page, 'title');
    // Windows, then a 1280 x 800 window zoomed from 50 to 300 %.
    const windows = [[1920, 1080], [1280, 800], [800, 600], [640, 400], [500, 300], [1000, 420],
      [300, 700]].map(([width, height]) => ({ width, height, deviceScaleFactor: 1 }));
    const zooms = [0.5, 0.67, 0.8, 0.9, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3].map((zoom) => ({
      width: Math.round(1280 / zoom), height: Math.round(800 / zoom), deviceScaleFactor: zoom }));
    // WebKit's windows keep the screen's pixel ratio: the windows only.
    const scaled = Engine.pixelRatio ? [...zooms, { width: 1280, height: 720, deviceScaleFactor: 2 }] : [];
    for (const viewport of [...windows.filter((w) => w.width >= Engine.narrowestWindow), ...scaled]) {
      await page.setViewport(viewport);
      const where = JSON.stringify(viewport);
      const faults = await waitForFit(page, viewport);
      assert.deepEqual(faults, [], where);
    }
    await assertNoErrors(page);
    await page.close();
  });
});

// What the page's live region says now.
function heard(page) {
  return page.$eval('#screen-text', (region) => region.innerText);
}

async function waitForHeard(page, text) {
  try {
    await page.waitForFunction((t) => document.getElementById('screen-text').innerText.includes(t),
      { timeout: DeadlineMs }, text);
  } catch (error) {
    error.message += ` ("${text}" in: ${await heard(page)})`;
    throw error;
  }
}

// The screen's place and rows as the page lays them out, in CSS pixels.
function layout(page) {
  return page.evaluate(() => {
    const box = (element) => element.getBoundingClientRect().toJSON();
    return {
      dpr: window.devicePixelRatio,
      window: { width: window.innerWidth, height: window.innerHeight },
      room: box(document.getElementById('frame')),
      about: box(document.getElementById('about')),
      screen: box(document.getElementById('screen')),
      canvas: { width: document.getElementById('screen').width, height: document.getElementById('screen').height },
    };
  });
}

// What is wrong with the screen's fit in the window: the room is the window
// less the line below the screen; the screen fills at least 90 % of it
// across or down, whichever binds, centred, on whole device pixels; its
// scale is whole device pixels per font pixel where such a scale fills as
// much, otherwise its rows are whole device pixels; the canvas holds a
// pixel for each device pixel it covers; the screen is whole and inside the
// window.
function fitFaults({ dpr, window: view, room, about, screen, canvas }) {
  const faults = [];
  const near = (a, b, slack, what) => {
    if (!(Math.abs(a - b) <= slack)) faults.push(`${what}: ${a} against ${b}`);
  };
  const device = 0.5 / dpr; // half a device pixel, in CSS pixels
  near(room.width, view.width, device, 'room across');
  near(room.height + about.height, view.height, 1, 'room down');
  const fit = Math.min(room.width / 640, room.height / 400);
  const scale = screen.width / 640;
  near(screen.height, 400 * scale, 0.01, 'proportions');
  if (scale < 0.9 * fit) faults.push(`scale ${scale} fills less than 90 % of ${fit}`);
  if (scale > fit + device / 400) faults.push(`scale ${scale} larger than the room's ${fit}`);
  const sharp = Math.floor((Math.min(room.width / 640, room.height / 400) * dpr) + 0.5 / 400);
  if (sharp >= 1 && sharp / dpr >= 0.9 * fit) near(scale * dpr, sharp, 1e-3, 'sharp scale');
  else near(16 * scale * dpr, Math.round(16 * scale * dpr), 1e-3, 'rows on whole device pixels');
  near(screen.left - room.left, room.right - screen.right, 2 * device + 0.01, 'centred across');
  near(screen.top - room.top, room.bottom - screen.bottom, 2 * device + 0.01, 'centred down');
  near(screen.left * dpr, Math.round(screen.left * dpr), 0.01, 'left edge on a device pixel');
  // Within the rounding of a CSS layout (1/64 px).
  near(canvas.width, screen.width * dpr, 0.1, 'canvas pixels across');
  near(canvas.height, screen.height * dpr, 0.1, 'canvas pixels down');
  if (screen.bottom > room.bottom + device) faults.push(`row 25 cut: ${screen.bottom} > ${room.bottom}`);
  if (screen.left < room.left - device || screen.right > room.right + device)
    faults.push(`screen out of the room across: ${JSON.stringify(screen)}`);
  return faults;
}

// Until the screen fits the window that was just set, or the deadline passes.
async function waitForFit(page, viewport) {
  const until = Date.now() + DeadlineMs;
  for (;;) {
    const seen = await layout(page);
    const faults = seen.window.width === viewport.width ? fitFaults(seen) : ['window not yet resized'];
    if (faults.length === 0 || Date.now() > until) return faults;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  }
}
