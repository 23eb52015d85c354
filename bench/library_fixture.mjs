// A library of generated screen captures for the benchmarks: PNG files of lines of
// glyph-like strokes on white under a coloured title bar, which compress about as a
// screen of text does, and the records that list them (newest first).
import { copyFileSync, mkdirSync, mkdtempSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

import { chooseInDialog } from '../tests/e2e/harness.mjs';
import { pngChunk } from '../web/test/support/png.js';

function screenPng(width, height, seed, bar) {
  let state = seed;
  const random = () => ((state = (state * 1103515245 + 12345) >>> 0) / 2 ** 32);
  const stride = width * 3 + 1;
  const rows = Buffer.alloc(stride * height, 0xff);
  for (let y = 0; y < height; y += 1) rows[y * stride] = 0;
  const paint = (x, y, [r, g, b]) => {
    const at = y * stride + 1 + x * 3;
    rows[at] = r;
    rows[at + 1] = g;
    rows[at + 2] = b;
  };
  for (let y = 0; y < 32; y += 1) for (let x = 0; x < width; x += 1) paint(x, y, bar);
  for (let line = 48; line + 12 < height; line += 18) {
    for (let x = 12; x < width - 100; ) {
      const word = 20 + Math.floor(random() * 70);
      for (let column = x; column < x + word; column += 1) {
        const mask = Math.floor(random() * 512);
        for (let dy = 0; dy < 9; dy += 1) if (mask & (1 << dy)) paint(column, line + dy, [31, 41, 55]);
      }
      x += word + 8 + Math.floor(random() * 6);
      if (random() < 0.05) x += 400;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 6 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// `count` records of `width` x `height` files in a new temporary folder (`work`,
// for the caller to remove), and the files' average size.
export function makeLibrary({ count, width, height }) {
  const work = mkdtempSync(join(tmpdir(), 'vantrel-bench-library-'));
  const folder = join(work, 'captures');
  mkdirSync(folder);
  const bars = [[59, 130, 246], [229, 72, 77], [34, 197, 94], [234, 179, 8], [168, 85, 247], [20, 184, 166]];
  const screens = bars.map((bar, i) => {
    const file = join(work, `screen-${i}.png`);
    writeFileSync(file, screenPng(width, height, i + 1, bar));
    return file;
  });
  const records = Array.from({ length: count }, (_, i) => {
    const filepath = join(folder, `vantrel-bench-${String(i).padStart(3, '0')}.png`);
    copyFileSync(screens[i % screens.length], filepath);
    const seconds = count - i;
    return {
      id: `bench-${i}`,
      filepath,
      thumbnail_path: null,
      width,
      height,
      created_at: `2026-01-01 00:${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`,
      uploaded_media_id: null,
      annotations_json: null,
    };
  });
  const averageMiB = records.reduce((sum, r) => sum + statSync(r.filepath).size, 0) / count / 1048576;
  return { work, records, averageMiB };
}

// The user picks the folder of `makeLibrary`'s files (under `work`) in the dashboard's
// folder dialog: a page records only files of a folder chosen there.
export const chooseLibraryFolder = (run, work) =>
  chooseInDialog(run, 'dashboard', 'plugin:dialog|open', { directory: true, title: 'Select folder to import' },
    join(work, 'captures'));

// A page script that adds the records given as its argument to the library in one
// request; only the dashboard's page may, once `chooseLibraryFolder` chose their folder.
export const addRecordsInPage = `
  const bridge = window.webkit.messageHandlers.vantrel;
  const reply = JSON.parse(await bridge.postMessage(JSON.stringify({ cmd: 'add_capture_records', args: { records: arguments[0] } })));
  if (reply.error) throw reply.error;
  const refused = reply.ok.filter((outcome) => outcome !== null);
  if (refused.length) throw new Error(refused[0]);`;
