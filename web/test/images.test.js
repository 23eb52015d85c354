import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { decodePngSize } from '../src/shared/images.js';
import { pngBytes } from './support/png.js';

const png = pngBytes(3, 2);
const withByte = (at, value) => png.map((byte, i) => (i === at ? value : byte));
const zeroWidth = [...png.slice(0, 16), 0, 0, 0, 0, ...png.slice(20)];

describe('decodePngSize', () => {
  // name, bytes, expected size
  const cases = [
    ['a PNG as a plain list', png, { width: 3, height: 2 }],
    ['a PNG as a Uint8Array', Uint8Array.from(png), { width: 3, height: 2 }],
    ['a PNG inside a larger buffer', new Uint8Array([9, 9, ...png]).subarray(2), { width: 3, height: 2 }],
    ['a 4K screen', pngBytes(3840, 2160).slice(0, 24), { width: 3840, height: 2160 }],
    ['no bytes', [], { width: 0, height: 0 }],
    ['missing', undefined, { width: 0, height: 0 }],
    ['cut inside the header', png.slice(0, 23), { width: 0, height: 0 }],
    ['a JPEG', [0xff, 0xd8, 0xff, 0xe0, ...png.slice(4)], { width: 0, height: 0 }],
    ['a first chunk that is not IHDR', withByte(12, 0x58), { width: 0, height: 0 }],
    ['a width of 0', zeroWidth, { width: 0, height: 0 }],
    ['a side over 2^31 - 1', withByte(16, 0x80), { width: 0, height: 0 }],
  ];
  for (const [name, bytes, expected] of cases) {
    it(name, () => assert.deepEqual(decodePngSize(bytes), expected));
  }
});
