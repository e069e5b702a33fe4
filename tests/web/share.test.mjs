// A result to send: the link the result screen gives, opened again, plays
// the same six entries to the same verdict; a link that does not decode
// gives a line and the title screen; the picture of the screen.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  assertNoErrors, BrowserName, DeadlineMs, Engine, expectedScreen, launchBrowser, openPage, readScreen, screenDifferences, serveSite,
  phoneBrowsers, waitForScreen, waitForText,
} from './support.mjs';

let site;
let browser;
const phones = phoneBrowsers(() => browser);

before(async () => {
  site = await serveSite();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await phones.close();
  site?.stop();
});

const ClosingLine = 'F2 per fare un nuovo test';

async function waitForResult(page) {
  await page.waitForFunction((text) => {
    const screen = window.cupidometron?.screen;
    if (screen === undefined) return false; // still loading
    for (let row = 1; row <= 25; ++row)
      if (screen.text(row).includes(text)) return true;
    return false;
  }, { timeout: DeadlineMs, polling: 'raf' }, ClosingLine);
}

async function expectTitle(page) {
  assert.deepEqual(await waitForScreen(page, expectedScreen('title')), [], 'the title screen');
}

// The link "Condividi" hands to the browser's share sheet.
async function sharedLink(page) {
  await page.evaluate(() => {
    window.sharedLinks = [];
    navigator.share = async (data) => { window.sharedLinks.push(data.url); };
  });
  await page.waitForSelector('#share:not([hidden])', { timeout: DeadlineMs });
  await page.click('#share-link');
  await page.waitForFunction(() => window.sharedLinks.length === 1, { timeout: DeadlineMs });
  return page.evaluate(() => window.sharedLinks[0]);
}

// Every key of a test as typed, with a refused entry before some of them.
const Test = [
  { type: "  Zoë D'Àngelo  ", entry: "  Zoë D'Àngelo  " },
  { type: '300', refused: true },
  { type: '35', entry: '35' },
  { type: '12', entry: '12' },
  { type: '' , refused: true },
  { type: 'Niccolò "Nico" Fè, <b>&amp;</b>', entry: 'Niccolò "Nico" Fè, <b>&amp;</b>' },
  { type: '40 anni', entry: '40 anni' },
  { type: '7', entry: '7' },
];

describe('a result to send', () => {
  it('gives a link that plays the same entries to the same verdict, then plays on', async () => {
    const { page } = await openPage(browser.browser, site.url);
    await expectTitle(page);
    await page.keyboard.press('F1');
    for (const step of Test) {
      await waitForText(page, 9, '? ');
      await page.keyboard.type(step.type);
      await page.keyboard.press('Enter');
    }
    await waitForResult(page);
    const result = await readScreen(page);
    const link = await sharedLink(page);
    assert.ok(link.startsWith(site.url), link);
    const fragment = new URL(link).hash;
    // Each entry comes back exactly, only the accepted ones; À is not in the
    // code page, so the field took it as "?", and the link carries that.
    const decoded = await page.evaluate(async (f) => (await import('./share.js')).fragmentEntries(f), fragment);
    const expected = Test.filter((s) => !s.refused).map((s) => s.entry.replace('À', '?'));
    assert.deepEqual(decoded, expected);

    const again = await openPage(browser.browser, link);
    await waitForResult(again.page);
    const differences = await waitForScreen(again.page, result);
    assert.deepEqual(differences, [], 'the replayed result screen differs');
    // What the link carried reached the page only as typed text.
    assert.equal(await again.page.$('b'), null);
    assert.equal(new URL(await again.page.url()).hash, '', 'the fragment is gone once played');
    // Then the program is the player's: F2 starts a new test.
    await again.page.keyboard.press('F2');
    assert.deepEqual(await waitForScreen(again.page, expectedScreen('his name')), []);
    await assertNoErrors(page);
    await assertNoErrors(again.page);
    await page.close();
    await again.page.close();
  });

  it('copies the link where the browser cannot share, and says so', async () => {
    const { page } = await openPage(browser.browser, site.url);
    await page.evaluate(() => {
      delete Navigator.prototype.share;
      window.copied = [];
      Object.defineProperty(navigator, 'clipboard', {
        value: {
          writeText: async (text) => {
            if (window.clipboardRefuses) throw new DOMException('refused', 'NotAllowedError');
            window.copied.push(text);
          },
        },
      });
    });
    // Typed ahead in one burst: fields open and end with no frame between.
    await page.keyboard.press('F1');
    await page.keyboard.type('A\r1\r1\rB\r2\r2\r');
    await page.waitForSelector('#share:not([hidden])', { timeout: DeadlineMs });
    await page.click('#share-link');
    await page.waitForFunction(() => window.copied.length === 1, { timeout: DeadlineMs });
    const said = await page.$eval('#share-said', (e) => e.textContent);
    assert.match(said, /copiato/);
    const fragment = new URL(await page.evaluate(() => window.copied[0])).hash;
    const decoded = await page.evaluate(async (f) => (await import('./share.js')).fragmentEntries(f), fragment);
    assert.deepEqual(decoded, ['A', '1', '1', 'B', '2', '2']);
    // No clipboard either: the link in a field, selected, to copy by hand.
    await page.evaluate(() => { window.clipboardRefuses = true; });
    await page.click('#share-link');
    const field = await page.waitForSelector('#share-address:not([hidden])', { timeout: DeadlineMs });
    assert.equal(await field.evaluate((e) => e.value), await page.evaluate(() => window.copied[0]));
    assert.ok(await field.evaluate((e) => document.activeElement === e && e.selectionEnd === e.value.length));
    assert.match(await page.$eval('#share-said', (e) => e.textContent), /Copia questo collegamento/);
    await page.close();
  });

  it('a link opened over a page already playing starts again from it', async () => {
    const { page } = await openPage(browser.browser, site.url);
    await expectTitle(page);
    await page.evaluate(() => { location.hash = '#v1.QQ.MQ.MQ.Qg.Mg.Mg'; });
    await waitForResult(page);
    assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation')[0].type), 'reload');
    await page.close();
  });

  it('offers nothing to send outside the result screen', async () => {
    const { page } = await openPage(browser.browser, site.url);
    await expectTitle(page);
    assert.equal(await page.$eval('#share', (e) => e.hidden), true, 'on the title');
    await page.keyboard.press('F1');
    for (const entry of ['A', '1', '1', 'B', '2', '2']) {
      await page.keyboard.type(entry);
      await page.keyboard.press('Enter');
    }
    await waitForResult(page);
    await page.waitForSelector('#share:not([hidden])', { timeout: DeadlineMs });
    await page.keyboard.press('F2');
    await waitForText(page, 9, '? ');
    assert.equal(await page.$eval('#share', (e) => e.hidden), true, 'in a new test');
    await page.close();
  });

  it('on a phone, sits beside the touch keys and covers none of them',
    { skip: !Engine.touch && `${BrowserName} here has no touch screen` }, async () => {
    for (const [width, height] of [[390, 844], [844, 390]]) {
      const phone = { width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
      const { page } = await openPage(await phones.browser(), `${site.url}#v1.QQ.MQ.MQ.Qg.Mg.Mg`, phone);
      await waitForResult(page);
      await page.waitForSelector('#share:not([hidden])', { timeout: DeadlineMs });
      const overlaps = await page.evaluate(() => {
        const boxes = (selector) => [...document.querySelectorAll(selector)].map((e) => e.getBoundingClientRect());
        const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        const keys = boxes('#touch-keys button[data-key]');
        return boxes('#share button').filter((s) => keys.some((k) => meet(s, k))).length;
      });
      assert.equal(overlaps, 0, `${width} x ${height}`);
      await page.tap('#touch-keys button[data-key="F2"]');
      assert.deepEqual(await waitForScreen(page, expectedScreen('his name')), [], `${width} x ${height}`);
      await page.close();
    }
  });

  it('a link that does not decode gives one Italian line and the title screen', async () => {
    const valid = '#v1.QQ.MQ.MQ.Qg.Mg.Mg'; // A 1 1 B 2 2
    const bytesOf = (text) => Buffer.from(text, 'latin1').toString('base64url');
    const broken = [
      '#v1.QQ.MQ.MQ.Qg.Mg', // five entries
      '#v2.QQ.MQ.MQ.Qg.Mg.Mg', // a version this page does not know
      '#v1.Q$.MQ.MQ.Qg.Mg.Mg', // not base64url
      `#v1.${bytesOf('\xff\xfe')}.MQ.MQ.Qg.Mg.Mg`, // not UTF-8
      `#v1.${bytesOf('A\rB')}.MQ.MQ.Qg.Mg.Mg`, // a key that edits, not one a field keeps
      `#v1.${Buffer.from('x'.repeat(256)).toString('base64url')}.MQ.MQ.Qg.Mg.Mg`, // longer than a field
      '#risultato',
    ];
    for (const fragment of broken) {
      const { page } = await openPage(browser.browser, site.url + fragment);
      await expectTitle(page);
      const notice = await page.waitForSelector('#share-notice:not([hidden])', { timeout: DeadlineMs });
      assert.match(await notice.evaluate((e) => e.textContent), /collegamento non contiene un risultato/, fragment);
      assert.deepEqual(screenDifferences(await readScreen(page), expectedScreen('title')), [], fragment);
      await assertNoErrors(page);
      await page.close();
    }
    // The line goes once the player starts a test.
    const bad = await openPage(browser.browser, `${site.url}#v1.oops`);
    await bad.page.waitForSelector('#share-notice:not([hidden])', { timeout: DeadlineMs });
    await bad.page.keyboard.press('F1');
    await bad.page.waitForSelector('#share-notice[hidden]', { timeout: DeadlineMs });
    await bad.page.close();
    // The same page takes a sound link.
    const { page } = await openPage(browser.browser, site.url + valid);
    await waitForResult(page);
    assert.equal(await page.$eval('#share-notice', (e) => e.hidden), true);
    await page.close();
  });

  it('a link whose entries the program refuses says so in one Italian line, and plays on from there', async () => {
    // A 1 13 B 2 2: a birth month of 13 is read again.
    const { page } = await openPage(browser.browser, `${site.url}#v1.QQ.MQ.MTM.Qg.Mg.Mg`);
    const notice = await page.waitForSelector('#share-notice:not([hidden])', { timeout: DeadlineMs });
    assert.match(await notice.evaluate((e) => e.textContent), /non accetta una delle voci/);
    // The player's next key takes it away, and goes to the field.
    await page.keyboard.type('7');
    await page.waitForSelector('#share-notice[hidden]', { timeout: DeadlineMs });
    await assertNoErrors(page);
    await page.close();
  });

  it('sits clear of the line under the screen at every window size', async () => {
    const { page } = await openPage(browser.browser, `${site.url}#v1.QQ.MQ.MQ.Qg.Mg.Mg`);
    await waitForResult(page);
    await page.waitForSelector('#share:not([hidden])', { timeout: DeadlineMs });
    for (const [width, height] of [[1024, 730], [1024, 768], [1280, 800], [1366, 768], [800, 600],
      [640, 480], [1920, 1080]]) {
      await page.setViewport({ width, height });
      const faults = await page.evaluate(() => {
        const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        const about = document.getElementById('about').getBoundingClientRect();
        const shown = (b) => b.left >= 0 && b.top >= 0 && b.right <= innerWidth && b.bottom <= innerHeight;
        return [...document.querySelectorAll('#share button')].map((e) => e.getBoundingClientRect())
          .flatMap((b) => [...(meet(b, about) ? ['over the line'] : []), ...(shown(b) ? [] : ['out of the window'])]);
      });
      assert.deepEqual(faults, [], `${width} x ${height}`);
    }
    await page.close();
  });

  it('saves the screen as a PNG in the PC colours', async () => {
    const { page } = await openPage(browser.browser, site.url + '#v1.QQ.MQ.MQ.Qg.Mg.Mg');
    await waitForResult(page);
    const screen = await readScreen(page);
    await page.evaluate(() => {
      window.saved = null;
      HTMLAnchorElement.prototype.click = function () { window.saved = { href: this.href, name: this.download }; };
    });
    await page.waitForSelector('#share:not([hidden])', { timeout: DeadlineMs });
    await page.click('#save-image');
    await page.waitForFunction(() => window.saved !== null, { timeout: DeadlineMs });
    const picture = await page.evaluate(async () => {
      const blob = await (await fetch(window.saved.href)).blob();
      const image = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const hex = (x, y) => {
        const [r, g, b] = context.getImageData(x, y, 1, 1).data;
        return `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
      };
      // Each cell's top left pixel, which no glyph of the screen's inks.
      const corners = [];
      for (let row = 0; row < 25; ++row)
        for (let column = 0; column < 80; ++column)
          corners.push(hex(column * image.width / 80, row * image.height / 25));
      return { type: blob.type, name: window.saved.name, width: image.width, height: image.height, corners };
    });
    assert.equal(picture.type, 'image/png');
    assert.equal(picture.name, 'cupidometron.png');
    assert.equal(picture.width * 25 * 16, picture.height * 80 * 8, '80 x 25 cells of 8 x 16');
    let mismatched = 0;
    const backgrounds = screen.background.flat();
    const glyphs = screen.glyphs.flatMap((row) => [...row]);
    picture.corners.forEach((colour, i) => {
      const expected = glyphs[i] === '\u2588' ? screen.foreground.flat()[i] : backgrounds[i];
      if (colour !== expected.toLowerCase()) ++mismatched;
    });
    assert.equal(mismatched, 0, 'cells whose colour differs from the screen');
    await page.close();
  });
});
