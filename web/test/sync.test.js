// The upload-queue sync pass against the fake web service, with the queue and the
// library answered through the fake bridge and real files on disk.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, beforeEach, describe, it } from 'node:test';
import { setImmediate as turn, setTimeout as delay } from 'node:timers/promises';
import { manualClock } from './support/clock.js';
import { pngBytes } from './support/png.js';
import {
  installBackend,
  keepFetchLocal,
  loadPageModule,
  startWebService,
  until,
} from './support/web-service.js';

const service = await startWebService();
const local = keepFetchLocal(service);
const backend = installBackend({ url: service.url });
const sync = await loadPageModule('sync');
const folder = mkdtempSync(join(tmpdir(), 'vantrel-sync-'));
after(async () => {
  local.restore();
  await service.close();
  rmSync(folder, { recursive: true, force: true });
});

const png = Buffer.from(pngBytes(2, 2));
function file(name, bytes = png) {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
}

// A queued capture whose file exists, and its library record.
function queued(id, { attempts = 0, status = attempts ? 'failed' : 'pending', annotations = null, name = `${id}.png`, bytes } = {}) {
  const filepath = file(name, bytes);
  backend.queueRow({ id, filepath, filename: name, attempts, status });
  backend.captures.set(id, { id, filepath, annotations_json: annotations, uploaded_media_id: null });
  return filepath;
}

const uploads = () => service.requests.filter((r) => r.route === 'POST /api/media/upload');

beforeEach(async () => {
  // A pass of the previous test that is still reading a reply must not see this one's rows.
  for (let i = 0; i < 20; i += 1) await turn();
  service.reset();
  backend.useUrl(service.url);
  backend.token = 'vtl_sync';
  backend.refuse = {};
  backend.queue = [];
  backend.captures.clear();
  backend.calls.length = 0;
});

describe('a sync pass', () => {
  it('uploads the rows below five attempts in queue order, and skips the rest', async () => {
    queued('c-0', { attempts: 0 });
    queued('c-4', { attempts: 4 });
    queued('c-5', { attempts: 5 });
    queued('c-7', { attempts: 7 });
    await sync.syncPendingUploads();
    assert.deepEqual(uploads().map((r) => r.parts[0].filename), ['c-0.png', 'c-4.png']);
    assert.deepEqual(backend.queue.map((row) => [row.id, row.attempts]), [['c-5', 5], ['c-7', 7]]);
    const ids = service.state.media.map((m) => m.id).reverse();
    assert.deepEqual(
      ['c-0', 'c-4'].map((id) => backend.captures.get(id).uploaded_media_id),
      ids,
      'each capture records its media id',
    );
    assert.equal(backend.count('read_file_bytes'), 2);
  });

  it('sends the bytes as image/png under the file\'s own name, with the token alone', async () => {
    const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46]);
    queued('imported-1', { name: 'holiday photo.jpg', bytes: jpeg });
    await sync.syncPendingUploads();
    const [request] = uploads();
    assert.deepEqual(
      request.parts.map(({ name, filename, type, data }) => ({ name, filename, type, data: [...data] })),
      [{ name: 'file', filename: 'holiday photo.jpg', type: 'image/png', data: [...jpeg] }],
    );
    assert.equal(request.headers.authorization, 'Bearer vtl_sync');
    assert.equal(request.headers['x-vantrel-client'], undefined);
    assert.equal(request.headers['x-vantrel-client-version'], undefined);
    assert.deepEqual(backend.queue, []);
  });

  it('leaves the stored annotations and the image alone and records the media id', async () => {
    queued('c-ann', { annotations: '[{"type":"arrow","points":[1,2,3,4]}]' });
    await sync.syncPendingUploads();
    const update = backend.calls.find((c) => c.cmd === 'update_capture');
    assert.deepEqual(update.args, {
      id: 'c-ann',
      pngBytes: null,
      annotationsJson: null,
      uploadedMediaId: service.state.media[0].id,
    });
    const capture = backend.captures.get('c-ann');
    assert.equal(capture.annotations_json, '[{"type":"arrow","points":[1,2,3,4]}]');
    assert.equal(capture.uploaded_media_id, service.state.media[0].id);
    assert.equal(capture.changedPixels, undefined);
  });

  it('tells every window of a media id once it is recorded, and of none it could not record', async () => {
    const told = () => backend.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => c.args);
    queued('c-up');
    await sync.syncPendingUploads();
    const order = backend.calls.map((c) => c.cmd).filter((cmd) => ['update_capture', 'plugin:event|emit'].includes(cmd));
    assert.deepEqual(order, ['update_capture', 'plugin:event|emit'], 'after the record has it');
    assert.deepEqual(told(), [{ event: 'capture-synced', payload: { captureId: 'c-up' } }]);
    // No id in the reply; a record that refuses the id (the capture was deleted).
    for (const [reply, refusal] of [[{ body: { ok: true } }, null], [undefined, 'Capture c-gone not found']]) {
      backend.calls.length = 0;
      backend.refuse = refusal ? { update_capture: refusal } : {};
      queued('c-gone');
      if (reply) service.scriptOnce('POST /api/media/upload', reply);
      await sync.syncPendingUploads();
      assert.deepEqual(told(), [], refusal ?? 'no id');
    }
  });

  it('records a failure status with the service\'s error, else the status, and one more attempt', async () => {
    // reply, last_error
    const cases = [
      [{ status: 500, body: { message: 'no error member' } }, 'HTTP 500'],
      [{ status: 500, empty: true }, 'HTTP 500'],
      [{ status: 413, body: { error: 'File too large' } }, 'File too large'],
      [{ status: 502, body: '<h1>Bad gateway</h1>' }, 'HTTP 502'],
      [{ status: 426, body: { error: 'Update required', message: 'Old' } }, 'Update required'],
      [{ status: 403, body: { error: '' } }, 'HTTP 403'],
    ];
    for (const [reply, text] of cases) {
      backend.queue = [];
      queued('c-1', { attempts: 2 });
      service.scriptOnce('POST /api/media/upload', reply);
      await sync.syncPendingUploads();
      assert.deepEqual(backend.queue.map(({ status, attempts, last_error }) => ({ status, attempts, last_error })), [
        { status: 'failed', attempts: 3, last_error: text },
      ], JSON.stringify(reply));
    }
    assert.equal(backend.count('update_capture'), 0);
  });

  it('ends the pass on a refused token without counting it, signs out, tells once, and resumes after sign-in', async () => {
    const told = [];
    sync.onSignInNeeded((text) => told.push(text));
    queued('c-a', { attempts: 0 });
    queued('c-b', { attempts: 1 });
    queued('c-c', { attempts: 4 });
    service.state.tokens = ['vtl_fresh'];
    const rowsBefore = backend.queue.map(({ id, status, attempts, last_error }) => ({ id, status, attempts, last_error }));
    await sync.syncPendingUploads();
    assert.equal(uploads().length, 1, 'the first refusal ends the pass');
    assert.deepEqual(backend.queue.map(({ id, status, attempts, last_error }) => ({ id, status, attempts, last_error })), rowsBefore);
    assert.equal(backend.token, null, 'the refused token is gone');
    assert.deepEqual(told, [sync.SIGN_IN_AGAIN_TEXT]);

    await sync.syncPendingUploads();
    assert.equal(uploads().length, 1, 'signed out, nothing is sent');

    backend.token = 'vtl_fresh';
    await sync.syncPendingUploads();
    assert.equal(uploads().length, 4);
    assert.deepEqual(backend.queue, []);
    assert.deepEqual(told, [sync.SIGN_IN_AGAIN_TEXT]);
  });

  it('keeps a token stored during the pass that the service refused another one for', async () => {
    queued('c-a');
    service.state.tokens = ['vtl_fresh'];
    service.scriptOnce('POST /api/media/upload', { status: 401, body: { error: 'Unauthorized' }, delay: 100 });
    const pass = sync.syncPendingUploads();
    await until('the upload', () => uploads().length === 1);
    backend.token = 'vtl_fresh';
    await pass;
    assert.equal(backend.token, 'vtl_fresh');
    assert.deepEqual(backend.queue.map(({ attempts }) => attempts), [0]);
  });

  it('keeps a numeric media id as its decimal text, and an id it cannot keep as an error on the row', async () => {
    // reply's id, the capture's media id after the pass, the row left (its error) or none
    const cases = [
      [12345, '12345', null],
      [0, '0', null],
      ['m-1', 'm-1', null],
      [{ value: 1 }, null, 'The web service answered a media id the library cannot keep: {"value":1}'],
      [[1, 2], null, 'The web service answered a media id the library cannot keep: [1,2]'],
      [true, null, 'The web service answered a media id the library cannot keep: true'],
      [1.5, null, 'The web service answered a media id the library cannot keep: 1.5'],
      [2 ** 53, null, `The web service answered a media id the library cannot keep: ${2 ** 53}`],
    ];
    for (const [id, kept, error] of cases) {
      backend.queue = [];
      queued('c-1', { attempts: 1 });
      service.scriptOnce('POST /api/media/upload', { body: { id } });
      await sync.syncPendingUploads();
      const name = JSON.stringify(id);
      assert.equal(backend.captures.get('c-1').uploaded_media_id, kept, name);
      assert.deepEqual(
        backend.queue.map(({ status, attempts, last_error }) => ({ status, attempts, last_error })),
        error ? [{ status: 'failed', attempts: 2, last_error: error }] : [],
        name,
      );
    }
  });

  it('takes the row out of the queue on a success without an id or without JSON, leaving the capture', async () => {
    for (const reply of [{ body: { ok: true } }, { body: 'stored' }, { status: 204 }, { body: { id: '' } }]) {
      queued('c-1');
      service.scriptOnce('POST /api/media/upload', reply);
      await sync.syncPendingUploads();
      assert.deepEqual(backend.queue, [], JSON.stringify(reply));
      assert.equal(backend.captures.get('c-1').uploaded_media_id, null, JSON.stringify(reply));
    }
    assert.equal(backend.count('update_capture'), 0);
  });

  it('records a refused command with its own text, and a network failure with the browser\'s', async () => {
    backend.queueRow({ id: 'gone', filepath: join(folder, 'missing.png'), filename: 'missing.png' });
    queued('dropped');
    service.scriptOnce('POST /api/media/upload', { drop: true });
    await sync.syncPendingUploads();
    const errors = Object.fromEntries(backend.queue.map((row) => [row.id, row.last_error]));
    assert.match(errors.gone, /^Failed to read file .*missing\.png: ENOENT/);
    assert.equal(errors.dropped, 'fetch failed');
  });

  it('follows no redirect: the row keeps its place with the refusal and one more attempt', async (t) => {
    const elsewhere = await startWebService();
    t.after(() => elsewhere.close());
    for (const status of [302, 307, 308]) {
      backend.queue = [];
      queued('c-1', { attempts: 1 });
      service.scriptOnce('POST /api/media/upload', {
        status,
        headers: { location: `${elsewhere.url}/api/media/upload` },
        empty: true,
      });
      await sync.syncPendingUploads();
      assert.deepEqual(backend.queue.map(({ status: s, attempts, last_error }) => [s, attempts, last_error]), [
        ['failed', 2, 'The web service answered with a redirect, which was not followed'],
      ], `status ${status}`);
    }
    assert.deepEqual(elsewhere.requests, [], 'nothing sent to another origin');
    assert.equal(backend.captures.get('c-1').uploaded_media_id, null);
  });

  it('uploads again later when the row could not be taken out of the queue', async () => {
    queued('c-1');
    backend.refuse.mark_upload_done = 'Failed to remove upload: database is locked';
    await sync.syncPendingUploads();
    assert.deepEqual(backend.queue.map((r) => [r.status, r.attempts, r.last_error]), [
      ['failed', 1, 'Failed to remove upload: database is locked'],
    ]);
    backend.refuse = {};
    await sync.syncPendingUploads();
    assert.deepEqual(backend.queue, []);
    assert.equal(uploads().length, 2);
  });

  it('ends quietly without a token, a readable queue or a way to mark a failure', async () => {
    queued('c-1');
    queued('c-2');
    for (const token of [null, '']) {
      backend.token = token;
      await sync.syncPendingUploads();
    }
    assert.deepEqual(uploads(), []);
    assert.equal(backend.count('get_settings'), 0, 'signed out, the pass ends before the settings');
    assert.equal(backend.count('get_pending_uploads'), 0);

    backend.token = 'vtl_sync';
    backend.refuse.get_token = 'Platform secure storage failure: locked';
    await sync.syncPendingUploads();
    backend.refuse = { get_pending_uploads: 'Query failed: disk I/O error' };
    await sync.syncPendingUploads();
    assert.deepEqual(uploads(), []);

    backend.refuse = { mark_upload_failed: 'Failed to update upload status: locked' };
    service.script('POST /api/media/upload', { status: 500 });
    await sync.syncPendingUploads();
    assert.equal(uploads().length, 1, 'the pass ends at the first row it cannot mark');
    assert.deepEqual(backend.queue.map((r) => [r.id, r.attempts]), [['c-1', 0], ['c-2', 0]]);

    // An uploaded row's writes run beside the next upload: the pass ends after that one.
    service.reset();
    queued('c-3');
    backend.refuse.mark_upload_done = 'Failed to remove upload: disk I/O error';
    await sync.syncPendingUploads();
    assert.deepEqual(uploads().map((r) => r.parts[0].filename), ['c-1.png', 'c-2.png']);
    assert.deepEqual(backend.queue.map((r) => [r.id, r.attempts]), [['c-1', 0], ['c-2', 0], ['c-3', 0]]);
  });

  it('reads the base URL afresh for every pass, the built-in one when vantrel_url is empty', async () => {
    queued('c-1');
    await sync.syncPendingUploads();
    backend.useUrl('');
    queued('c-2');
    local.redirected.length = 0;
    await sync.syncPendingUploads();
    assert.deepEqual(local.redirected, ['https://vantrel.example/api/media/upload']);
    backend.useUrl(`${service.url}/`);
    queued('c-3');
    await sync.syncPendingUploads();
    assert.deepEqual(service.requests.map((r) => r.path), ['/api/media/upload', '/api/media/upload', '//api/media/upload']);
  });
});

describe('passes in one page', () => {
  it('runs one pass at a time: a second call while one runs does nothing', async () => {
    queued('c-1');
    service.script('POST /api/media/upload', { delay: 100, body: { id: 'm-slow' } });
    const first = sync.syncPendingUploads();
    assert.equal(sync.triggerSync(), undefined);
    await sync.syncPendingUploads();
    assert.equal(backend.count('get_token'), 1, 'the second and third calls returned at once');
    await first;
    assert.equal(uploads().length, 1);
    await sync.syncPendingUploads();
    assert.equal(backend.count('get_token'), 2, 'a call after the pass runs again');
  });

  it("writes an uploaded row's queue and library changes while the next upload is in flight, one row at a time", async (t) => {
    queued('c-1');
    queued('c-2');
    queued('c-3');
    let release;
    const held = new Promise((done) => (release = done));
    const handle = backend.handle;
    t.after(() => (backend.handle = handle));
    backend.handle = async (cmd, args) => {
      if (cmd === 'mark_upload_done' && args.id === 'c-1') await held;
      return handle(cmd, args);
    };
    const pass = sync.syncPendingUploads();
    await until('the second upload', () => uploads().length === 2 && uploads()[1].answeredAt !== null);
    for (let i = 0; i < 50; i += 1) await turn();
    assert.deepEqual(backend.queue.map((r) => r.id), ['c-1', 'c-2', 'c-3'], 'no row has left the queue yet');
    assert.equal(uploads().length, 2, "the third upload waits for the first row's writes");
    release();
    await pass;
    const writes = backend.calls.filter((c) => ['mark_upload_done', 'update_capture'].includes(c.cmd));
    assert.deepEqual(
      writes.map((c) => `${c.cmd} ${c.args.id}`),
      ['c-1', 'c-2', 'c-3'].flatMap((id) => [`mark_upload_done ${id}`, `update_capture ${id}`]),
    );
    assert.deepEqual(backend.queue, [], 'the pass ends once every write is done');
    const ids = service.state.media.map((m) => m.id).reverse();
    assert.deepEqual(['c-1', 'c-2', 'c-3'].map((id) => backend.captures.get(id).uploaded_media_id), ids);
  });

  it('uploads one row after another, reading the next file while the current upload is in flight', async () => {
    let answer;
    const held = new Promise((done) => (answer = done));
    service.scriptOnce('POST /api/media/upload', { held });
    queued('c-1');
    queued('c-2');
    const pass = sync.syncPendingUploads();
    await service.waitForRequest((r) => r.route === 'POST /api/media/upload');
    await until('the second read', () => backend.count('read_file_bytes') === 2);
    assert.equal(uploads().length, 1, 'the second upload waits for the first answer');
    answer();
    await pass;
    assert.deepEqual(uploads().map((r) => r.parts[0].filename), ['c-1.png', 'c-2.png']);
    assert.deepEqual(backend.queue, []);
  });

  it('ends a pass whose upload the service never answers at the time limit, and the next pass runs', async (t) => {
    const api = await import('../src/shared/api.js');
    const clock = manualClock();
    api.useServiceTimers(clock);
    t.after(() => api.useServiceTimers());
    let release;
    const held = new Promise((done) => (release = done));
    t.after(() => release());
    service.scriptOnce('POST /api/media/upload', { held });
    queued('c-1');
    queued('c-2');
    const pass = sync.syncPendingUploads();
    await service.waitForRequest((r) => r.route === 'POST /api/media/upload');
    const limit = api.uploadTimeLimitMs(png.length);
    clock.advance(limit);
    await Promise.race([pass, delay(5000, null, { ref: false })]);
    assert.deepEqual(
      backend.queue.map((r) => [r.id, r.status, r.attempts, r.last_error]),
      [
        ['c-1', 'failed', 1, api.timeLimitText(limit)],
        ['c-2', 'pending', 0, null],
      ],
      'the row that ran out of time is marked; the one after it waits untried',
    );
    assert.equal(uploads().length, 1);
    await sync.syncPendingUploads();
    assert.deepEqual(uploads().map((r) => r.parts[0].filename), ['c-1.png', 'c-1.png', 'c-2.png'], 'the next pass runs');
    assert.deepEqual(backend.queue, []);
  });

  it('starts the loop once: a pass at once, then one every 30 s, a tick during a pass doing nothing', async () => {
    const page = await loadPageModule('sync');
    const clock = manualClock();
    service.script('POST /api/media/upload', { delay: 150, body: { id: 'm' } });
    queued('c-1');
    page.startSyncLoop(clock);
    page.startSyncLoop(clock);
    assert.equal(clock.pending(), 1, 'one timer');
    await service.waitForRequest((r) => r.route === 'POST /api/media/upload');
    clock.advance(page.syncIntervalMs);
    for (let i = 0; i < 20; i += 1) await turn();
    assert.equal(backend.count('get_token'), 1, 'the tick came while the first pass ran');
    await until('the first pass', () => backend.count('update_capture') === 1);
    for (let i = 0; i < 20; i += 1) await turn();
    clock.advance(page.syncIntervalMs - 1);
    assert.equal(backend.count('get_token'), 1);
    clock.advance(1);
    for (let i = 0; i < 20; i += 1) await turn();
    assert.equal(backend.count('get_token'), 2);
    assert.equal(page.maxSyncAttempts, 5);
    assert.equal(page.syncIntervalMs, 30000);
  });
});
