#!/usr/bin/env node
// The viewer's headless command line on WebAssembly: `node viewer-cli.js ARGS...` takes the
// native viewer's options and gives its output, messages and exit codes. The program is the
// same C++ (viewer-node.js and .wasm beside this file, with the real file system); this host
// only hands it the image encoders it cannot have there (PNG through node's zlib, GIF through
// gifenc) and its signals: the program runs in a worker thread, so that this main thread is
// free to take a signal while a run lasts and note it where the program looks.
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { Worker, isMainThread, workerData } = require('worker_threads');
const { GIFEncoder } = require('./gifenc.js');

// The CRC-32 of PNG's chunks (ISO 3309), by its table: older nodes' zlib has no crc32.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes, crc = 0) {
  let c = ~crc;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

// A PNG chunk: length, type, data and the CRC of type and data.
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(data, crc32(head.subarray(4))), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit PNG, indexed with the palette when one is given (colour type 3), else red, green,
// blue (colour type 2), no other chunk; as the native encoder does, a row whose `up` is
// nonzero is written as its difference from the row above (filter 2), every other row as it
// is, and the rows are compressed by deflate's run strategy at its fastest level, or by its
// search at its default level when `search`.
function encodePng(pixels, palette, width, height, up, search) {
  const channels = palette ? 1 : 3;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, palette ? 3 : 2, 0, 0, 0], 8);  // depth 8, the colour type, deflate, no interlace
  const rowBytes = width * channels;
  const rows = Buffer.alloc((rowBytes + 1) * height);
  for (let y = 0; y < height; ++y) {
    const row = pixels.subarray(y * rowBytes, (y + 1) * rowBytes);
    if (y > 0 && up[y]) {
      const start = y * (rowBytes + 1);
      const above = (y - 1) * rowBytes;
      rows[start] = 2;
      for (let x = 0; x < rowBytes; ++x) rows[start + 1 + x] = (row[x] - pixels[above + x]) & 0xff;
    } else {
      rows.set(row, y * (rowBytes + 1) + 1);
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    ...(palette ? [chunk('PLTE', Buffer.from(palette))] : []),
    chunk('IDAT', zlib.deflateSync(rows, search
      ? { level: zlib.constants.Z_DEFAULT_COMPRESSION, strategy: zlib.constants.Z_DEFAULT_STRATEGY }
      : { level: 1, strategy: zlib.constants.Z_RLE })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function colours(palette) {
  const list = [];
  for (let i = 0; i < palette.length; i += 3) list.push([palette[i], palette[i + 1], palette[i + 2]]);
  return list;
}

// Animations under way, by handle; each call returns the bytes it made and starts afresh.
const animations = new Map();
let nextAnimation = 1;

function taken(encoder) {
  const bytes = encoder.bytes();
  encoder.reset();
  return bytes;
}

const encoders = {
  png: encodePng,
  gifOpen() {
    animations.set(nextAnimation, GIFEncoder({ auto: false }));
    return nextAnimation++;
  },
  gifBegin(handle, palette, width, height) {
    const gif = animations.get(handle);
    gif.writeHeader();
    gif.screen = { palette: colours(palette), width, height };
    return taken(gif);
  },
  gifFrame(handle, pixels, palette, image, delay) {
    const gif = animations.get(handle);
    const first = !gif.framed;
    gif.framed = true;
    // The first frame carries the screen's colours and the loop, and is the whole screen (its
    // size is the screen's); later ones a map of their own only when given one. Left in
    // place, each frame covers the one before it where it is not transparent.
    const { left, top, width, height, transparent, bits } = image;
    if (first && (left !== 0 || top !== 0)) throw new Error('the first GIF frame is not whole');
    // An image's own palette needs only the entries its indices reach.
    gif.writeFrame(pixels, width, height, {
      first,
      palette: first ? gif.screen.palette : palette && colours(palette).slice(0, 1 << bits),
      colorDepth: bits,
      repeat: 0,
      delay: delay * 10,
      dispose: 1,
      transparent: transparent >= 0,
      transparentIndex: Math.max(transparent, 0),
    });
    const bytes = taken(gif);
    if (!first) {
      // gifenc places every image at the screen's corner: the descriptor that follows the
      // 8 bytes of the graphics control extension gets the image's own place.
      if (bytes[8] !== 0x2c) throw new Error('unexpected GIF frame layout');
      bytes[9] = left & 0xff;
      bytes[10] = left >> 8;
      bytes[11] = top & 0xff;
      bytes[12] = top >> 8;
    }
    return bytes;
  },
  gifEnd(handle) {
    const gif = animations.get(handle);
    gif.finish();
    return taken(gif);
  },
  gifClose(handle) {
    animations.delete(handle);
  },
};

// The signals the program answers, by their numbers, the same in Emscripten's libc as on Linux.
const SIGNALS = { SIGINT: 2, SIGHUP: 1, SIGTERM: 15 };
// The signals the program may end by: SIGPIPE too, which node ignores and the program meets
// as EPIPE.
const ENDINGS = { ...SIGNALS, SIGPIPE: 13 };

// Ends this process by `name` with the signal's default action. A listener added and removed
// puts the default back, even for SIGPIPE, which node ignores from its start.
function endBy(name) {
  for (const other of Object.keys(SIGNALS)) process.removeAllListeners(other);
  process.on(name, () => {});
  process.removeAllListeners(name);
  process.kill(process.pid, name);
}

// Node opens /dev/null on a standard descriptor that was closed when it started, read and
// write; a shell's redirection to /dev/null opens it for the one direction. The streams
// found so are the ones the program must find closed, as the native program does.
function closedStreams() {
  const closed = [];
  for (const fd of [1, 2]) {
    try {
      const info = fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1');
      const flags = parseInt(/^flags:\s*([0-7]+)/m.exec(info)[1], 8);
      const target = fs.readlinkSync(`/proc/self/fd/${fd}`);
      if (target === '/dev/null' && (flags & 3) === 2) closed.push(fd);
    } catch {
      // Without /proc nothing can be told: the streams are taken as open.
    }
  }
  return closed;
}

// The arguments' bytes as the process received them: node decodes them as UTF-8 and puts
// U+FFFD in place of what is not, which would name another file. An argument that is not
// UTF-8 is refused; none can be passed to the program exactly.
function argumentsNotUtf8() {
  let raw;
  try {
    raw = fs.readFileSync('/proc/self/cmdline');
  } catch {
    return null;  // no /proc: node's decoding is all there is
  }
  const words = [];
  for (let start = 0; start < raw.length; ) {
    let end = raw.indexOf(0, start);
    if (end < 0) end = raw.length;
    words.push(raw.subarray(start, end));
    start = end + 1;
  }
  const given = words.slice(words.length - (process.argv.length - 2));
  const decoder = new TextDecoder('utf-8', { fatal: true });
  for (let i = 0; i < given.length; ++i) {
    try {
      decoder.decode(given[i]);
    } catch {
      return i + 1;
    }
  }
  return null;
}

function host() {
  const notUtf8 = argumentsNotUtf8();
  if (notUtf8 !== null) {
    process.stderr.write(
      `viewer: argument ${notUtf8} is not UTF-8 text, which node cannot pass on byte for byte; ` +
        'rename the file, or use the native viewer\n');
    process.exitCode = 2;
    return;
  }
  // Shared with the program (signals_library.js): [0] watched (2 with the ending signals),
  // [1] a pending SIGINT, [2] the first ending signal, [3] the signal the program ended by.
  const flags = new Int32Array(new SharedArrayBuffer(16));
  const worker = new Worker(__filename, {
    workerData: {
      args: process.argv.slice(2),
      flags,
      closed: closedStreams(),
      stdoutIsTerminal: process.stdout.isTTY === true,
      stderrIsTerminal: process.stderr.isTTY === true,
    },
  });
  // A signal the program does not watch ends it as it would end the native one, before the
  // watch or after; a watched one is the program's to act on. Ended at once: the worker may
  // be blocked in a read (a FIFO given as keys file) that no message would reach.
  for (const [name, number] of Object.entries(SIGNALS)) {
    process.on(name, () => {
      const watched = Atomics.load(flags, 0);
      if (name === 'SIGINT' && watched !== 0) {
        Atomics.store(flags, 1, 1);
      } else if (name !== 'SIGINT' && watched === 2) {
        Atomics.compareExchange(flags, 2, 0, number);
      } else {
        endBy(name);
      }
    });
  }
  worker.on('exit', (code) => {
    const signal = Atomics.load(flags, 3);
    const name = Object.keys(ENDINGS).find((key) => ENDINGS[key] === signal);
    if (name) {
      endBy(name);
    } else {
      process.exitCode = code;
      for (const other of Object.keys(SIGNALS)) process.removeAllListeners(other);
    }
  });
}

function run() {
  const createViewerNode = require('./viewer-node.js');
  const { args, flags, closed, stdoutIsTerminal, stderrIsTerminal } = workerData;
  createViewerNode({
    arguments: args,
    thisProgram: 'viewer',
    wasmBinary: fs.readFileSync(path.join(__dirname, 'viewer-node.wasm')),
    viewerEncoders: encoders,
    viewerSignals: flags,
    viewerClosedStreams: closed,
    viewerStdoutIsTerminal: stdoutIsTerminal,
    viewerStderrIsTerminal: stderrIsTerminal,
    viewerEndBySignal(signal) {
      Atomics.store(flags, 3, signal);
      process.exit(128 + signal);
    },
  });
}

if (isMainThread) {
  host();
} else {
  run();
}
