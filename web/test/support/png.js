// A real PNG of the given size, made here so the browser decodes it for real.
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// One chunk: length, type, data and the CRC over type and data.
export function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

export function pngBytes(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const rows = Buffer.alloc((width * 4 + 1) * height, 0x7f);
  for (let y = 0; y < height; y += 1) rows[y * (width * 4 + 1)] = 0;
  const file = Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
  return [...file];
}

// The corners of the picture: red top left, green top right, blue bottom left,
// yellow bottom right, each an eighth of the width and of the height, around grey.
export const CORNER_COLOURS = Object.freeze({
  topLeft: [255, 0, 0],
  topRight: [0, 255, 0],
  bottomLeft: [0, 0, 255],
  bottomRight: [255, 255, 0],
});

export function cornerMarkedPngBytes(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2; // RGB
  const across = Math.ceil(width / 8);
  const down = Math.ceil(height / 8);
  const stride = width * 3 + 1;
  const rows = Buffer.alloc(stride * height, 0x7f);
  for (let y = 0; y < height; y += 1) {
    rows[y * stride] = 0;
    const top = y < down;
    const bottom = y >= height - down;
    if (!top && !bottom) continue;
    for (let x = 0; x < width; x += 1) {
      const left = x < across;
      const right = x >= width - across;
      if (!left && !right) continue;
      const corner = top ? (left ? 'topLeft' : 'topRight') : left ? 'bottomLeft' : 'bottomRight';
      rows.set(CORNER_COLOURS[corner], y * stride + 1 + x * 3);
    }
  }
  return [
    ...Buffer.concat([
      Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      pngChunk('IHDR', header),
      pngChunk('IDAT', deflateSync(rows)),
      pngChunk('IEND', Buffer.alloc(0)),
    ]),
  ];
}
