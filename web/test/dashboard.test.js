// The dashboard's texts and records without the DOM: the media grid's items, its
// filter and search, the records the imports add, and the counted toasts.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  buildMediaItems,
  canvasTitle,
  deletedText,
  importRecord,
  visibleMediaItems,
  addedText,
  addingText,
  importedFilesText,
  importedImagesText,
  uploadedText,
  uploadingText,
  uploadName,
  syncStatusLabel,
  syncStatusTitle,
} from '../src/pages/dashboard/library.js';
import { installFakeBridge } from './support/fake-bridge.js';
import { timeAgo } from '../src/shared/library-text.js';

const NOW = Date.parse('2026-12-14T18:11:29.123Z');

const record = (id, filepath, extra = {}) => ({
  id,
  filepath,
  thumbnail_path: null,
  width: 1920,
  height: 1080,
  created_at: '2026-12-14 18:01:29',
  uploaded_media_id: null,
  annotations_json: null,
  ...extra,
});

describe('media items', () => {
  it('names local items by the last part of their path, "capture" when it is empty', () => {
    const cases = [
      ['/home/u/shots/shot.png', 'shot.png'],
      ['C:\\Users\\u\\Pictures\\win.jpg', 'win.jpg'],
      ['/home/u/mixed\\both.png', 'both.png'],
      ['/home/u/folder/', 'capture'],
      ['C:\\trailing\\', 'capture'],
      ['plain.png', 'plain.png'],
      ['', 'capture'],
    ];
    for (const [filepath, filename] of cases) {
      const [item] = buildMediaItems({ records: [record('a', filepath)], now: NOW });
      assert.equal(item.filename, filename, filepath);
      assert.equal(item.filepath, filepath);
    }
  });

  it('builds local items with their ids, sizes, age and sync state', () => {
    const records = [
      record('queued', '/c/1.png'),
      record('retrying', '/c/2.png', { uploaded_media_id: 'm-9' }),
      record('uploaded', '/c/3.png', { uploaded_media_id: 'm-1' }),
      record('blank-id', '/c/4.png', { uploaded_media_id: '' }),
      record('plain', '/c/5.png', { width: 0, height: 0, created_at: '2026-12-14T16:11:29.000Z' }),
    ];
    const syncStates = new Map([
      ['queued', 'pending'],
      ['retrying', 'failed'],
    ]);
    const items = buildMediaItems({ records, syncStates, now: NOW });
    assert.deepEqual(
      items.map((item) => [item.id, item.recordId, item.source, item.syncStatus, item.width, item.height, item.timeAgo]),
      [
        ['local-queued', 'queued', 'local', 'pending', 1920, 1080, '10m ago'],
        ['local-retrying', 'retrying', 'local', 'failed', 1920, 1080, '10m ago'],
        ['local-uploaded', 'uploaded', 'local', 'synced', 1920, 1080, '10m ago'],
        ['local-blank-id', 'blank-id', 'local', 'local', 1920, 1080, '10m ago'],
        ['local-plain', 'plain', 'local', 'local', 0, 0, '2h ago'],
      ],
    );
  });

  it('names web items by their source address, else "cloud-" and their id, after the local ones', () => {
    const webMedia = [
      { id: 'm1', sourceUrl: 'https://cdn.example/u/7/photo.png', thumbnailUrl: 'https://cdn.example/t/1.png',
        storageUrl: 'https://cdn.example/s/1.png', width: 800, height: 600, createdAt: '2026-12-13T18:11:29.123Z' },
      { id: 'm2', storageUrl: 'https://cdn.example/s/2.png' },
      { id: 'm3', sourceUrl: 'https://cdn.example/u/7/', thumbnailUrl: '', storageUrl: 'https://cdn.example/s/3.png' },
      { id: 'm4', sourceUrl: null, width: 640 },
    ];
    const items = buildMediaItems({ records: [record('a', '/c/a.png')], webMedia, now: NOW });
    assert.equal(items[0].id, 'local-a');
    assert.deepEqual(
      items.slice(1).map(({ id, source, filename, width, height, timeAgo: age, thumbnailUrl, cloudMediaId, filepath, syncStatus }) =>
        [id, source, filename, width, height, age, thumbnailUrl, cloudMediaId, filepath, syncStatus]),
      [
        ['cloud-m1', 'cloud', 'photo.png', 800, 600, '1d ago', 'https://cdn.example/t/1.png', 'm1', undefined, undefined],
        ['cloud-m2', 'cloud', 'cloud-m2', 0, 0, '', 'https://cdn.example/s/2.png', 'm2', undefined, undefined],
        ['cloud-m3', 'cloud', 'cloud-m3', 0, 0, '', 'https://cdn.example/s/3.png', 'm3', undefined, undefined],
        ['cloud-m4', 'cloud', 'cloud-m4', 640, 0, '', null, 'm4', undefined, undefined],
      ],
    );
  });

  it('skips web items that cannot be read and keeps at most the number asked for', () => {
    const unreadable = [null, 7, 'm', [], {}, { id: '' }, { id: null }, { id: Number.NaN }];
    const readable = Array.from({ length: 5 }, (_, n) => ({ id: n === 0 ? 0 : `m${n}` }));
    const cases = [
      [[...unreadable, ...readable], Infinity, ['cloud-0', 'cloud-m1', 'cloud-m2', 'cloud-m3', 'cloud-m4']],
      [[readable[1], null, readable[2], readable[3]], 2, ['cloud-m1', 'cloud-m2']],
      [readable, 0, []],
      [unreadable, 3, []],
    ];
    for (const [webMedia, mediaAsked, ids] of cases) {
      const items = buildMediaItems({ records: [record('a', '/c/a.png')], webMedia, mediaAsked, now: NOW });
      assert.deepEqual(items.map((item) => item.id), ['local-a', ...ids], JSON.stringify({ webMedia, mediaAsked }));
    }
  });

  it('gives each sync state its badge text and tooltip', () => {
    const cases = [
      ['synced', 'Synced', 'Uploaded to Vantrel'],
      ['pending', 'Syncing', 'Waiting to sync to Vantrel'],
      ['failed', 'Sync failed', 'Last sync attempt failed — will retry'],
      ['local', 'Local only', 'Only on this device'],
    ];
    for (const [state, label, title] of cases) {
      assert.equal(syncStatusLabel(state), label, state);
      assert.equal(syncStatusTitle(state), title, state);
    }
  });
});

describe('filter and search', () => {
  const items = buildMediaItems({
    records: [record('1', '/c/shot.png'), record('2', '/c/my shot.PNG'), record('3', '/c/notes.jpg')],
    webMedia: [{ id: 'w', sourceUrl: 'https://cdn.example/Shot-web.png' }],
    now: NOW,
  });
  const names = (filter, search) => visibleMediaItems(items, filter, search).map((item) => item.filename);

  it('keeps one source for "local" and "cloud", and all for any other filter', () => {
    assert.deepEqual(names('local', ''), ['shot.png', 'my shot.PNG', 'notes.jpg']);
    assert.deepEqual(names('cloud', ''), ['Shot-web.png']);
    assert.deepEqual(names('all', ''), ['shot.png', 'my shot.PNG', 'notes.jpg', 'Shot-web.png']);
    assert.deepEqual(names('anything', ''), names('all', ''));
  });

  it('matches the text as typed, in any letter case, blanks included', () => {
    const cases = [
      ['PNG', 'all', ['shot.png', 'my shot.PNG', 'Shot-web.png']],
      ['shot', 'local', ['shot.png', 'my shot.PNG']],
      [' ', 'all', ['my shot.PNG']],
      [' shot', 'all', ['my shot.PNG']],
      ['shot ', 'all', []],
      ['.JPG', 'cloud', []],
    ];
    for (const [search, filter, expected] of cases) {
      assert.deepEqual(names(filter, search), expected, `"${search}" with ${filter}`);
    }
  });
});

describe('import records', () => {
  it('points at the file where it lies, with the kind, device, time and count in the id', () => {
    assert.deepEqual(
      importRecord({ kind: 'file', deviceId: 'dev-1', now: NOW, n: 0, filepath: '/home/u/a.png' }),
      {
        id: `upload-dev-1-${NOW}-0`,
        filepath: '/home/u/a.png',
        thumbnail_path: null,
        width: 0,
        height: 0,
        created_at: '2026-12-14T18:11:29.123Z',
        uploaded_media_id: null,
        annotations_json: null,
      },
    );
    const folder = importRecord({ kind: 'folder', deviceId: 'dev-1', now: NOW + 5, n: 3, filepath: '/p/b.jpg', width: 640, height: 480 });
    assert.equal(folder.id, `import-dev-1-${NOW + 5}-3`);
    assert.deepEqual([folder.width, folder.height, folder.created_at], [640, 480, '2026-12-14T18:11:29.128Z']);
  });

  it('adds every record in one command, numbered by its place, and counts what the library refused', async () => {
    const { addRecords } = await import('../src/pages/dashboard/imports.js');
    const sent = [];
    installFakeBridge(({ cmd, args }) => {
      if (cmd === 'get_device_id') return { ok: 'dev-7' };
      sent.push(args.records);
      return { ok: args.records.map((record) => (record.filepath === '/p/2.png' ? 'Failed to insert record: disk full' : null)) };
    });
    const failures = [];
    const realError = console.error;
    console.error = (...line) => failures.push(line);
    let result;
    try {
      result = await addRecords(
        'folder',
        [1, 2, 3].map((n) => ({ filepath: `/p/${n}.png`, width: n, height: n })),
        'Failed to import image:',
      );
    } finally {
      console.error = realError;
    }
    assert.deepEqual(result, { added: 2, refused: 1, firstRefusal: 'Failed to insert record: disk full' });
    assert.equal(sent.length, 1, 'one command');
    assert.deepEqual(sent[0].map((r) => [r.id.replace(/-\d+-(\d)$/, '-<ms>-$1'), r.filepath, r.width]), [
      ['import-dev-7-<ms>-0', '/p/1.png', 1],
      ['import-dev-7-<ms>-1', '/p/2.png', 2],
      ['import-dev-7-<ms>-2', '/p/3.png', 3],
    ]);
    assert.deepEqual(failures, [['Failed to import image:', '/p/2.png', 'Failed to insert record: disk full']]);
  });
});

describe('toast texts', () => {
  it('says one thing in the singular and every other count in the plural', () => {
    const cases = [
      [importedFilesText, 'Imported 1 file', 'Imported 0 files', 'Imported 3 files'],
      [importedImagesText, 'Imported 1 image', 'Imported 0 images', 'Imported 3 images'],
      [uploadingText, 'Uploading 1 file...', 'Uploading 0 files...', 'Uploading 3 files...'],
      [uploadedText, 'Uploaded 1 file', 'Uploaded 0 files', 'Uploaded 3 files'],
      [(n) => addingText(n, 'Trip'), 'Adding 1 item to "Trip"...', 'Adding 0 items to "Trip"...', 'Adding 3 items to "Trip"...'],
      [(n) => addedText(n, 'Trip'), 'Added 1 item to "Trip"', 'Added 0 items to "Trip"', 'Added 3 items to "Trip"'],
      [(n) => deletedText(n, 0, n), 'Deleted 1 item', 'Deleted 0 items', 'Deleted 3 items'],
    ];
    for (const [text, one, none, three] of cases) {
      assert.deepEqual([text(1), text(0), text(3)], [one, none, three]);
    }
  });

  it('never counts cloud items as deleted and says when they were left', () => {
    const cases = [
      // deleted, cloud items selected, local items selected
      [[1, 1, 1], 'Deleted 1 item; 1 cloud item left on Vantrel'],
      [[2, 3, 2], 'Deleted 2 items; 3 cloud items left on Vantrel'],
      [[0, 1, 1], 'Deleted 0 items; 1 cloud item left on Vantrel'],
      [[0, 2, 0], 'Nothing deleted: cloud media can only be deleted on Vantrel'],
    ];
    for (const [args, expected] of cases) assert.equal(deletedText(...args), expected, String(args));
  });

  it('names a canvas collection by the date and an upload by the file', () => {
    assert.equal(canvasTitle(new Date(2026, 11, 4)), 'Canvas - Dec 4, 2026');
    assert.equal(uploadName('/c/shot.png'), 'shot.png');
    assert.equal(uploadName('/c/'), 'capture.png');
  });
});

describe('timeAgo', () => {
  it('reads zoneless library times as UTC and zoned ones as they say', () => {
    const cases = [
      ['2026-12-14 18:11:00', 'Just now'],
      ['2026-12-14 18:10:29', '1m ago'],
      ['2026-12-14 17:11:30', '59m ago'],
      ['2026-12-14 17:11:29', '1h ago'],
      ['2026-12-13 18:11:30', '23h ago'],
      ['2026-12-13 18:11:29', '1d ago'],
      ['2026-12-14T20:11:29+02:00', 'Just now'],
      ['2026-12-14T10:11:29.123-06:00', '2h ago'],
      ['2026-12-04T18:11:29.123Z', '10d ago'],
      ['2027-01-01 00:00:00', 'Just now'],
      ['not a time', ''],
      ['', ''],
      [null, ''],
    ];
    for (const [text, expected] of cases) assert.equal(timeAgo(text, NOW), expected, String(text));
  });
});
