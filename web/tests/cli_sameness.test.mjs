// The command line on WebAssembly (node viewer-cli.js) against the native viewer: the same
// arguments in two fresh folders must give the same exit code, the same standard output and
// standard error byte for byte, the same files, and in them the same frames: the pixels and
// palettes of the PNGs and of every frame of a GIF (the encoders differ, their bytes may).
//   VIEWER_NATIVE  the native viewer      VIEWER_SITE  the folder the web build wrote
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decode as decodePng } from 'fast-png';
import { parseGIF, decompressFrames } from 'gifuct-js';

const here = path.dirname(fileURLToPath(import.meta.url));
const data = path.resolve(here, '../../tests/data');
const native = process.env.VIEWER_NATIVE;
const site = process.env.VIEWER_SITE;
assert.ok(native && fs.existsSync(native), 'VIEWER_NATIVE must name the native viewer');
assert.ok(site && fs.existsSync(path.join(site, 'viewer-cli.js')), 'VIEWER_SITE must name the web build');

function run(command, args) {
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-web-'));
  const result = spawnSync(command[0], [...command.slice(1), ...args], {
    cwd, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28,
  });
  return { cwd, code: result.status, out: result.stdout, err: result.stderr };
}

// Every file under `dir`, by its path from there.
function files(dir) {
  return fs.readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(dir, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

// A PNG as the viewer writes it: 8 bits a channel, indexed with the whole DAC as its palette
// or, for a picture at a scale that mixes colours, red, green, blue.
function pngPicture(file) {
  const png = decodePng(fs.readFileSync(file));
  assert.equal(png.depth, 8, `${file}: 8 bits a channel`);
  assert.ok(png.channels === 1 || png.channels === 3, `${file}: indexed or red, green, blue`);
  if (png.channels === 1) {
    const highest = png.data.reduce((a, b) => Math.max(a, b), 0);
    assert.equal(png.palette.length, highest + 1, `${file}: the DAC up to the highest index shown`);
  } else {
    assert.equal(png.palette, undefined, `${file}: no palette beside red, green, blue`);
  }
  return {
    width: png.width, height: png.height, channels: png.channels,
    pixels: Buffer.from(png.data), palette: png.palette?.flat(),
  };
}

function gifFrames(file) {
  const gif = parseGIF(new Uint8Array(fs.readFileSync(file)).buffer);
  return {
    width: gif.lsd.width,
    height: gif.lsd.height,
    frames: decompressFrames(gif, false).map((frame) => ({
      dims: frame.dims, delay: frame.delay, pixels: Buffer.from(frame.pixels),
      transparent: frame.transparentIndex, disposal: frame.disposalType,
      palette: frame.colorTable.flat(),
    })),
  };
}

function assertSameFiles(nativeDir, webDir) {
  const names = files(nativeDir);
  assert.deepEqual(files(webDir), names, 'the same files');
  for (const name of names) {
    const a = path.join(nativeDir, name);
    const b = path.join(webDir, name);
    if (name.endsWith('.png')) {
      const left = pngPicture(a);
      const right = pngPicture(b);
      assert.deepEqual([right.width, right.height, right.channels],
        [left.width, left.height, left.channels], `${name}: the same size and format`);
      assert.ok(left.pixels.equals(right.pixels), `${name}: the same pixels`);
      assert.deepEqual(right.palette, left.palette, `${name}: the same palette`);
    } else if (name.endsWith('.gif')) {
      const left = gifFrames(a);
      const right = gifFrames(b);
      assert.deepEqual([right.width, right.height], [left.width, left.height]);
      assert.equal(right.frames.length, left.frames.length, `${name}: the same number of frames`);
      left.frames.forEach((frame, i) => {
        const other = right.frames[i];
        assert.deepEqual(other.dims, frame.dims, `${name} frame ${i}: placement`);
        assert.equal(other.delay, frame.delay, `${name} frame ${i}: delay`);
        assert.equal(other.transparent, frame.transparent, `${name} frame ${i}: transparency`);
        assert.equal(other.disposal, frame.disposal, `${name} frame ${i}: disposal`);
        assert.ok(other.pixels.equals(frame.pixels), `${name} frame ${i}: the same pixels`);
        assert.deepEqual(other.palette, frame.palette, `${name} frame ${i}: the same colours`);
      });
    } else {
      assert.ok(fs.readFileSync(a).equals(fs.readFileSync(b)), `${name}: the same bytes`);
    }
  }
}

function assertSameRun(args) {
  const left = run([native], args);
  const right = run([process.execPath, path.join(site, 'viewer-cli.js')], args);
  try {
    assert.equal(right.err.toString(), left.err.toString(), 'standard error');
    assert.ok(right.out.equals(left.out), 'standard output, byte for byte');
    assert.equal(right.code, left.code, 'exit code');
    assertSameFiles(left.cwd, right.cwd);
  } finally {
    fs.rmSync(left.cwd, { recursive: true, force: true });
    fs.rmSync(right.cwd, { recursive: true, force: true });
  }
  return left;
}

const golden = JSON.parse(fs.readFileSync(path.join(data, 'golden/expected.json'), 'utf8'));

test('the golden key scripts: traces, frames, animations and exit codes', async (t) => {
  for (const c of golden.cases) {
    await t.test(c.name, () => {
      const result = assertSameRun(['--headless', '--keys', c.keys, '--passes', String(c.passes),
        '--trace', '--frames', 'frames', '--gif', 'run.gif']);
      assert.equal(result.code, c.exit_code, 'the golden exit code');
    });
  }
});

// NAME PASSES OUTPUTS lines; the keys in NAME.keys.
const sameness = fs.readFileSync(path.join(data, 'sameness/cases.txt'), 'utf8').split('\n')
  .filter((line) => line.trim() && !line.startsWith('#'))
  .map((line) => line.trim().split(/\s+/));

test('long turns with every arrow, stops, bursts and a break', async (t) => {
  for (const [name, passes, outputs] of sameness) {
    await t.test(name, () => {
      const args = ['--headless', '--keys-file', path.join(data, 'sameness', `${name}.keys`),
        '--passes', passes, '--trace'];
      if (outputs.split(',').includes('gif')) args.push('--gif', 'run.gif');
      if (outputs.split(',').includes('frames')) args.push('--frames', 'frames');
      assertSameRun(args);
    });
  }
});

// Pictures to share: at 2 the smooth step mixes colours (truecolour frames, the animation in
// the nearest DAC colours), at 5 every pixel is a whole block of its index; the zigzag keys
// change the view on the way and end by a break.
test('pictures at an output scale', async (t) => {
  const keys = path.join(data, 'sameness', 'zigzag-break.keys');
  for (const scale of ['2', '5']) {
    await t.test(`--output-scale ${scale}`, () => {
      const result = assertSameRun(['--headless', '--keys-file', keys, '--passes', '40',
        '--frames', 'frames', '--gif', 'run.gif', '--output-scale', scale]);
      assert.equal(result.code, 0);
    });
  }
});

// A model of one's own, fitted and turned; refused when bad; and one that overflows, which
// ends by the runtime error exit (its address is the build's own, so only its number is held).
test('a model of one\'s own: frames, refusals and the runtime error exit', async (t) => {
  const models = path.join(data, 'models');
  await t.test('a torus of quads, fitted and turned', () => {
    assertSameRun(['--headless', '--model', path.join(models, 'torus.obj'), '--fit', '--keys',
      '1:Right 15:Up 30:Left', '--passes', '45', '--trace', '--frames', 'frames', '--gif', 'run.gif']);
  });
  await t.test('its export', () => {
    assertSameRun(['--export-model', 'fitted.obj', '--model', path.join(models, 'torus.obj'), '--fit']);
  });
  await t.test('a bad model', () => {
    const result = assertSameRun(['--headless', '--model', path.join(models, 'none.obj'), '--trace']);
    assert.equal(result.code, 2);
  });
  await t.test('a model that overflows', () => {
    const args = ['--headless', '--model', path.join(models, 'overflow.obj'), '--passes', '3'];
    for (const command of [[native], [process.execPath, path.join(site, 'viewer-cli.js')]]) {
      const result = run(command, args);
      fs.rmSync(result.cwd, { recursive: true, force: true });
      assert.equal(result.code, 205, result.err.toString());
      assert.match(result.err.toString(), /^Runtime error 205 at 0x[0-9a-f]+\.\n$/);
    }
  });
});

test('the rest of the command line: information, the model, refusals', async (t) => {
  const cases = [
    ['help', ['--help']],
    ['version', ['--version']],
    ['export', ['--export-model', 'model.obj']],
    ['no headless', ['--passes', '3']],
    ['window option', ['--headless', '--scale', '2']],
    ['bad number', ['--headless', '--passes', '1e3']],
    ['bad key', ['--headless', '--keys', '1:Nope']],
    ['unknown option', ['--headless', '--bogus']],
    ['twice', ['--headless', '--trace', '--trace']],
    ['missing keys file', ['--headless', '--keys-file', 'none.keys']],
    ['missing value', ['--headless', '--gif']],
    ['gif in frames', ['--headless', '--frames', 'out', '--gif', 'out/a.gif']],
    ['no such folder', ['--headless', '--gif', 'nowhere/a.gif']],
    ['export with headless', ['--headless', '--export-model', 'm.obj']],
    ['scale without output', ['--headless', '--output-scale', '2']],
    ['scale out of range', ['--headless', '--gif', 'a.gif', '--output-scale', '17']],
    ['mistyped option', ['--headless', '--output-scal', '2']],
  ];
  for (const [name, args] of cases) {
    await t.test(name, () => {
      const result = assertSameRun(args);
      if (name === 'help') {
        // Neither build has a window: the help says so, and lists none of its options or keys.
        assert.match(result.out.toString(), /This build has no window/);
        assert.doesNotMatch(result.out.toString(), /--scale|--fullscreen|--record|Alt\+Enter|Ctrl\+F5/);
      }
      if (name !== 'help' && name !== 'version' && name !== 'export') {
        assert.equal(result.code, 2, 'a refusal is exit code 2');
      }
    });
  }
});

// A run told to stop by a signal once it has written some frames: `command` in a fresh folder.
async function signalledRun(command, signal) {
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-web-'));
  const child = spawn(command[0], [...command.slice(1), '--headless', '--passes', '100000',
    '--frames', 'frames', '--gif', 'run.gif'], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  let closed = false;
  child.stderr.on('data', (bytes) => { err += bytes; });
  child.stdout.resume();
  const ended = new Promise((resolve) => {
    child.on('close', (code, endedBy) => {
      closed = true;
      resolve({ code, signal: endedBy });
    });
  });
  const frames = path.join(cwd, 'frames');
  // Frames alone: the folder also holds the run's lock while it runs.
  const written = () => fs.readdirSync(frames).filter((name) => /^pass-\d+\.png$/.test(name));
  while (!closed && (!fs.existsSync(frames) || written().length < 3)) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  child.kill(signal);
  const result = await ended;
  return { cwd, err, ...result };
}

// What the signal leaves: the frames already written stay, the animation appears only when
// the run ended by its own break, and no hidden temporary file is left anywhere.
test('signals during a run', { timeout: 120000 }, async (t) => {
  const cases = [
    ['SIGTERM', { code: null, signal: 'SIGTERM', gif: false }],
    ['SIGHUP', { code: null, signal: 'SIGHUP', gif: false }],
    ['SIGINT', { code: 255, signal: null, gif: true }],
  ];
  for (const [signal, expected] of cases) {
    await t.test(signal, async () => {
      const runs = [await signalledRun([native], signal),
        await signalledRun([process.execPath, path.join(site, 'viewer-cli.js')], signal)];
      try {
        const [left, right] = runs;
        for (const result of runs) {
          assert.equal(result.code, expected.code, 'exit code');
          assert.equal(result.signal, expected.signal, 'the signal it ended by');
          const names = files(result.cwd);
          assert.deepEqual(names.filter((name) => path.basename(name).startsWith('.')), [],
            'no hidden temporary file');
          assert.equal(names.includes('run.gif'), expected.gif, 'the animation');
          assert.ok(names.filter((name) => name.startsWith('frames/')).length >= 3, 'the frames');
        }
        assert.equal(right.err, left.err, 'standard error');
      } finally {
        for (const result of runs) fs.rmSync(result.cwd, { recursive: true, force: true });
      }
    });
  }
});
