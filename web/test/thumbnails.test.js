// The Media Library's thumbnails without a browser: PNGs of every kind captures
// come in read straight into their small picture, checked against ImageMagick's
// own decoding of the same files, and the store that keeps each record's picture
// for the page's life.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { coverSize, decodePngScaled, readablePng } from '../src/pages/dashboard/png-thumbnail.js';
import { createThumbnailStore } from '../src/pages/dashboard/thumbnails.js';

const work = mkdtempSync(join(tmpdir(), 'vantrel-thumbnails-'));
after(() => rmSync(work, { recursive: true, force: true }));

// A picture of clouds of colour, so every row filter has something to predict,
// written by ImageMagick with the given options.
function picture(name, options, { width = 300, height = 170, alpha = false, grey = false } = {}) {
  const file = join(work, `${name}.png`);
  execFileSync('convert', [
    '-seed', '7', '-size', `${width}x${height}`, 'plasma:',
    ...(grey ? ['-colorspace', 'Gray'] : []),
    ...(alpha ? ['-alpha', 'set', '-channel', 'A', '-fx', 'i/w', '+channel'] : []),
    '-depth', '8', ...options.flatMap((option) => ['-define', option]), file,
  ]);
  return new Uint8Array(readFileSync(file));
}

// The RGBA picture written again by ImageMagick in another form.
const converted = (options) => new Uint8Array(execFileSync('convert', [join(work, 'RGBA.png'), ...options]));

// ImageMagick's pixels of the file, each small pixel the alpha-weighted average of
// the picture's pixels whose column and row fall into it.
function expectedPixels(file, width, height, size) {
  const raw = execFileSync('convert', [file, '-depth', '8', 'rgba:-']);
  const sums = new Float64Array(size.width * size.height * 5);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const from = (y * width + x) * 4;
      const to = (Math.floor((y * size.height) / height) * size.width + Math.floor((x * size.width) / width)) * 5;
      const alpha = raw[from + 3];
      for (let c = 0; c < 3; c += 1) sums[to + c] += raw[from + c] * alpha;
      sums[to + 3] += alpha;
      sums[to + 4] += 1;
    }
  }
  const pixels = [];
  for (let at = 0; at < sums.length; at += 5) {
    const alpha = sums[at + 3];
    for (let c = 0; c < 3; c += 1) pixels.push(alpha > 0 ? sums[at + c] / alpha : 0);
    pixels.push(alpha / sums[at + 4]);
  }
  return pixels;
}

const BOX = { width: 64, height: 40 };

describe('PNG thumbnails', () => {
  const cases = [
    ['RGB, no row filter', ['png:color-type=2', 'png:compression-filter=0']],
    ['RGB, Sub', ['png:color-type=2', 'png:compression-filter=1']],
    ['RGB, Up', ['png:color-type=2', 'png:compression-filter=2']],
    ['RGB, Average', ['png:color-type=2', 'png:compression-filter=3']],
    ['RGB, Paeth', ['png:color-type=2', 'png:compression-filter=4']],
    ['RGB, filters chosen per row', ['png:color-type=2', 'png:compression-filter=5']],
    ['RGB, stored blocks', ['png:color-type=2', 'png:compression-level=0']],
    ['RGB, fixed codes', ['png:color-type=2', 'png:compression-strategy=4']],
    ['RGBA', ['png:color-type=6'], { alpha: true }],
    ['grey', ['png:color-type=0'], { grey: true }],
    ['grey with alpha', ['png:color-type=4'], { grey: true, alpha: true }],
    ['a shape whose sides do not divide', ['png:color-type=2'], { width: 257, height: 131 }],
  ];
  it('reads every kind of PNG captures come in into its small picture, as ImageMagick sees it', () => {
    for (const [name, options, shape] of cases) {
      const bytes = picture(name, options, shape);
      const png = readablePng(bytes);
      assert.ok(png, name);
      const size = coverSize(png.width, png.height, BOX);
      const pixels = decodePngScaled(png, size);
      const expected = expectedPixels(join(work, `${name}.png`), png.width, png.height, size);
      assert.equal(pixels.length, expected.length, name);
      const worst = expected.reduce((most, value, i) => Math.max(most, Math.abs(value - pixels[i])), 0);
      assert.ok(worst <= 1, `${name}: a sample is off by ${worst}`);
    }
  });

  it('covers the box in the picture\'s own shape, never larger than the picture', () => {
    const sizes = [
      [[3840, 2160], { width: 372, height: 233 }, { width: 414, height: 233 }],
      [[1080, 1920], { width: 372, height: 233 }, { width: 372, height: 661 }],
      [[1600, 1000], { width: 372, height: 233 }, { width: 373, height: 233 }],
      [[200, 100], { width: 372, height: 233 }, { width: 200, height: 100 }],
    ];
    for (const [[width, height], box, expected] of sizes) {
      assert.deepEqual(coverSize(width, height, box), expected, `${width}x${height}`);
    }
  });

  it('leaves to the engine what it does not read, and fails for image data that ends early', () => {
    const others = [
      ['16-bit samples', picture('deep', ['png:color-type=2', 'png:bit-depth=16'])],
      ['a palette', converted(['-colors', '16', 'PNG8:-'])],
      ['interlacing', converted(['-interlace', 'PNG', 'png:-'])],
      ['a JPEG', converted(['jpg:-'])],
      ['a cut header', picture('RGB, Up', ['png:color-type=2']).subarray(0, 30)],
    ];
    for (const [name, bytes] of others) assert.equal(readablePng(bytes), null, name);

    const whole = picture('cut', ['png:color-type=2']);
    const png = readablePng(whole.subarray(0, Math.floor(whole.length / 2)));
    assert.throws(() => decodePngScaled(png, coverSize(png.width, png.height, BOX)), /Broken image data|ends after/);
  });
});

// A store over fake files and makers: each file's bytes name it, and every picture
// made is counted.
function storeOver(files) {
  const made = [];
  const pending = [];
  const makers = {
    count: 1,
    make: (bytes) =>
      new Promise((resolve) => {
        const name = String.fromCharCode(...bytes);
        made.push(name);
        pending.push(() => resolve(name === 'junk' ? null : new Blob([bytes])));
      }),
  };
  const readFileBytes = async (filepath) => {
    if (!(filepath in files)) throw `Failed to read ${filepath}`;
    return Uint8Array.from(files[filepath], (c) => c.charCodeAt(0));
  };
  const finishAll = async () => {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (pending.length === 0) return;
      pending.shift()();
    }
  };
  return { store: createThumbnailStore({ readFileBytes, makers }), made, finishAll };
}

describe('thumbnail store', () => {
  it('makes a record\'s picture once for every load that keeps it, and again when its file changed or failed', async () => {
    const { store, made, finishAll } = storeOver({ '/a.png': 'a', '/b.png': 'b', '/c.png': 'c', '/junk.png': 'junk' });
    const records = [
      { id: 'a', filepath: '/a.png' },
      { id: 'b', filepath: '/b.png' },
      { id: 'j', filepath: '/junk.png' },
      { id: 'x', filepath: '/missing.png' },
    ];
    const first = records.map((r) => store.picture(r.id, r.filepath, { width: 0, height: 0 }));
    await finishAll();
    const urls = await Promise.all(first);
    assert.deepEqual(urls.map((url) => typeof url === 'string'), [true, true, false, false]);
    assert.deepEqual(made, ['a', 'b', 'junk']);

    // The next load: b now points at another file, and only a and b are left.
    store.keepOnly([records[0], { id: 'b', filepath: '/c.png' }, records[2]]);
    const second = [
      store.picture('a', '/a.png', {}),
      store.picture('b', '/c.png', {}),
      store.picture('j', '/junk.png', {}),
    ];
    await finishAll();
    const again = await Promise.all(second);
    assert.equal(again[0], urls[0], 'a kept its picture');
    assert.notEqual(again[1], null);
    assert.deepEqual(made, ['a', 'b', 'junk', 'c', 'junk'], 'only the changed and the failed file are made again');
  });

  it('drops what still waits when the page is left, and keeps what was being made', async () => {
    const { store, made, finishAll } = storeOver({ '/a.png': 'a', '/b.png': 'b', '/c.png': 'c' });
    const asked = ['a', 'b', 'c'].map((id) => store.picture(id, `/${id}.png`, {}));
    // With one maker, a is being made, b is read ahead, c waits.
    await new Promise((resolve) => setTimeout(resolve, 0));
    store.stopWaiting();
    await finishAll();
    const [a, b, c] = await Promise.all(asked);
    assert.equal(typeof a, 'string');
    assert.equal(typeof b, 'string');
    assert.equal(c, null);
    assert.deepEqual(made, ['a', 'b']);
    assert.equal(await store.picture('a', '/a.png', {}), a, 'what was made is shown at the next visit');
  });
});
