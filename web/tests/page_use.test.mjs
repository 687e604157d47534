// The page as visitors meet it, in headless Chromium: a failed load says what failed and what
// to do; the keyboard alone reaches everything, the picture shows whether it has the keys,
// and the browser's own keys stay the browser's; the page says what it is and where its
// screen ends; a bad ?fps= is said on the page; a long visit's keys do not grow the heap;
// the program's keys are disabled once it has ended.
//   VIEWER_SITE  the folder the web build wrote
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { serveFolder } from './static_server.mjs';
import { launchBrowser, openPage, state, until } from './page_support.mjs';

const site = process.env.VIEWER_SITE;
assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'VIEWER_SITE must name the web build');

let server;
let chromium;
const problems = [];

before(async () => {
  server = await serveFolder(site);
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

const status = (page) => page.evaluate(() => ({
  text: document.getElementById('status').textContent,
  started: document.documentElement.dataset.page ?? null,
}));

test('a failed load says what failed and how to mend it, within a few seconds', async (t) => {
  const cases = [
    { what: 'viewer.wasm missing', missing: ['viewer.wasm'], says: /viewer\.wasm did not load \(404/ },
    { what: 'viewer.js missing', missing: ['viewer.js'], says: /viewer\.js did not load/ },
    // As in a browser that cannot run page.js: the fallback in the page itself speaks.
    { what: 'page.js not run', missing: ['page.js'], says: /script did not start.*too old/ },
    { what: 'opened from disk', file: true, says: /opened from disk/ },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const broken = c.file ? null : await serveFolder(site, { missing: c.missing });
      const page = await openPage(chromium.browser, c.file
        ? pathToFileURL(path.join(site, 'index.html')).href : `${broken.url}index.html`);
      try {
        const started = Date.now();
        const now = await until(page, (s) => s.text !== 'loading', 'a message', status);
        assert.ok(Date.now() - started < 6000, `${Date.now() - started} ms`);
        assert.match(now.text, /^failed: /);
        assert.match(now.text, c.says);
        assert.match(now.text, /serve the folder over http: scripts\/run-web\.sh/);
      } finally {
        await page.close();
        await broken?.close();
      }
    });
  }
});

test('the keyboard alone: Tab leaves the picture, which shows whether it has the keys', async (t) => {
  const page = await openPage(chromium.browser, `${server.url}index.html`, problems);
  await until(page, (s) => s.frames >= 1, 'the first frame');
  const look = () => page.evaluate(() => ({
    focused: document.activeElement.id || document.activeElement.dataset.code || '',
    outline: getComputedStyle(document.getElementById('screen')).outlineStyle,
    hint: getComputedStyle(document.getElementById('hint')).display,
    keysTaken: viewerPage.keysTaken,
  }));

  await t.test('the picture has the focus at first, and shows it', async () => {
    assert.deepEqual(await look(), { focused: 'screen', outline: 'solid', hint: 'none', keysTaken: 0 });
  });

  await t.test('Tab and Shift+Tab move the focus as on any page', async () => {
    await page.keyboard.press('Tab');
    assert.deepEqual(await look(), { focused: 'ArrowLeft', outline: 'none', hint: 'block', keysTaken: 0 });
    await page.keyboard.press('Tab');
    assert.equal((await look()).focused, 'ArrowUp');
    // Enter on a focused button is that key for the program.
    await page.keyboard.press('Enter');
    await until(page, (s) => s.keysTaken === 1, 'the button\'s key');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.deepEqual(await look(), { focused: 'screen', outline: 'solid', hint: 'none', keysTaken: 1 });
  });

  await t.test('only the keys the program acts on are kept from the browser', async () => {
    const kept = await page.evaluate(() => {
      const cases = [
        ['Tab', {}], ['Tab', { shiftKey: true }], ['F5', {}], ['KeyR', { ctrlKey: true }],
        ['F11', {}], ['KeyL', { ctrlKey: true }], ['KeyF', { ctrlKey: true }],
        ['ArrowLeft', { altKey: true }], ['Equal', { ctrlKey: true }], ['Minus', { ctrlKey: true }],
        ['Digit0', { ctrlKey: true }], ['ArrowRight', {}], ['Space', {}], ['KeyA', {}],
      ];
      const screen = document.getElementById('screen');
      return cases.map(([code, mods]) => {
        const event = new KeyboardEvent('keydown', { code, cancelable: true, bubbles: true, ...mods });
        screen.dispatchEvent(event);
        return `${code}${mods.shiftKey ? '+Shift' : ''}${mods.ctrlKey ? '+Ctrl' : ''}` +
          `${mods.altKey ? '+Alt' : ''}: ${event.defaultPrevented ? 'program' : 'browser'}`;
      });
    });
    assert.deepEqual(kept, [
      'Tab: browser', 'Tab+Shift: browser', 'F5: browser', 'KeyR+Ctrl: browser', 'F11: browser',
      'KeyL+Ctrl: browser', 'KeyF+Ctrl: browser', 'ArrowLeft+Alt: browser', 'Equal+Ctrl: browser',
      'Minus+Ctrl: browser', 'Digit0+Ctrl: browser', 'ArrowRight: program', 'Space: program',
      'KeyA: program']);
    assert.equal((await look()).keysTaken, 4);
  });
  await page.close();
});

test('the page says what it is, what the keys do, and where the screen ends', async () => {
  const page = await openPage(chromium.browser, `${server.url}index.html`, problems);
  await until(page, (s) => s.frames >= 1, 'the first frame');
  const seen = await page.evaluate(() => {
    const p = viewerPage.placement;
    const context = document.getElementById('screen').getContext('2d');
    const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
    const heading = document.querySelector('h1');
    return {
      heading: heading.textContent,
      headingLines: Math.round(heading.getBoundingClientRect().height /
                               parseFloat(getComputedStyle(heading).lineHeight)),
      legend: document.getElementById('legend').textContent.replace(/\s+/g, ' '),
      aspect: p.w / p.h,
      // Just outside the picture on each side, and just inside (colour 0, the corner).
      outside: [at(p.x - 1, p.y + p.h / 2), at(p.x + p.w, p.y + p.h / 2),
        at(p.x + p.w / 2, p.y - 1), at(p.x + p.w / 2, p.y + p.h)],
      inside: at(p.x, p.y),
      page: getComputedStyle(document.body).backgroundColor,
    };
  });
  assert.match(seen.heading, /polygon model/);
  assert.equal(seen.headingLines, 1);
  for (const words of [/Arrow keys turn/, /any other key stops/, /Esc ends/, /Alt\+Enter/,
    /Ctrl\+F5/, /Tab/]) {
    assert.match(seen.legend, words);
  }
  assert.ok(Math.abs(seen.aspect - 4 / 3) < 0.01, `aspect ${seen.aspect}`);
  assert.equal(seen.page, 'rgb(0, 0, 0)');
  assert.deepEqual(seen.inside, [0, 0, 0]);
  for (const edge of seen.outside) assert.ok(Math.min(...edge) >= 64, `edge ${edge}`);
  await page.close();
});

test('?fps= is said on the page, a bad value as such', async (t) => {
  const cases = [
    ['?fps=1', 'running at 1 frame a second', ''],
    ['?fps=60', 'running at 60 frames a second', ''],
    ['?fps=0', 'running unpaced', ''],
    ['?fps=abc', 'running at 30 frames a second', '?fps=abc is not a whole number from 0 to 1000'],
    ['?fps=-5', 'running at 30 frames a second', '?fps=-5 is not a whole number'],
    ['?fps=100000', 'running at 30 frames a second', '?fps=100000 is not a whole number'],
    ['?fps=', 'running at 30 frames a second', '?fps= is not a whole number'],
  ];
  for (const [query, running, setting] of cases) {
    await t.test(query, async () => {
      const page = await openPage(chromium.browser, `${server.url}index.html${query}`, problems);
      const now = await until(page, (s) => s.frames >= 1, 'the first frame');
      assert.equal(now.status, running);
      if (setting) {
        assert.ok(now.setting.startsWith(setting), now.setting);
      } else {
        assert.equal(now.setting, '');
      }
      await page.close();
    });
  }
});

test('a long visit\'s keys leave the heap as it was', async () => {
  const page = await openPage(chromium.browser, `${server.url}index.html`, problems);
  await until(page, (s) => s.frames >= 1, 'the first frame');
  const session = await page.createCDPSession();
  const heap = async () => {
    await session.send('HeapProfiler.collectGarbage');
    return (await session.send('Runtime.getHeapUsage')).usedSize;
  };
  const press = (count) => page.evaluate((n) => {
    const screen = document.getElementById('screen');
    for (let i = 0; i < n; ++i) {
      screen.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', cancelable: true }));
    }
    return viewerPage.keysTaken;
  }, count);
  await press(2000);  // the page's own first allocations, out of the way
  const start = await heap();
  const taken = await press(20000);
  const grown = (await heap()) - start;
  console.log(`heap after 20,000 more keys: ${grown} bytes more`);
  assert.equal(taken, 22000);
  // Keeping every key grew it by some 30 bytes a key: 600 kB here.
  assert.ok(grown < 60000, `${grown} bytes`);
  await page.close();
});

test('the program\'s keys are disabled after the end, and big enough for a finger', async () => {
  const page = await openPage(chromium.browser, `${server.url}index.html`, problems);
  await page.emulate({ viewport: { width: 390, height: 700, hasTouch: true, isMobile: true },
    userAgent: await chromium.browser.userAgent() });
  await until(page, (s) => s.frames >= 1, 'the first frame');
  // The buttons shown: "built-in model" is hidden while the built-in model runs.
  const buttons = () => page.evaluate(() => [...document.querySelectorAll('button')]
    .filter((b) => !b.hidden).map((b) => ({
    name: b.dataset.code ?? b.id, disabled: b.disabled,
    height: b.getBoundingClientRect().height, width: b.getBoundingClientRect().width,
  })));
  for (const b of await buttons()) {
    assert.ok(b.height >= 44 && b.width >= 44, JSON.stringify(b));
    assert.equal(b.disabled, false, b.name);
  }
  await page.focus('#screen');
  await page.keyboard.press('Escape');
  await until(page, (s) => s.exitCode === 0, 'the end');
  const after = Object.fromEntries((await buttons()).map((b) => [b.name, b.disabled]));
  assert.deepEqual(after, { ArrowLeft: true, ArrowUp: true, ArrowDown: true, ArrowRight: true,
    Space: true, Escape: true, fullscreen: false, screenshot: false, again: false,
    'open-model': false, 'download-session': false, 'share-session': false });
  await page.close();
});

test('nothing went wrong on the pages that loaded', () => {
  assert.deepEqual(problems, []);
});
