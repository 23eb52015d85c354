// The store that keeps each record's thumbnail for the page's life, over fake
// files whose pictures the program would make.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createThumbnailStore, thumbnailBox } from '../src/pages/dashboard/thumbnails.js';

// A store over fake files, two asked at once: each file's content names it, a
// missing file and one that is no picture are refused as the program refuses them,
// and every picture asked for is counted, with its box.
function storeOver(files) {
  const made = [];
  const boxes = [];
  const pending = [];
  const readThumbnail = (filepath, width, height) =>
    new Promise((resolve, reject) => {
      made.push(files[filepath] ?? filepath);
      boxes.push([width, height]);
      pending.push(() => {
        if (!(filepath in files)) reject(`Failed to read file ${filepath}`);
        else if (files[filepath] === 'junk') reject(`${filepath} is no picture`);
        else resolve(Uint8Array.from(files[filepath], (c) => c.charCodeAt(0)));
      });
    });
  const finishAll = async () => {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (pending.length === 0) return;
      pending.shift()();
    }
  };
  const shared = createThumbnailStore({ readThumbnail, askedAtOnce: 2 });
  return { shared, store: shared.holder(), made, boxes, finishAll };
}

describe('thumbnail store', () => {
  it('makes a record\'s picture once for every load that keeps it, and again when its file changed or failed', async () => {
    const { store, made, boxes, finishAll } = storeOver({ '/a.png': 'a', '/b.png': 'b', '/c.png': 'c', '/junk.png': 'junk' });
    const records = [
      { id: 'a', filepath: '/a.png' },
      { id: 'b', filepath: '/b.png' },
      { id: 'j', filepath: '/junk.png' },
      { id: 'x', filepath: '/missing.png' },
    ];
    const first = records.map((r) => store.picture(r.id, r.filepath));
    await finishAll();
    const urls = await Promise.all(first);
    assert.deepEqual(urls.map((url) => typeof url === 'string'), [true, true, false, false]);
    assert.deepEqual(made, ['a', 'b', 'junk', '/missing.png']);
    assert.deepEqual(boxes[0], [372, 233], 'the largest card at scale 1');

    // The next load: b now points at another file, and only a and b are left.
    store.keepOnly([records[0], { id: 'b', filepath: '/c.png' }, records[2]]);
    const second = [
      store.picture('a', '/a.png'),
      store.picture('b', '/c.png'),
      store.picture('j', '/junk.png'),
    ];
    await finishAll();
    const again = await Promise.all(second);
    assert.equal(again[0], urls[0], 'a kept its picture');
    assert.notEqual(again[1], null);
    assert.deepEqual(made, ['a', 'b', 'junk', '/missing.png', 'c', 'junk'], 'only the changed and the failed file are made again');
  });

  it('drops what still waits when the page is left, and keeps what was being made', async () => {
    const { store, made, finishAll } = storeOver({ '/a.png': 'a', '/b.png': 'b', '/c.png': 'c' });
    const asked = ['a', 'b', 'c'].map((id) => store.picture(id, `/${id}.png`));
    // Two asked at once: a and b are being made, c waits.
    await new Promise((resolve) => setTimeout(resolve, 0));
    store.stopWaiting();
    await finishAll();
    const [a, b, c] = await Promise.all(asked);
    assert.equal(typeof a, 'string');
    assert.equal(typeof b, 'string');
    assert.equal(c, null);
    assert.deepEqual(made, ['a', 'b']);
    assert.equal(await store.picture('a', '/a.png'), a, 'what was made is shown at the next visit');
  });

  it('shares a picture between the grids, and lets it go when neither holds it', async () => {
    const { shared, store: overview, made, finishAll } = storeOver({ '/a.png': 'a', '/b.png': 'b', '/junk.png': 'junk' });
    const media = shared.holder();
    const fromOverview = [overview.picture('a', '/a.png'), overview.picture('j', '/junk.png')];
    await finishAll();
    const [a] = await Promise.all(fromOverview);
    assert.equal(await media.picture('a', '/a.png'), a, 'the Media Library shows what the Overview made');
    assert.deepEqual(made, ['a', 'junk']);

    // The Overview is loaded again without a: the Media Library still holds it.
    overview.keepOnly([{ id: 'b', filepath: '/b.png' }]);
    assert.equal(await media.picture('a', '/a.png'), a);
    // A picture that failed is tried again by whichever grid asks next.
    const retried = media.picture('j', '/junk.png');
    await finishAll();
    assert.equal(await retried, null);
    assert.deepEqual(made, ['a', 'junk', 'junk']);

    media.keepOnly([]);
    const again = media.picture('a', '/a.png');
    await finishAll();
    assert.notEqual(await again, a, 'let go by both, a is made anew');
    assert.deepEqual(made, ['a', 'junk', 'junk', 'a']);
  });

  it('asks for the card\'s own width, rounded up, and makes a picture again only for a card grown past it', async () => {
    const cases = [
      // area width (CSS px), scale, box
      [0, 1, [372, 233]],
      [199, 1, [224, 141]],
      [224, 1, [224, 141]],
      [199, 2, [416, 261]],
      [500, 1, [372, 233]],
      [500, 2, [744, 466]],
    ];
    for (const [width, scale, box] of cases) {
      const { width: w, height: h } = thumbnailBox(width, scale);
      assert.deepEqual([w, h], box, `${width} px at scale ${scale}`);
    }

    const { store, made, boxes, finishAll } = storeOver({ '/a.png': 'a' });
    const first = store.picture('a', '/a.png', thumbnailBox(199, 1));
    await finishAll();
    const small = await first;
    assert.equal(await store.picture('a', '/a.png', thumbnailBox(180, 1)), small, 'a narrower card shows it too');
    const grown = store.picture('a', '/a.png', thumbnailBox(300, 1));
    await finishAll();
    assert.notEqual(await grown, small);
    assert.deepEqual(boxes, [[224, 141], [320, 201]]);
    assert.deepEqual(made, ['a', 'a']);
  });
});
