// The keys as the program's from the page's first moment: typed while the
// page still loads, F1 before the program is there, F5 and Ctrl+R wherever
// the focus is, an Esc and a letter as separate key events however close,
// and the keys the page hands over itself the same with the focus on its
// input or elsewhere.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  assertNoErrors, DeadlineMs, expectedScreen, frontServer, launchBrowser, newPage, openPage,
  pressKey, readScreen, serveSite, waitForProgram, waitForScreen, waitForText,
} from './support.mjs';

let site;
let browser;

before(async () => {
  site = await serveSite();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  site?.stop();
});

async function expectScreen(page, name) {
  const differences = await waitForScreen(page, expectedScreen(name));
  assert.deepEqual(differences, [], `the page's "${name}" screen differs from the native one`);
}

// A page whose requests for `delayed` (file names) are held until release():
// the page is slow to load exactly there. A browser of its own, and an
// origin of its own, so that no service worker serves the page past the hold.
async function openSlowPage(delayed) {
  // Whether the browser was left to act on F1 (a headless browser opens no
  // help, so the page's refusal is read from the events themselves).
  const front = await frontServer(site.url, { held: delayed, inject: `
    window.functionKeyDefaults = [];
    for (const type of ['keydown', 'keyup']) {
      window.addEventListener(type, (event) => {
        if (event.key === 'F1') window.functionKeyDefaults.push(type + ' ' + event.defaultPrevented);
      });
    }` });
  const context = await browser.newContext();
  const page = await newPage(context.browser);
  await page.setViewport({ width: 1280, height: 900 });
  const loaded = page.goto(front.url);
  loaded.catch(() => {}); // seen by release(), unless the test failed before it
  const release = async () => {
    front.release();
    await loaded;
    await waitForProgram(page);
  };
  const close = async () => {
    await context.close();
    await front.stop();
  };
  return { page, front, context, release, close };
}

// Once the page's first script has run, and nothing later.
async function firstScriptRan(page, readyWhen) {
  await page.waitForFunction(readyWhen, { timeout: DeadlineMs, polling: 1 });
  assert.ok(await page.evaluate(() => window.cupidometron === undefined), 'the program is there');
}

describe('keys typed while the page loads', () => {
  const Cases = [
    ['before the screen and the program arrive', ['page.js', 'screen.js', 'glyphs.js',
      'cupidometron.wasm', 'cupidometron.js'], () => window.cupidometronKeys !== undefined],
    ['with the screen there, before the program', ['cupidometron.wasm'],
      () => document.getElementById('screen').style.transform !== ''],
  ];
  for (const [when, delayed, readyWhen] of Cases) {
    it(`are kept, in order, ${when}, and F1 stays in the page`, async () => {
      const { page, front, context, release, close } = await openSlowPage(delayed);
      await firstScriptRan(page, readyWhen);
      const pagesBefore = (await context.browser.pages()).length;
      // F1 starts a test; the name is typed into its first field.
      await page.keyboard.press('F1');
      await page.keyboard.type('ROMEX');
      await page.keyboard.press('Backspace');
      await page.keyboard.type('O');
      await release();
      await waitForText(page, 9, '? ROMEO');
      assert.equal((await context.browser.pages()).length, pagesBefore, 'a tab opened');
      assert.deepEqual(await page.evaluate(() => window.functionKeyDefaults),
        ['keydown true', 'keyup true'], 'the browser may act on F1');
      assert.equal(await page.url(), front.url);
      await assertNoErrors(page);
      await close();
    });
  }
});

describe('keys a browser would take for itself', () => {
  // Whether the page is still the one loaded (a reload would lose the mark).
  const mark = (page) => page.evaluate(() => { window.notReloaded = true; });
  const marked = (page) => page.evaluate(() => window.notReloaded === true);
  const focus = (page, onTerminal) => page.evaluate((on) => {
    if (on) document.getElementById('keyboard').focus(); else document.activeElement?.blur();
  }, onTerminal);
  const press = async (page, key) => {
    if (key === 'Control+r') {
      await page.keyboard.down('Control');
      await page.keyboard.press('r');
      await page.keyboard.up('Control');
    } else {
      await page.keyboard.press(key);
    }
  };

  it('F5 and Ctrl+R go to the program wherever the focus is, on a screen and in a field', async () => {
    for (const key of ['F5', 'Control+r']) {
      const fields = [];
      for (const onTerminal of [true, false]) {
        const where = `${key}, focus ${onTerminal ? 'on' : 'off'} the screen's input`;
        const { page } = await openPage(browser.browser, site.url);
        await expectScreen(page, 'title');
        await mark(page);
        await focus(page, onTerminal);
        await press(page, key);
        // The title still takes F1, on the same page (the key itself waits
        // in the keyboard's queue, as typed ahead, for the field).
        await page.keyboard.press('F1');
        await waitForText(page, 7, 'nome di LUI');
        assert.ok(await marked(page), `${where}: the page reloaded on the title`);
        await page.keyboard.type('AB');
        await waitForText(page, 9, 'AB');
        await focus(page, onTerminal);
        await press(page, key);
        await page.keyboard.type('C');
        await waitForText(page, 9, 'C');
        assert.ok(await marked(page), `${where}: the page reloaded in a field`);
        fields.push((await readScreen(page)).glyphs[8]);
        await assertNoErrors(page);
        await page.close();
      }
      assert.equal(fields[1], fields[0], `${key}: the field differs with the focus off the screen's input`);
    }
  });
});

describe('Esc and a letter', () => {
  it('give Esc and then the letter as separate key events, however close', async () => {
    const { page } = await openPage(browser.browser, site.url);
    await page.keyboard.press('F1');
    await expectScreen(page, 'his name');
    await page.keyboard.type('ROMEO');
    await waitForText(page, 9, '? ROMEO');
    // One after the other with no pause: well within the wait a terminal's
    // lone Esc byte gets, so as bytes they would read as Alt+A.
    await page.keyboard.press('Escape');
    await page.keyboard.type('A');
    await waitForText(page, 9, '? A');
    const row = (await readScreen(page)).glyphs[8];
    assert.ok(!row.includes('ROMEO'), `the field was not erased: ${row}`);
    await assertNoErrors(page);
    await page.close();
  });
});

describe('text that comes without a key of its own', () => {
  it('types what an input method or a phone composes, and a paste, into the field', async () => {
    const { page } = await openPage(browser.browser, site.url);
    await page.keyboard.press('F1');
    await expectScreen(page, 'his name');
    // The field has the page's input focused; an input method's text comes
    // as an input event, with no key.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keyboard');
    await page.keyboard.sendCharacter('è');
    await waitForText(page, 9, '? è');
    // A composition that ends (a dead key and its letter) types its text
    // once, whether its last input event comes before its end (chromium,
    // firefox) or after it (webkit).
    await page.evaluate(() => {
      const input = document.getElementById('keyboard');
      for (const [letter, inputAfterEnd] of [['ù', false], ['ì', true]]) {
        input.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
        input.value = letter;
        if (!inputAfterEnd)
          input.dispatchEvent(new InputEvent('input', { data: letter, inputType: 'insertCompositionText', isComposing: true }));
        input.dispatchEvent(new CompositionEvent('compositionend', { data: letter }));
        if (inputAfterEnd) input.dispatchEvent(new InputEvent('input', { data: letter, inputType: 'insertText' }));
      }
    });
    await waitForText(page, 9, '? èùì');
    // A paste, as the browser puts it into the input, is text: F2's
    // sequence in it ends nothing.
    await page.evaluate(() => {
      const input = document.getElementById('keyboard');
      input.value = 'RO\x1bOQMEO';
      input.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste' }));
    });
    await waitForText(page, 9, 'MEO');
    assert.match((await readScreen(page)).glyphs[8], /^\? èùìROOQMEO /, 'the paste as its text');
    await assertNoErrors(page);
    await page.close();
  });
});

describe('keys the page hands over itself', () => {
  // Each key, then a letter: the field shows what the key did (a cell of its
  // own for a key without a character code, the last one erased, the field
  // cleared) or that it did nothing.
  const Keys = [
    'Backspace', 'ArrowLeft', 'Shift+ArrowLeft', 'Alt+ArrowLeft', 'ArrowRight', 'ArrowUp',
    'Shift+ArrowDown', 'Home', 'End', 'Insert', 'Delete', 'PageUp', 'PageDown',
    'Alt+Enter', 'Alt+Backspace', 'Shift+Backspace',
  ];
  const Letters = 'ABCDEFGHIJKLMNOP';
  const press = async (page, combination) => {
    const keys = combination.split('+');
    const key = keys.pop();
    for (const modifier of keys) await page.keyboard.down(modifier);
    await pressKey(page, key);
    for (const modifier of keys.reverse()) await page.keyboard.up(modifier);
  };

  it('edit a field as the same keys sent by a terminal do, wherever the focus is', async () => {
    const rows = [];
    for (const onTerminal of [true, false]) {
      const { page } = await openPage(browser.browser, site.url);
      await page.keyboard.press('F1');
      await expectScreen(page, 'his name');
      await page.keyboard.type('X');
      // The page refocuses the field after each key it hands over itself.
      const focus = () => page.evaluate((on) => {
        if (on) document.getElementById('keyboard').focus(); else document.activeElement?.blur();
      }, onTerminal);
      for (const [i, key] of Keys.entries()) {
        await focus();
        await press(page, key);
        await page.keyboard.type(Letters[i]);
      }
      await waitForText(page, 9, Letters[Keys.length - 1]);
      const edited = (await readScreen(page)).glyphs[8];
      await focus();
      await page.keyboard.press('Escape');
      await page.keyboard.type('Z');
      await waitForText(page, 9, '? Z ');
      rows.push(edited);
      await assertNoErrors(page);
      await page.close();
    }
    assert.match(rows[0], /^\? C D E F G H I J K L M N P \s*$/, 'the keys as a terminal sends them');
    assert.equal(rows[1], rows[0], 'the keys differ with the focus off the screen\'s input');
  });
});

