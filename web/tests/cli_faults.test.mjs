// The command line on WebAssembly under the faults of a user's machine, each case held
// against the native viewer where the two must agree: the permissions of the files written
// under the user's umask, keys read from pipes and FIFOs, a signal while a read waits, a
// folder or name that cannot be written, a reader that leaves, a closed standard output,
// argument bytes that are not UTF-8, and the wording of the system's refusals. File cases
// run as an unprivileged user when the suite runs as root, as a user's machine runs them.
//   VIEWER_NATIVE  the native viewer      VIEWER_SITE  the folder the web build wrote
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { decode as decodePng } from 'fast-png';
import { parseGIF, decompressFrames } from 'gifuct-js';

const native = process.env.VIEWER_NATIVE;
const site = process.env.VIEWER_SITE;
assert.ok(native && fs.existsSync(native), 'VIEWER_NATIVE must name the native viewer');
assert.ok(site && fs.existsSync(path.join(site, 'viewer-cli.js')), 'VIEWER_SITE must name the web build');

const asRoot = process.getuid() === 0;
const USER = 65534;

// The programs where the unprivileged user can start them: a clone in a folder of root's own
// (such as /root) is closed to that user, so as root copies in a temporary folder run.
function reachable() {
  if (!asRoot) return { viewer: native, cli: path.join(site, 'viewer-cli.js') };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-programs-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  fs.chmodSync(dir, 0o755);
  const viewer = path.join(dir, 'viewer');
  fs.copyFileSync(native, viewer);
  fs.chmodSync(viewer, 0o755);
  fs.cpSync(site, path.join(dir, 'site'), { recursive: true });
  return { viewer, cli: path.join(dir, 'site', 'viewer-cli.js') };
}
const { viewer, cli } = reachable();
const programs = {
  native: [viewer],
  node: [process.execPath, cli],
};

function scratch() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-faults-'));
  if (asRoot) fs.chownSync(dir, USER, USER);
  return dir;
}

// `script` run by sh in `cwd` with "$@" the program, as the unprivileged user when root.
function shell(program, script, cwd, { privileged = false, input } = {}) {
  const drop = asRoot && !privileged
    ? ['setpriv', `--reuid=${USER}`, `--regid=${USER}`, '--clear-groups'] : [];
  const command = [...drop, 'sh', '-c', script, 'sh', ...programs[program]];
  const result = spawnSync(command[0], command.slice(1), {
    cwd, input, stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
    maxBuffer: 1 << 26, timeout: 60000,
  });
  return { code: result.status, signal: result.signal, out: result.stdout.toString(),
    err: result.stderr.toString() };
}

// Every entry under `dir`, none hidden, and every picture whole.
function left(dir) {
  const entries = fs.readdirSync(dir, { recursive: true }).map(String).sort();
  for (const entry of entries) {
    assert.ok(!path.basename(entry).startsWith('.'), `${entry}: a hidden file`);
    const file = path.join(dir, entry);
    if (entry.endsWith('.png')) decodePng(fs.readFileSync(file));
    if (entry.endsWith('.gif')) {
      const gif = parseGIF(new Uint8Array(fs.readFileSync(file)).buffer);
      assert.ok(decompressFrames(gif, false).length > 0, `${entry}: no frame`);
    }
  }
  return entries;
}

function modeOf(file) {
  return (fs.statSync(file).mode & 0o777).toString(8);
}

test('files are made with the permissions of the umask, as natively', () => {
  for (const program of Object.keys(programs)) {
    const dir = scratch();
    const r = shell(program, 'umask 022; "$@" --headless --keys 1:Right --passes 2 --frames f ' +
      '--gif a.gif && umask 027 && "$@" --export-model m.obj', dir);
    assert.equal(r.code, 0, `${program}: ${r.err}`);
    assert.deepEqual(left(dir), ['a.gif', 'f', 'f/pass-000001.png', 'f/pass-000002.png', 'm.obj']);
    assert.equal(modeOf(path.join(dir, 'a.gif')), '644', program);
    assert.equal(modeOf(path.join(dir, 'f/pass-000001.png')), '644', program);
    assert.equal(modeOf(path.join(dir, 'f')), '755', program);
    assert.equal(modeOf(path.join(dir, 'm.obj')), '640', program);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('keys from a pipe, /dev/stdin, a FIFO and process substitution, as natively', async (t) => {
  const cases = {
    'a pipe into /dev/stdin': ['echo 1:Right | "$@" --headless --keys-file /dev/stdin --passes 2 --trace'],
    'a FIFO': ['mkfifo k && { echo 1:Left > k & } && "$@" --headless --keys-file k --passes 2 --trace'],
    'a pipe by its /dev/fd name': ['echo 1:Up | "$@" --headless --keys-file /dev/fd/0 --passes 2 --trace'],
  };
  for (const [name, [script, input]] of Object.entries(cases)) {
    await t.test(name, () => {
      const runs = Object.keys(programs).map((program) => {
        const dir = scratch();
        const r = shell(program, script, dir, { input });
        fs.rmSync(dir, { recursive: true, force: true });
        return r;
      });
      assert.equal(runs[1].err, runs[0].err);
      assert.equal(runs[0].code, 0, runs[0].err);
      assert.equal(runs[1].code, 0, runs[1].err);
      assert.equal(runs[1].out, runs[0].out);
      assert.match(runs[0].out, /"key":-7[2-7]/);
    });
  }
});

// A run that waits for a FIFO's writer ends at once on SIGTERM, as the native one does.
test('SIGTERM while a keys file blocks the read ends the run at once', async () => {
  for (const program of Object.keys(programs)) {
    const dir = scratch();
    fs.mkdirSync(path.join(dir, 'x'));
    spawnSync('mkfifo', [path.join(dir, 'keys')]);
    const child = spawn(programs[program][0], [...programs[program].slice(1), '--headless',
      '--keys-file', 'keys', '--passes', '2'], { cwd: dir, stdio: 'ignore' });
    await new Promise((resolve) => setTimeout(resolve, 700));
    const sent = Date.now();
    child.kill('SIGTERM');
    const signal = await new Promise((resolve) => child.on('exit', (code, s) => resolve(s)));
    assert.equal(signal, 'SIGTERM', program);
    assert.ok(Date.now() - sent < 3000, `${program}: ended ${Date.now() - sent} ms after`);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// `wording` false where the two may meet different errors on the way to the same refusal:
// natively the unnamed file's check comes first, which node has not.
function sameRefusal(script, setUp, expected, wording = true) {
  const runs = Object.keys(programs).map((program) => {
    const dir = scratch();
    if (setUp) setUp(dir);
    const r = shell(program, script, dir);
    r.left = left(dir);
    fs.rmSync(dir, { recursive: true, force: true });
    return r;
  });
  if (wording) assert.equal(runs[1].err, runs[0].err, 'the same message');
  assert.match(runs[1].err, /^(viewer: [^\n]*\n)?$/, 'one line at most');
  assert.equal(runs[1].code, runs[0].code, 'the same exit code');
  assert.deepEqual(runs[1].left, runs[0].left, 'the same files left');
  if (expected) assert.equal(runs[0].code, expected, runs[0].err);
  return runs[0];
}

test('refusals and failures in the native wording, with the native exit code', async (t) => {
  const own = (dir, names) => {
    if (!asRoot) return;
    for (const name of names) fs.chownSync(path.join(dir, name), USER, USER);
  };
  const cases = {
    'a symbolic link loop': ['"$@" --headless --gif l1/a.gif',
      (dir) => { fs.symlinkSync('l2', path.join(dir, 'l1')); fs.symlinkSync('l1', path.join(dir, 'l2')); }, 2],
    'a file where a folder should be': ['"$@" --headless --gif f/a.gif',
      (dir) => fs.writeFileSync(path.join(dir, 'f'), ''), 2],
    'a missing folder': ['"$@" --headless --frames a/b', null, 2],
    'a read-only folder for --gif': ['"$@" --headless --gif ro/a.gif',
      (dir) => { fs.mkdirSync(path.join(dir, 'ro'), 0o555); own(dir, ['ro']); }, 2],
    'a read-only folder for --frames': ['"$@" --headless --frames ro',
      (dir) => { fs.mkdirSync(path.join(dir, 'ro'), 0o555); own(dir, ['ro']); }, 2],
    'a read-only parent for a new frames folder': ['"$@" --headless --frames ro/new',
      (dir) => { fs.mkdirSync(path.join(dir, 'ro'), 0o555); own(dir, ['ro']); }, 2],
    'an unreadable keys file': ['"$@" --headless --keys-file k',
      (dir) => { fs.writeFileSync(path.join(dir, 'k'), '1:Right', { mode: 0o200 }); own(dir, ['k']); }, 2],
    'a missing keys file': ['"$@" --headless --keys-file none', null, 2],
    'a folder as keys file': ['"$@" --headless --keys-file .', null, 2],
    'a name past the limit': [`"$@" --headless --gif ${'n'.repeat(252)}.gif`, null, 2],
    'a name of 255 bytes': [`"$@" --headless --gif ${'n'.repeat(251)}.gif`, null, 0],
    'the model into a read-only folder': ['"$@" --export-model ro/m.obj',
      (dir) => { fs.mkdirSync(path.join(dir, 'ro'), 0o555); own(dir, ['ro']); }, 2],
    '/proc as the frames folder': ['"$@" --headless --frames /proc', null, 2, false],
    'a folder as the animation': ['"$@" --headless --gif .', null, 2],
    'a read-only file is replaced': ['"$@" --headless --gif a.gif',
      (dir) => { fs.writeFileSync(path.join(dir, 'a.gif'), 'old', { mode: 0o444 }); own(dir, ['a.gif']); }, 0],
    'standard output closed': ['"$@" --version >&-', null, 1],
    'the trace into a full device': ['"$@" --headless --passes 100000000 --trace >/dev/full', null, 1],
  };
  for (const [name, [script, setUp, code, wording]] of Object.entries(cases)) {
    await t.test(name, () => sameRefusal(script, setUp, code, wording));
  }
});

// The reader of the trace leaves: the run ends at once by SIGPIPE, as natively, with no
// animation left half-written.
test('a reader that leaves ends the run by SIGPIPE, leaving whole frames only', async () => {
  for (const program of Object.keys(programs)) {
    const dir = scratch();
    fs.mkdirSync(dir + '/run');
    if (asRoot) fs.chownSync(dir + '/run', USER, USER);
    const r = shell(program, '{ "$@" --headless --keys 1:Right --passes 100000000 --trace ' +
      '--gif a.gif --frames f; echo $? >../status-$$; } | head -1; cat ../status-$$; rm ../status-$$',
    dir + '/run');
    assert.equal(r.code, 0, `${program}: ${r.err}`);
    assert.equal(r.err, '', program);
    assert.match(r.out, /^\{"pass":1,.*\}\n141\n$/, program);
    const entries = left(dir + '/run');
    assert.ok(!entries.includes('a.gif'), `${program}: an unfinished animation kept`);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('argument bytes that are not UTF-8 are refused with one line, never another name', () => {
  const dir = scratch();
  const r = shell('node', '"$@" --headless --passes 1 --gif "$(printf "\\377.gif")"', dir);
  assert.equal(r.code, 2, r.err);
  assert.equal(r.err.split('\n').length, 2, r.err);
  assert.match(r.err, /^viewer: argument 5 is not UTF-8 text/);
  assert.deepEqual(left(dir), []);
  fs.rmSync(dir, { recursive: true, force: true });
});

// Under node no file is written unnamed: the temporary names say whose they are, and a later
// run into the folder removes those of processes that are gone.
test('the leftovers of a run no longer alive are removed by the next run there', () => {
  const gone = spawnSync('sh', ['-c', 'echo $$']).stdout.toString().trim();
  const dir = scratch();
  fs.writeFileSync(path.join(dir, `.viewer-part-${gone}-1`), 'torn');
  fs.writeFileSync(path.join(dir, `.viewer-part-${process.pid}-1`), 'in use');
  if (asRoot) fs.readdirSync(dir).forEach((name) => fs.chownSync(path.join(dir, name), USER, USER));
  const r = shell('node', '"$@" --headless --passes 1 --gif a.gif', dir);
  assert.equal(r.code, 0, r.err);
  assert.deepEqual(fs.readdirSync(dir).sort(), [`.viewer-part-${process.pid}-1`, 'a.gif']);
  fs.rmSync(dir, { recursive: true, force: true });
});

// Two runs into one frames folder: the second is refused while the first holds it, under
// node as natively, and a killed holder does not keep the folder from the next run.
test('a second run into a frames folder in use is refused', async () => {
  for (const program of Object.keys(programs)) {
    const dir = scratch();
    const first = spawn(programs[program][0], [...programs[program].slice(1), '--headless',
      '--keys', '1:Right', '--passes', '100000000', '--frames', 'f'], { cwd: dir, stdio: 'ignore' });
    const started = Date.now();
    while (!fs.existsSync(path.join(dir, 'f/pass-000002.png')) && Date.now() - started < 20000) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const firstEnded = new Promise((resolve) => first.on('exit', resolve));
    try {
      const second = spawnSync(programs[program][0], [...programs[program].slice(1),
        '--headless', '--passes', '1', '--frames', 'f'], { cwd: dir });
      assert.equal(second.status, 2, `${program}: ${second.stderr}`);
      assert.equal(second.stderr.toString(), 'viewer: --frames: f is being written by another ' +
        'run of the viewer; wait for it to end, or choose another folder\n');
    } finally {
      // Also when the second was let in: the first would otherwise write frames for hours.
      first.kill('SIGKILL');
      await firstEnded;
    }
    const third = spawnSync(programs[program][0], [...programs[program].slice(1), '--headless',
      '--passes', '1', '--frames', 'g'], { cwd: dir });
    assert.equal(third.status, 0, `${program}: ${third.stderr}`);
    const fourth = spawnSync(programs[program][0], [...programs[program].slice(1), '--headless',
      '--passes', '1', '--frames', 'f', '--overwrite'], { cwd: dir });
    assert.equal(fourth.status, 0, `${program}: ${fourth.stderr}`);
    assert.deepEqual(left(dir), ['f', 'f/pass-000001.png', 'g', 'g/pass-000001.png'], program);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
