// The engine's own tests and probes built for WebAssembly (VIEWER_WEB_TESTS), run under node:
// the golden test on the fixture mesh in-process, the fill, the page's keyboard, and the
// runtime's error exit, whose message names the failing call by its offset in the .wasm file.
//   VIEWER_WASM_TESTS  the folder holding the programs (golden_test_wasm.js, ...)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const folder = process.env.VIEWER_WASM_TESTS;
assert.ok(folder && fs.existsSync(path.join(folder, 'golden_test_wasm.js')),
  'VIEWER_WASM_TESTS must name the folder of the WebAssembly tests');

// Emscripten's loader fetches the module, which node's fetch cannot do from a file.
function run(program, args) {
  const result = spawnSync(process.execPath,
    ['--no-experimental-fetch', path.join(folder, program), ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8' });
  return { code: result.status, out: result.stdout, err: result.stderr };
}

test('the golden test passes on WebAssembly', () => {
  const result = run('golden_test_wasm.js', []);
  assert.equal(result.code, 0, result.out + result.err);
  assert.match(result.out, /\[ {2}PASSED {2}\] \d+ tests?\./);
  assert.doesNotMatch(result.out, /FAILED|SKIPPED/);
});

// The fast fill's cases, and that the start-up check picks it here. WebAssembly rounds to
// nearest only, and its fesetround changes nothing: the case that switches the rounding away
// cannot run. The plain form's cases take minutes here, with every operation in software;
// the native builds run them, and the golden test runs the program in the fast form.
test('the fill test passes on WebAssembly, in the fast form', () => {
  const result = run('fill_test_wasm.js',
    ['--gtest_filter=-*/Plain:FillMethods.AnotherRoundingLeavesThePlainForm']);
  assert.equal(result.code, 0, result.out + result.err);
  assert.match(result.out, /\[ {2}PASSED {2}\] \d+ tests?\./);
  assert.match(result.out, /\[ {7}OK \] FillMethods\.TheFastFormRunsOnTheProcessorsItIsMadeFor/);
});

test('the page keyboard test passes on WebAssembly', () => {
  const result = run('page_keys_test_wasm.js', []);
  assert.equal(result.code, 0, result.out + result.err);
  assert.match(result.out, /\[ {2}PASSED {2}\] 2 tests\./);
});

test('the runtime error exit: its message, its number, a code offset', async (t) => {
  const wasmSize = fs.statSync(path.join(folder, 'fault_probe_wasm.wasm')).size;
  // The faults the number types find name the call that found them; the heap's has no
  // wasm frame to read and shows 0.
  const cases = [
    ['divide', 200, true], ['overflow', 205, true], ['invalid', 207, true],
    ['real48', 205, true], ['round', 207, true], ['fill-plain', 207, true],
    ['fill-fast', 207, true], ['heap', 203, false], ['angle', 207, true],
    ['normals-fast', 205, true], ['normals-exact', 205, true],
  ];
  const offsets = new Map();
  for (const [fault, number, named] of cases) {
    await t.test(fault, () => {
      const result = run('fault_probe_wasm.js', [fault]);
      assert.equal(result.code, number);
      assert.equal(result.out, '');
      const match = /^Runtime error (\d+) at 0x([0-9a-f]+)\.\n$/.exec(result.err);
      assert.ok(match, JSON.stringify(result.err));
      assert.equal(Number(match[1]), number);
      const offset = parseInt(match[2], 16);
      if (named) {
        assert.ok(offset > 0 && offset < wasmSize, `0x${match[2]} within the module`);
      } else {
        assert.equal(offset, 0);
      }
      assert.equal(run('fault_probe_wasm.js', [fault]).err, result.err, 'the same every run');
      offsets.set(fault, offset);
    });
  }
  // Faults in different lines of the probe are named by different calls.
  const probeLines = ['divide', 'overflow', 'invalid'].map((fault) => offsets.get(fault));
  assert.equal(new Set(probeLines).size, 3, JSON.stringify(probeLines));
});
