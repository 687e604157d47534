// The page in a real browser (Debian's chromium, headless, driven through the DevTools
// protocol): it loads without a console error, its canvas shows the native headless frames
// through the palette (each 6-bit level v as round(v x 255 / 63)), keys reach the program by
// position, Esc and a break end it as the page then says, and "run again" starts over.
//   VIEWER_NATIVE  the native viewer      VIEWER_SITE  the folder the web build wrote
//   VIEWER_PAGE_PICTURE  if set, a PNG of the page is written there (the README's picture)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decode as decodePng } from 'fast-png';
import { parseGIF } from 'gifuct-js';
import { serveFolder } from './static_server.mjs';
import { launchBrowser, openPage as open, state, until } from './page_support.mjs';

const native = process.env.VIEWER_NATIVE;
const site = process.env.VIEWER_SITE;
assert.ok(native && fs.existsSync(native), 'VIEWER_NATIVE must name the native viewer');
assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'VIEWER_SITE must name the web build');

// The frame a headless run of the native viewer shows last, as RGBA through its palette,
// and the whole DAC of its first frame (the animation's colours; a PNG holds the palette
// only up to the highest index it shows).
function nativeLastFrame(keys, passes, extra = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-page-'));
  try {
    const args = ['--headless', '--passes', String(passes), '--frames', 'frames',
      '--gif', 'run.gif', ...extra];
    if (keys) args.push('--keys', keys);
    const result = spawnSync(native, args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
    assert.equal(result.status, 0, `native run: ${result.stderr}`);
    const last = fs.readdirSync(path.join(dir, 'frames')).sort().at(-1);
    const png = decodePng(fs.readFileSync(path.join(dir, 'frames', last)));
    const rgba = new Uint8Array(320 * 200 * 4);
    png.data.forEach((index, i) => {
      rgba.set([...png.palette[index].slice(0, 3), 255], 4 * i);
    });
    const gif = parseGIF(new Uint8Array(fs.readFileSync(path.join(dir, 'run.gif'))).buffer);
    const dac = gif.gct.flatMap((colour) => Array.from(colour));
    return { rgba, indices: Buffer.from(png.data), dac, file: last };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function differingPixels(a, b) {
  let count = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) {
      ++count;
    }
  }
  return count;
}

const KEY_NAMES = { ArrowRight: 'Right', ArrowLeft: 'Left', ArrowUp: 'Up', ArrowDown: 'Down',
  Space: 'Space', Escape: 'Esc' };

// The page's record of the keys it took, as a key script of the headless viewer.
function keyScript(keys) {
  return keys.map(({ pass, code }) => `${pass}:${KEY_NAMES[code]}`).join(' ');
}

let server;
let chromium;
const problems = [];  // console errors, page errors and failed requests, of every page

before(async () => {
  server = await serveFolder(site);
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

const openPage = (query = '') => open(chromium.browser, `${server.url}index.html${query}`, problems);

const picture = async (page) => new Uint8Array(await page.evaluate(() => viewerPage.picture()));
const keysDisabled = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#touch button')].map((button) => button.disabled));

test('the page runs the program as the headless viewer does', async (t) => {
  const page = await openPage();
  const first = nativeLastFrame('', 1);

  await t.test('the first frame on the canvas is the headless first frame', async () => {
    const now = await until(page, (s) => s.frames >= 1, 'the first frame');
    const timing = await page.evaluate(() => performance.getEntriesByType('navigation')[0].toJSON());
    console.log(`first frame on the canvas ${now.firstFrameAt.toFixed(1)} ms after navigation ` +
      `start (response end ${timing.responseEnd.toFixed(1)} ms, load ${timing.loadEventEnd.toFixed(1)} ms)`);
    assert.deepEqual(now.keys, []);
    assert.equal(differingPixels(await picture(page), first.rgba), 0);
    const hardware = await page.evaluate(() => viewerPage.hardware());
    assert.ok(Buffer.from(hardware.video).equals(first.indices), 'video memory');
    assert.deepEqual(hardware.dac.map((v) => Math.round(v * 255 / 63)), first.dac, 'the DAC');
  });

  await t.test('Right, then Space ten frames later, gives the headless picture', async () => {
    await page.focus('#screen');
    const before = await state(page);
    await page.keyboard.press('ArrowRight');
    await until(page, (s) => s.frames >= before.frames + 10, 'ten frames of turning');
    const turning = await picture(page);
    await page.keyboard.press('Space');
    const stopped = await until(page, (s) => s.keys.length === 2 &&
      s.frames >= before.frames + 14, 'frames after Space');
    assert.deepEqual(stopped.keys.map((k) => k.code), ['ArrowRight', 'Space']);
    assert.ok(stopped.keys[1].pass - stopped.keys[0].pass >= 10, JSON.stringify(stopped.keys));
    const now = await picture(page);
    const expected = nativeLastFrame(keyScript(stopped.keys), stopped.keys[1].pass + 2);
    assert.equal(differingPixels(now, expected.rgba), 0, `against ${expected.file}`);
    assert.ok(differingPixels(turning, first.rgba) > 0, 'the model turned');
    if (process.env.VIEWER_PAGE_PICTURE) {
      await page.screenshot({ path: process.env.VIEWER_PAGE_PICTURE });
    }
  });

  await t.test('Ctrl+F5 saves the frame as viewer-0001.png, 320 x 200, and does not reload', async () => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-downloads-'));
    try {
      const session = await page.createCDPSession();
      await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.focus('#screen');
      const shown = await picture(page);
      await page.keyboard.down('Control');
      await page.keyboard.press('F5');
      await page.keyboard.up('Control');
      const file = path.join(downloads, 'viewer-0001.png');
      const limit = Date.now() + 10000;
      while (!fs.existsSync(file)) {
        assert.ok(Date.now() < limit, `no ${file}: ${fs.readdirSync(downloads)}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await new Promise((resolve) => setTimeout(resolve, 100));  // the download completes
      const png = decodePng(fs.readFileSync(file));
      assert.deepEqual([png.width, png.height], [320, 200]);
      const rgba = new Uint8Array(320 * 200 * 4);
      for (let i = 0; i < 320 * 200; ++i) {
        const pixel = Array.from(png.data.subarray(i * png.channels, i * png.channels + 3));
        rgba.set([...pixel, 255], 4 * i);
      }
      assert.equal(differingPixels(rgba, shown), 0, 'the frame on the screen');
      // The notice is over the picture, not in it.
      assert.equal(await page.$eval('#notice', (e) => e.textContent), 'saved viewer-0001.png');
      assert.equal(differingPixels(await picture(page), shown), 0, 'the picture unchanged');
      const now = await state(page);
      // A reload would have started a new page with no keys taken.
      assert.deepEqual(now.keys.map((k) => k.code), ['ArrowRight', 'Space'], 'not reloaded');
    } finally {
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  });

  await t.test('an on-screen button feeds the same buffer', async () => {
    const before = await state(page);
    await page.click('#touch button[data-code="ArrowLeft"]');
    const now = await until(page, (s) => s.keys.length === before.keys.length + 1, 'the key');
    assert.equal(now.keys.at(-1).code, 'ArrowLeft');
  });

  await t.test('Esc ends the program, and the page says so', async () => {
    await page.focus('#screen');
    await page.keyboard.press('Escape');
    const now = await until(page, (s) => s.exitCode !== null, 'the end');
    assert.equal(now.exitCode, 0);
    assert.equal(now.status, 'ended (exit code 0)');
    assert.equal(now.console, '');
    assert.deepEqual(await keysDisabled(page), Array(6).fill(true), 'the keys after the end');
  });

  await t.test('run again starts over from the first frame', async () => {
    await page.click('#again');
    const now = await until(page, (s) => s.runs === 2 && s.frames >= 1, 'the second run');
    assert.equal(now.exitCode, null);
    assert.deepEqual(now.keys, []);
    assert.match(now.status, /^running/);
    assert.equal(differingPixels(await picture(page), first.rgba), 0);
    assert.deepEqual(await keysDisabled(page), Array(6).fill(false), 'the keys again');
  });

  await t.test('Ctrl+Pause is the break request: ^C and exit code 255', async () => {
    await page.focus('#screen');
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    const now = await until(page, (s) => s.exitCode !== null, 'the break');
    assert.equal(now.exitCode, 255);
    assert.equal(now.console, '^C\n');
    assert.equal(now.status, 'ended (exit code 255)');
  });
  await page.close();
});

// A model of one's own: opened through the button's file input and by a drop on the page,
// fitted, its frames the native `--model FILE --fit` frames; a bad file answered on the page
// while the run goes on; and the built-in model offered again.
test('the page opens a model of one\'s own', async (t) => {
  const torusFile = fileURLToPath(new URL('../../tests/data/models/torus.obj', import.meta.url));
  const torus = fs.readFileSync(torusFile, 'utf8');
  const page = await openPage();
  await until(page, (s) => s.frames >= 1, 'the first frame');
  const modelLine = () => page.evaluate(() => document.getElementById('model').textContent);
  const builtInHidden = () => page.evaluate(() => document.getElementById('builtin-model').hidden);
  assert.equal(await modelLine(), 'model: built-in');
  assert.equal(await builtInHidden(), true);

  await t.test('through the file input: the native fitted frame, turning as natively', async () => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open-model')]);
    await chooser.accept([torusFile]);
    const now = await until(page, (s) => s.runs === 2 && s.frames >= 1, 'the model\'s first frame');
    assert.deepEqual(now.keys, []);
    assert.equal(await modelLine(), 'model: torus.obj (fitted)');
    assert.equal(await builtInHidden(), false);
    const expected = nativeLastFrame('', 1, ['--model', torusFile, '--fit']);
    assert.equal(differingPixels(await picture(page), expected.rgba), 0);
    await page.focus('#screen');
    const before = await state(page);
    await page.keyboard.press('ArrowUp');
    await until(page, (s) => s.frames >= before.frames + 6, 'frames of turning');
    await page.keyboard.press('Space');
    const stopped = await until(page, (s) => s.keys.length === 2 &&
      s.frames >= before.frames + 10, 'frames after Space');
    const turned = nativeLastFrame(keyScript(stopped.keys), stopped.keys[1].pass + 2,
      ['--model', torusFile, '--fit']);
    assert.equal(differingPixels(await picture(page), turned.rgba), 0, `against ${turned.file}`);
  });

  await t.test('a bad file is answered on the page and the model keeps running', async () => {
    const before = await state(page);
    await page.evaluate(() => {
      const file = new File(['v 0 0 0\nv 1 0 0\nf 1 2 3\n'], 'broken.obj');
      const drop = new DataTransfer();
      drop.items.add(file);
      document.getElementById('stage').dispatchEvent(
        new DragEvent('drop', { dataTransfer: drop, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => viewerPage.modelRefusals === 1);
    assert.equal(await modelLine(), 'could not open broken.obj:3: a corner names vertex 3, ' +
      'but the file has 2 vertices; still showing torus.obj');
    await page.focus('#screen');
    await page.keyboard.press('ArrowLeft');
    const now = await until(page, (s) => s.keys.length === before.keys.length + 1 &&
      s.frames >= before.frames + 3, 'the run going on');
    assert.equal(now.runs, before.runs, 'the same run');
    assert.equal(now.exitCode, null);
  });

  await t.test('by a drop on the page', async () => {
    await page.evaluate((text) => {
      const drop = new DataTransfer();
      drop.items.add(new File([text], 'dropped.obj'));
      document.getElementById('screen').dispatchEvent(
        new DragEvent('drop', { dataTransfer: drop, bubbles: true, cancelable: true }));
    }, torus);
    const now = await until(page, (s) => s.runs === 3 && s.frames >= 1, 'the dropped model');
    assert.deepEqual(now.keys, []);
    assert.equal(await modelLine(), 'model: dropped.obj (fitted)');
    const expected = nativeLastFrame('', 1, ['--model', torusFile, '--fit']);
    assert.equal(differingPixels(await picture(page), expected.rgba), 0);
  });

  await t.test('run again keeps the model; the built-in model comes back by its button', async () => {
    await page.click('#again');
    await until(page, (s) => s.runs === 4 && s.frames >= 1, 'the run again');
    assert.equal(await modelLine(), 'model: dropped.obj (fitted)');
    await page.click('#builtin-model');
    const now = await until(page, (s) => s.runs === 5 && s.frames >= 1, 'the built-in model');
    assert.equal(await modelLine(), 'model: built-in');
    assert.equal(await builtInHidden(), true);
    assert.equal(differingPixels(await picture(page), nativeLastFrame('', 1).rgba), 0);
    assert.equal(now.console, '');
  });
  await page.close();
});

// The native viewer's last frame of a headless run of a keys file, as RGBA.
function nativeLastFrameOfFile(script, passes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-page-'));
  try {
    fs.writeFileSync(path.join(dir, 'session.keys'), script);
    const result = spawnSync(native, ['--headless', '--keys-file', 'session.keys', '--passes',
      String(passes), '--frames', 'frames'], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
    assert.equal(result.status, 0, `native run: ${result.stderr}`);
    const last = fs.readdirSync(path.join(dir, 'frames')).sort().at(-1);
    const png = decodePng(fs.readFileSync(path.join(dir, 'frames', last)));
    const rgba = new Uint8Array(320 * 200 * 4);
    png.data.forEach((index, i) => rgba.set([...png.palette[index].slice(0, 3), 255], 4 * i));
    return rgba;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('a session to share: downloaded it replays headless, linked it replays in a browser', async () => {
  const page = await openPage();
  await until(page, (s) => s.frames >= 1, 'the first frame');
  await page.focus('#screen');
  for (const key of ['ArrowRight', 'ArrowUp', 'Space']) {
    const before = await state(page);
    await page.keyboard.press(key);
    await until(page, (s) => s.frames >= before.frames + 6, `frames after ${key}`);
  }
  const shown = await picture(page);

  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-downloads-'));
  try {
    const session = await page.createCDPSession();
    await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click('#download-session');
    const file = path.join(downloads, 'viewer-session.keys');
    const limit = Date.now() + 10000;
    while (!fs.existsSync(file)) {
      assert.ok(Date.now() < limit, `no ${file}: ${fs.readdirSync(downloads)}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    const text = fs.readFileSync(file, 'utf8');
    const [header, ...events] = text.trimEnd().split('\n');
    const passes = Number(/^# a session of (\d+) passes: viewer --headless --keys-file /.exec(header)?.[1]);
    assert.ok(passes > 18, header);
    // The window's own words for the keys, each under the pass that found it.
    assert.deepEqual(events.map((line) => line.replace(/^\d+:/, '')), ['Right', 'Up', 'Space']);
    assert.equal(differingPixels(nativeLastFrameOfFile(text, passes), shown), 0,
      'viewer --headless --keys-file gives the frame the page shows');
  } finally {
    fs.rmSync(downloads, { recursive: true, force: true });
  }

  await page.click('#share-session');
  const link = await page.$eval('#share-link', (a) => a.href);
  assert.match(link, /#keys=.*&passes=\d+$/);
  const replay = await openPage(link.slice(link.indexOf('?') >= 0 ? link.indexOf('?') : link.indexOf('#')));
  const now = await until(replay, (s) => s.exitCode !== null, 'the replay\'s end');
  assert.match(now.status, /^replayed the shared session: \d+ passes/);
  assert.equal(differingPixels(await picture(replay), shown), 0, 'the replay ends on the same frame');
  await replay.close();
  await page.close();
});

test('unpaced, the page keeps turning and the browser keeps its turn', async () => {
  const page = await openPage('?fps=0');
  await until(page, (s) => s.frames >= 1, 'the first frame');
  await page.focus('#screen');
  await page.keyboard.press('ArrowRight');
  const start = await state(page);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const now = await state(page);
  const passes = now.passes - start.passes;
  console.log(`unpaced in the browser: ${passes} passes in 1.5 s, ` +
    `${(1000 * (now.passTimeMs - start.passTimeMs) / passes).toFixed(1)} us a pass`);
  // Paced at 30 a second the same time holds some 45 frames; unpaced many more, and the page
  // still answered every look at it meanwhile.
  assert.ok(now.frames - start.frames > 100, `${now.frames - start.frames} frames`);
  await page.close();
});

test('nothing went wrong on any page', () => {
  assert.deepEqual(problems, []);
});
