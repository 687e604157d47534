// scripts/run-web.sh as a user meets it: a PORT that is not a number, or one already in use,
// is refused in one line with a non-zero exit before any address is printed; a free one is
// served at the address printed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../scripts/run-web.sh');

// Runs the script until it exits, or until it prints the address (then it is stopped).
function runWeb(port) {
  return new Promise((resolve) => {
    const child = spawn(script, [], { env: { ...process.env, PORT: port }, detached: true,
      stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    let address = null;
    child.stdout.on('data', (data) => {
      out += data;
      const found = /open (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (found && address === null) {
        address = found[1];
        fetch(`${address}index.html`).then((response) => response.text()).then((page) => {
          resolve({ out, err, address, page });
          process.kill(-child.pid, 'SIGINT');
        });
      }
    });
    child.stderr.on('data', (data) => { err += data; });
    child.on('exit', (code) => {
      if (address === null) resolve({ out, err, code });
    });
  });
}

// The script's own lines, without the build's progress (each "... ok (Ns)").
const ownLines = (err) => err.split('\n').filter((line) => line && !/ \.\.\. ok \(\d+s\)$/.test(line));

test('a PORT that is not a port number is refused in one line, before the build', async (t) => {
  for (const port of ['abc', '0', '65536', '80a', '-1', '8000 ']) {
    await t.test(`PORT=${port}`, async () => {
      const result = await runWeb(port);
      assert.equal(result.code, 2);
      assert.equal(result.out, '');
      assert.deepEqual(ownLines(result.err).length, 1, result.err);
      assert.match(result.err, /^run-web\.sh: PORT=.* is not a port number; give one from 1 to 65535\n$/);
    });
  }
});

test('a port in use is refused in one line, and no address is printed', async () => {
  const busy = net.createServer();
  await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
  try {
    const port = busy.address().port;
    const result = await runWeb(String(port));
    assert.equal(result.code, 2, result.err);
    assert.equal(result.out, '');
    assert.deepEqual(ownLines(result.err),
      [`run-web.sh: port ${port} on 127.0.0.1 is in use; stop what serves on it, or choose ` +
       'another: PORT=N scripts/run-web.sh']);
  } finally {
    busy.close();
  }
});

test('a free port is served at the address printed', async () => {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const port = probe.address().port;
  await new Promise((resolve) => probe.close(resolve));
  const result = await runWeb(String(port));
  assert.equal(result.address, `http://127.0.0.1:${port}/`);
  assert.match(result.page, /<canvas id="screen"/);
});
