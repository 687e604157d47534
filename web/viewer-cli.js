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

// An 8-bit PNG, indexed with the whole palette when one is given (colour type 3), else red,
// green, blue (colour type 2): every row unfiltered, no other chunk.
function encodePng(pixels, palette, width, height) {
  const channels = palette ? 1 : 3;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, palette ? 3 : 2, 0, 0, 0], 8);  // depth 8, the colour type, deflate, no interlace
  const rowBytes = width * channels;
  const rows = Buffer.alloc((rowBytes + 1) * height);
  for (let y = 0; y < height; ++y) {
    rows.set(pixels.subarray(y * rowBytes, (y + 1) * rowBytes), y * (rowBytes + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    ...(palette ? [chunk('PLTE', Buffer.from(palette))] : []),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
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
  gifFrame(handle, pixels, palette, width, height, delay) {
    const gif = animations.get(handle);
    const first = !gif.framed;
    gif.framed = true;
    // The first frame carries the screen's colours and the loop; later ones a map of their
    // own only when given one. Left in place, each frame covers the one before it.
    gif.writeFrame(pixels, width, height, {
      first,
      palette: first ? gif.screen.palette : palette && colours(palette),
      repeat: 0,
      delay: delay * 10,
      dispose: 1,
    });
    return taken(gif);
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

function host() {
  // Shared with the program (signals_library.js): [0] watched (2 with the ending signals),
  // [1] a pending SIGINT, [2] the first ending signal, [3] the signal the program ended by.
  const flags = new Int32Array(new SharedArrayBuffer(16));
  const worker = new Worker(__filename, {
    workerData: { args: process.argv.slice(2), flags, stderrIsTerminal: process.stderr.isTTY === true },
  });
  // A signal the program does not watch ends it as it would end the native one, before the
  // watch or after; a watched one is the program's to act on.
  const endBy = (name) => {
    for (const other of Object.keys(SIGNALS)) process.removeAllListeners(other);
    process.kill(process.pid, name);
  };
  for (const [name, number] of Object.entries(SIGNALS)) {
    process.on(name, () => {
      const watched = Atomics.load(flags, 0);
      if (name === 'SIGINT' && watched !== 0) {
        Atomics.store(flags, 1, 1);
      } else if (name !== 'SIGINT' && watched === 2) {
        Atomics.compareExchange(flags, 2, 0, number);
      } else {
        worker.terminate().then(() => endBy(name));
      }
    });
  }
  worker.on('exit', (code) => {
    const signal = Atomics.load(flags, 3);
    const name = Object.keys(SIGNALS).find((key) => SIGNALS[key] === signal);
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
  const { args, flags, stderrIsTerminal } = workerData;
  createViewerNode({
    arguments: args,
    thisProgram: 'viewer',
    wasmBinary: fs.readFileSync(path.join(__dirname, 'viewer-node.wasm')),
    viewerEncoders: encoders,
    viewerSignals: flags,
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
