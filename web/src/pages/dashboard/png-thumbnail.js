// A PNG read straight into its thumbnail: the image data is inflated a piece at a
// time and each row, once unfiltered, is averaged into the few rows of the small
// picture, so the full picture never exists in memory (a 4K capture would take
// 33 MB, for each one being made). Reads 8-bit grey, grey with alpha, RGB and RGBA
// without interlacing, the kinds screen captures come in; the rest is left to the
// engine's decoder.
import { inflate } from './inflate.js';

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 }; // colour type -> samples per pixel

const text = (bytes, at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);

// The header and image data of a PNG this module reads, else null.
export function readablePng(bytes) {
  if (bytes.length < 33 || SIGNATURE.some((byte, i) => bytes[i] !== byte)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (text(bytes, 12) !== 'IHDR') return null;
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  const [depth, type, , , interlace] = bytes.subarray(24, 29);
  const channels = CHANNELS[type];
  if (width === 0 || height === 0 || depth !== 8 || !channels || interlace !== 0) return null;
  const data = [];
  for (let at = 8; at + 8 <= bytes.length; ) {
    const length = view.getUint32(at);
    const name = text(bytes, at + 4);
    if (name === 'IEND') break;
    if (name === 'IDAT') data.push(bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + length)));
    at += 12 + length;
  }
  return { width, height, channels, data };
}

// The size of the picture that covers `box`, in the picture's own shape; never
// larger than the picture.
export function coverSize(width, height, box) {
  const factor = Math.min(1, Math.max(box.width / width, box.height / height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

function joined(parts) {
  const whole = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.length;
  }
  return whole;
}

function unfilter(filter, row, previous, step) {
  const length = row.length;
  switch (filter) {
    case 0:
      return;
    case 1:
      for (let i = step; i < length; i += 1) row[i] += row[i - step];
      return;
    case 2:
      for (let i = 0; i < length; i += 1) row[i] += previous[i];
      return;
    case 3:
      for (let i = 0; i < step; i += 1) row[i] += previous[i] >> 1;
      for (let i = step; i < length; i += 1) row[i] += (row[i - step] + previous[i]) >> 1;
      return;
    case 4:
      for (let i = 0; i < step; i += 1) row[i] += previous[i];
      for (let i = step; i < length; i += 1) {
        const left = row[i - step];
        const up = previous[i];
        const corner = previous[i - step];
        const toLeft = Math.abs(up - corner);
        const toUp = Math.abs(left - corner);
        const toCorner = Math.abs(left + up - 2 * corner);
        row[i] += toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
      }
      return;
    default:
      throw new Error(`unknown row filter ${filter}`);
  }
}

// Adds one unfiltered row to the sums of the small picture's columns: colour
// weighted by alpha, and alpha.
function addRow(row, channels, columnOf, sums) {
  const width = columnOf.length;
  if (channels === 4) {
    for (let x = 0, i = 0; x < width; x += 1, i += 4) {
      const at = columnOf[x] * 4;
      const alpha = row[i + 3];
      sums[at] += row[i] * alpha;
      sums[at + 1] += row[i + 1] * alpha;
      sums[at + 2] += row[i + 2] * alpha;
      sums[at + 3] += alpha;
    }
  } else if (channels === 3) {
    for (let x = 0, i = 0; x < width; x += 1, i += 3) {
      const at = columnOf[x] * 4;
      sums[at] += row[i] * 255;
      sums[at + 1] += row[i + 1] * 255;
      sums[at + 2] += row[i + 2] * 255;
      sums[at + 3] += 255;
    }
  } else {
    for (let x = 0, i = 0; x < width; x += 1, i += channels) {
      const at = columnOf[x] * 4;
      const alpha = channels === 2 ? row[i + 1] : 255;
      const grey = row[i] * alpha;
      sums[at] += grey;
      sums[at + 1] += grey;
      sums[at + 2] += grey;
      sums[at + 3] += alpha;
    }
  }
}

// Writes the averages of the summed rows as row `y` of the small picture.
function writeRow(sums, columnWidths, rows, pixels, y) {
  const columns = columnWidths.length;
  for (let column = 0, at = 0, out = y * columns * 4; column < columns; column += 1, at += 4, out += 4) {
    const alpha = sums[at + 3];
    if (alpha > 0) {
      pixels[out] = sums[at] / alpha;
      pixels[out + 1] = sums[at + 1] / alpha;
      pixels[out + 2] = sums[at + 2] / alpha;
    }
    pixels[out + 3] = alpha / (columnWidths[column] * rows);
  }
  sums.fill(0);
}

// The pixels (RGBA) of `png`, as `readablePng` gives it, scaled down to `size`:
// each small pixel is the average of the picture's pixels that fall into it.
// Fails for image data that does not inflate to every row.
export function decodePngScaled(png, size) {
  const { width, height, channels, data } = png;
  const stride = width * channels;
  const columnOf = new Int32Array(width);
  const columnWidths = new Float64Array(size.width);
  for (let x = 0; x < width; x += 1) {
    columnOf[x] = Math.floor((x * size.width) / width);
    columnWidths[columnOf[x]] += 1;
  }
  const sums = new Float64Array(size.width * 4);
  const pixels = new Uint8ClampedArray(size.width * size.height * 4);
  const rowOf = (y) => Math.floor((y * size.height) / height);

  let previous = new Uint8Array(stride);
  let row = new Uint8Array(stride);
  let filled = 0;
  let filter = -1;
  let y = 0;
  let rowsSummed = 0;
  const take = (piece) => {
    for (let i = 0; i < piece.length && y < height; ) {
      if (filter < 0) {
        filter = piece[i];
        i += 1;
        continue;
      }
      const count = Math.min(stride - filled, piece.length - i);
      row.set(piece.subarray(i, i + count), filled);
      filled += count;
      i += count;
      if (filled < stride) continue;
      unfilter(filter, row, previous, channels);
      addRow(row, channels, columnOf, sums);
      rowsSummed += 1;
      if (y + 1 === height || rowOf(y + 1) !== rowOf(y)) {
        writeRow(sums, columnWidths, rowsSummed, pixels, rowOf(y));
        rowsSummed = 0;
      }
      [previous, row] = [row, previous];
      filled = 0;
      filter = -1;
      y += 1;
    }
  };

  inflate(data.length === 1 ? data[0] : joined(data), take);
  if (y < height) throw new Error(`image data ends after ${y} of ${height} rows`);
  return pixels;
}
