// The browser edition in Debian's chromium: the page's screens against the
// native program's, cell by cell, with real key presses; the keys the
// browser must leave alone; touch; resizing; the end and the restart.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  DeadlineMs, exitStatus, expectedRun, expectedScreen, launchBrowser, openPage, readScreen,
  screenText, serveSite, waitForProgram, waitForScreen, waitForText,
} from './support.mjs';

const screenshots = process.env.WEB_SCREENSHOTS;
let site;
let chromium;

before(async () => {
  site = await serveSite();
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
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

function assertNoErrors(errors) {
  assert.deepEqual(errors, [], 'errors on the browser console');
}

// The step a native run took, with real key presses where it pressed keys.
async function replay(page, step) {
  if ('type' in step) await page.keyboard.type(step.type);
  else if ('press' in step) await page.keyboard.press(step.press);
  else if ('screen' in step) await expectScreen(page, step.screen);
  else if ('end' in step) assert.equal(await exitStatus(page), step.end);
}

describe('the page against the native program', () => {
  it('shows the title screen cell by cell: glyph, foreground and background', async () => {
    const { page, errors } = await openPage(chromium.browser, site.url);
    await expectScreen(page, 'title');
    await screenshot(page, 'web-title');
    // The tab names the program, with its icon.
    assert.equal(await page.title(), 'Cupidometron');
    const icon = await page.$eval('link[rel="icon"]', (link) => link.href);
    assert.equal((await fetch(icon)).status, 200);
    assertNoErrors(errors);
    await page.close();
  });

  it('gives the native screens for the same key presses, test after test, to the end', async () => {
    const { page, errors } = await openPage(chromium.browser, site.url);
    for (const step of expectedRun().steps) {
      await replay(page, step);
      if (step.screen === 'his number') await screenshot(page, 'web-entry');
      if (step.screen === 'first result') await screenshot(page, 'web-result');
    }
    // The end: what the terminal shows, and an offer to start again.
    const notice = await page.waitForSelector('#ended:not([hidden])');
    assert.match(await notice.evaluate((e) => e.textContent), /terminato[\s\S]*Ricomincia/);
    // It starts the program again in the same page, not a new one.
    await page.evaluate(() => {
      window.notReloaded = true;
      window.firstRun = window.cupidometron;
    });
    await page.click('#again');
    await page.waitForFunction(() => window.cupidometron !== window.firstRun);
    await expectScreen(page, 'title');
    assert.ok(await page.evaluate(() => window.notReloaded === true), 'the page reloaded');
    assert.ok(await page.$('#ended[hidden]'), 'the end notice is still shown');
    assertNoErrors(errors);
    await page.close();
  });
});

describe('keys', () => {
  it('F1 opens no help page or tab, and the page stays where it is', async () => {
    const { page, errors } = await openPage(chromium.browser, site.url);
    const pagesBefore = (await chromium.browser.pages()).length;
    const url = page.url();
    await page.keyboard.press('F1');
    await expectScreen(page, 'his name');
    assert.equal((await chromium.browser.pages()).length, pagesBefore);
    assert.equal(page.url(), url);
    assert.equal(await page.evaluate(() => window.scrollX + window.scrollY), 0);
    assertNoErrors(errors);
    await page.close();
  });

  it('takes F1 and F2 under every modifier, even with the focus elsewhere', async () => {
    for (const key of ['F1', 'F2']) {
      for (const modifier of [null, 'Shift', 'Control', 'Alt']) {
        for (const focused of [true, false]) {
          const { page, errors } = await openPage(chromium.browser, site.url);
          await expectScreen(page, 'title');
          // Either xterm.js itself sends the key, or the page does for it.
          await page.evaluate((f) => {
            if (f) window.cupidometron.terminal.focus(); else document.activeElement.blur();
          }, focused);
          if (modifier) await page.keyboard.down(modifier);
          await page.keyboard.press(key);
          if (modifier) await page.keyboard.up(modifier);
          // F1 starts a test; F2 ends the program.
          if (key === 'F1') await expectScreen(page, 'his name');
          else assert.equal(await exitStatus(page), 0);
          assertNoErrors(errors);
          await page.close();
        }
      }
    }
  });

  it('F2 during the bar ends the program at once', async () => {
    const { page, errors } = await openPage(chromium.browser, site.url);
    await page.evaluate(() => {
      // Whether the verdict, which follows the bar, was ever shown.
      const { terminal } = window.cupidometron;
      window.verdictShown = false;
      terminal.onWriteParsed(() => {
        const line = terminal.buffer.active.getLine(17)?.translateToString() ?? '';
        if (line.includes('Giudizio')) window.verdictShown = true;
      });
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
    assertNoErrors(errors);
    await page.close();
  });
});

describe('the page', () => {
  it('takes a whole test through the on-screen keys on a phone', async () => {
    const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    const { page, errors } = await openPage(chromium.browser, site.url, phone);
    const keys = await page.waitForSelector('#touch-keys:not([hidden])');
    assert.ok(await keys.isIntersectingViewport());
    const tap = (key) => page.tap(`#touch-keys button[data-key="${key}"]`);
    await expectScreen(page, 'title');
    await tap('F1');
    await expectScreen(page, 'his name');
    // The field has the focus: the phone's own keyboard opens for it.
    const textareaFocused = () => page.evaluate(
      () => document.activeElement === window.cupidometron.terminal.textarea);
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
    assertNoErrors(errors);
    await page.close();
  });

  it('keeps all 80 x 25 cells in the window, centred, at whole scales where they fit', async () => {
    const { page, errors } = await openPage(chromium.browser, site.url);
    await expectScreen(page, 'title');
    for (const [width, height] of [[1920, 1080], [1280, 800], [800, 600], [640, 400],
      [500, 300], [1000, 420], [300, 700]]) {
      await page.setViewport({ width, height });
      // Whole pixels of the font where the window has room; below that, what fits.
      const fit = Math.min(width / 640, height / 400);
      const scale = fit >= 1 ? Math.floor(fit) : fit;
      const box = await page.waitForFunction((expectedWidth) => {
        const rect = document.querySelector('.xterm-screen').getBoundingClientRect();
        return Math.abs(rect.width - expectedWidth) < 0.5 && rect.toJSON();
      }, { timeout: DeadlineMs, polling: 'raf' }, 640 * scale).then((handle) => handle.jsonValue());
      const where = `${width} x ${height}: ${JSON.stringify(box)}`;
      assert.ok(Math.abs(box.height - 400 * scale) < 0.5, where);
      assert.ok(box.left >= -0.5 && box.top >= -0.5, where);
      assert.ok(box.right <= width + 0.5 && box.bottom <= height + 0.5, where);
      assert.ok(Math.abs(box.left - (width - box.right)) < 1, `centred across: ${where}`);
      assert.ok(Math.abs(box.top - (height - box.bottom)) < 1, `centred down: ${where}`);
    }
    const rows = await page.evaluate(() => document.querySelectorAll('.xterm-rows > div').length);
    assert.equal(rows, 25);
    assert.equal(screenText(await readScreen(page)).split('\n').length, 25);
    assertNoErrors(errors);
    await page.close();
  });
});
