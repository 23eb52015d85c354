// The dashboard's thumbnails are made by the program, off its main thread: the page
// gets a small PNG that covers the box it asks for, or the file itself when the
// picture is no larger, and no other window may ask.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { constants, createDeflate, deflateSync } from 'node:zlib';

import { applicationNameTaken, importThroughDialog, startProgram, waitFor } from './harness.mjs';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
};

// An RGB PNG whose columns alternate between red and blue.
function stripes(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set(x % 2 ? [0, 0, 255] : [255, 0, 0], 1 + x * 3);
  const rows = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A 1-bit grey PNG of zeros, deflated as it is made: 100000 x 100000 pixels take
// about 5 MB, and pass every check of the data against the header.
async function zeros(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([1, 0, 0, 0, 0], 8);
  const deflater = createDeflate({ level: constants.Z_BEST_SPEED });
  const parts = [];
  deflater.on('data', (part) => parts.push(part));
  const done = new Promise((resolve) => deflater.on('end', resolve));
  const rows = 100;  // at once; every height here is a multiple
  const block = Buffer.alloc((1 + Math.ceil(width / 8)) * rows);
  for (let y = 0; y < height; y += rows) {
    if (!deflater.write(block)) await new Promise((resolve) => deflater.once('drain', resolve));
  }
  deflater.end();
  await done;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', Buffer.concat(parts)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const running = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

test('the dashboard gets small PNGs covering its box, several at once, and the toolbar is refused', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-thumbnails-'));
  const big = join(folder, 'big.png');
  const small = join(folder, 'small.png');
  writeFileSync(big, stripes(1280, 720));
  writeFileSync(small, stripes(100, 50));
  const program = await startProgram({ ownData: true });
  try {
    await program.invoke('toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'dashboard', url: 'dashboard.html', width: 300, height: 200 } });
    await program.pageModules('dashboard');
    // The dashboard makes thumbnails of the library's files alone: these come from a
    // folder the user imported.
    assert.deepEqual(await importThroughDialog(program, 'dashboard', folder, [big, small, join(folder, 'missing.png')]),
      [null, null, null]);
    const outcome = await program.script(
      'dashboard',
      `const [big, small, missing] = arguments;
       const { ipc } = window.__modules;
       const seen = async (bytes) => {
         const view = new DataView(bytes.buffer, bytes.byteOffset);
         const picture = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
         const canvas = new OffscreenCanvas(picture.width, picture.height);
         const context = canvas.getContext('2d');
         context.drawImage(picture, 0, 0);
         return { size: [view.getUint32(16), view.getUint32(20)],
                  middle: Array.from(context.getImageData(picture.width >> 1, picture.height >> 1, 1, 1).data),
                  bytes: bytes.length };
       };
       const refusal = (promise) => promise.then(() => 'answered', (reason) => reason);
       const made = await Promise.all([big, big, big, small].map((path) => ipc.readThumbnail(path, 320, 180)));
       return {
         made: await Promise.all(made.map(seen)),
         kinds: made.map((bytes) => bytes instanceof Uint8Array),
         missing: await refusal(ipc.readThumbnail(missing, 320, 180)),
         noBox: await refusal(ipc.readThumbnail(big, 0, 180)),
       };`,
      big,
      small,
      join(folder, 'missing.png'),
    );
    assert.equal(outcome.error, undefined);
    const { made, kinds, missing, noBox } = outcome.value;
    assert.deepEqual(kinds, [true, true, true, true]);
    for (const thumbnail of made.slice(0, 3)) {
      assert.deepEqual(thumbnail.size, [320, 180]);
      const [red, green, blue, alpha] = thumbnail.middle;
      assert.ok(Math.abs(red - 128) <= 2 && green <= 2 && Math.abs(blue - 128) <= 2 && alpha === 255,
        `red and blue columns mix to purple, not ${thumbnail.middle}`);
    }
    assert.deepEqual(made[3].size, [100, 50]);
    assert.equal(made[3].bytes, readFileSync(small).length, 'a picture no larger than the box comes as it is');
    assert.match(missing, /^Failed to read file .*missing\.png: /);
    assert.equal(noBox,
      'invalid args `width` for command `read_thumbnail`: a box side is from 1 to 4096 pixels, not 0');

    assert.deepEqual(await program.invoke('toolbar', 'read_thumbnail', { filepath: big, width: 320, height: 180 }),
      { error: 'Command read_thumbnail not allowed by ACL' });
  } finally {
    await program.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('picture bombs in the library are refused at once, and a quit while thumbnails are made ends the program', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-bombs-'));
  const bomb = await zeros(100000, 100000);
  const bombs = Array.from({ length: 7 }, (_, n) => join(folder, `bomb-${n}.png`));
  for (const path of bombs) writeFileSync(path, bomb);
  const large = join(folder, 'large.png');
  writeFileSync(large, await zeros(8100, 8100));
  const program = await startProgram({ ownData: true });
  try {
    await program.invoke('toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'dashboard', url: 'dashboard.html', width: 300, height: 200 } });
    await program.pageModules('dashboard');
    await importThroughDialog(program, 'dashboard', folder, [...bombs, large]);
    const refused = await program.script(
      'dashboard',
      `const { ipc } = window.__modules;
       return Promise.all(arguments[0].map((path) =>
         ipc.readThumbnail(path, 320, 180).then(() => 'answered', (reason) => reason)));`,
      bombs,
    );
    assert.equal(refused.error, undefined);
    for (const [n, reason] of refused.value.entries()) {
      assert.equal(reason, `Failed to make a thumbnail of ${bombs[n]}: a picture of 100000x100000 ` +
        'pixels is too large for a thumbnail (at most 67108864 pixels)');
    }

    // Every worker busy with a picture just within the bound, more waiting.
    await program.script(
      'dashboard',
      `const { ipc } = window.__modules;
       window.__thumbnails = Array.from({ length: 40 }, () => ipc.readThumbnail(arguments[0], 320, 180));`,
      large,
    );
    const pid = program.programPid();
    process.kill(pid, 'SIGTERM');
    await waitFor('the program to end', () => !running(pid), 10000);
    assert.equal(applicationNameTaken(), false, 'a relaunch finds no first instance');
  } finally {
    await program.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
