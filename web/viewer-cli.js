#!/usr/bin/env node
// The viewer's headless command line on WebAssembly: `node viewer-cli.js ARGS...` takes the
// native viewer's options and gives its output, messages and exit codes. The program is the
// same C++ (viewer-node.js and .wasm beside this file, with the real file system); this host
// only hands it the image encoders it cannot have there: PNG through node's zlib, GIF through
// gifenc.
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { GIFEncoder } = require('./gifenc.js');
const createViewerNode = require('./viewer-node.js');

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

// An 8-bit indexed PNG: every row unfiltered, the whole palette, no other chunk.
function encodePng(pixels, palette, width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 3, 0, 0, 0], 8);  // depth 8, colour type 3 (palette), deflate, no interlace
  const rows = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; ++y) {
    rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('PLTE', Buffer.from(palette)),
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

createViewerNode({
  arguments: process.argv.slice(2),
  thisProgram: 'viewer',
  wasmBinary: fs.readFileSync(path.join(__dirname, 'viewer-node.wasm')),
  viewerEncoders: encoders,
});
