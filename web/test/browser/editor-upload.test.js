// The editor window's upload and sign-in in Chromium, on the built page with the
// fake shell and the fake web service: the after-save step, Upload and its
// failures, and the sign-in dialog's two ways in.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { tokenPrefix } from '../../src/shared/build-settings.js';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { pngBytes } from '../support/png.js';

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());
beforeEach(() => pages.service.reset());

const LOCAL = { id: 'c-1', filepath: '/data/captures/vantrel-c-1.png', width: 100, height: 50, uploaded_media_id: null, annotations_json: null };
const ARROW = { id: 'a', type: 'arrow', props: { x: 5, y: 5, points: [0, 0, 20, 0] } };

const frame = (page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
const count = (page, cmd) => page.evaluate((name) => window.__fakeShell.count(name), cmd);
const argsOf = async (page, cmd) => (await commandsOf(page, [cmd])).map((c) => c.args);
const toasts = (page) => page.evaluate(() => window.__toasts);
const toastCount = (page, n) => page.waitForFunction((wanted) => window.__toasts.length >= wanted, n);
const lastToast = async (page) => (await toasts(page)).at(-1);

// The backend as the page meets it: one record that update_capture changes, new
// records from create_capture_from_bytes, the upload queue with the rules of the
// queue table, every file holding `file`, and a token that store_token sets and
// is_authenticated reads. `refuse[cmd]` makes a command refuse with that text, or
// with `{ text, onlyWith }` only the calls that set the argument `onlyWith`.
function installBackend(state) {
  const shell = window.__fakeShell;
  window.__backend = { refuse: {}, created: 0, queue: [], ...state };
  const backend = window.__backend;
  const args = () => shell.calls.at(-1).args;
  const answer = (cmd, reply) =>
    Object.defineProperty(shell.replies, cmd, {
      configurable: true,
      get: () => {
        const refusal = backend.refuse[cmd];
        const refused = typeof refusal === 'string' || (refusal && (args()[refusal.onlyWith] ?? null) !== null);
        return refused ? { error: refusal.text ?? refusal } : { ok: reply() };
      },
    });
  const row = (id) => backend.queue.find((r) => r.id === id);
  answer('is_authenticated', () => Boolean(backend.token));
  answer('get_token', () => backend.token);
  answer('store_token', () => void (backend.token = args().token));
  answer('queue_upload', () => {
    const { id, filepath, filename } = args();
    backend.queue = backend.queue.filter((r) => r.id !== id);
    backend.queue.push({ id, filepath, filename, status: 'pending', attempts: 0, last_error: null, created_at: '2026-01-01 00:00:00' });
    return null;
  });
  answer('get_pending_uploads', () => backend.queue.map((r) => ({ ...r })));
  answer('mark_upload_done', () => void (backend.queue = backend.queue.filter((r) => r.id !== args().id)));
  answer('mark_upload_failed', () => void Object.assign(row(args().id) ?? {}, { status: 'failed', attempts: row(args().id).attempts + 1, last_error: args().error }));
  answer('read_file_bytes', () => backend.file);
  answer('get_capture', () => (backend.record?.id === args().id ? { ...backend.record } : null));
  answer('update_capture', () => {
    const { annotationsJson, uploadedMediaId } = args();
    if (annotationsJson !== null) backend.record.annotations_json = annotationsJson;
    if (uploadedMediaId !== null) backend.record.uploaded_media_id = uploadedMediaId;
    return { ...backend.record };
  });
  answer('create_capture_from_bytes', () => {
    backend.created += 1;
    backend.record = { ...backend.record, id: `new-${backend.created}`, uploaded_media_id: null, annotations_json: args().annotationsJson };
    return { ...backend.record };
  });
  window.__toasts = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const n of change.addedNodes) window.__toasts.push([n.textContent, n.classList.contains('error')]);
    }
  }).observe(document.getElementById('toast-container'), { childList: true });
}

// The editor on a 100 x 50 capture with `record` (none: a window without an id).
async function openEditor({ record = LOCAL, items = null, token = null } = {}) {
  const stored = record && { ...record, annotations_json: items ? JSON.stringify(items) : record.annotations_json };
  const opened = await pages.open(record ? `index.html?captureId=${record.id}` : 'index.html', {
    label: 'editor-1',
    replies: { get_capture: { ok: stored }, get_device_id: { ok: 'device-1' } },
  }, { viewport: { width: 900, height: 700 } });
  const { page } = opened;
  await waitForCommand(page, 'get_pending_capture');
  await page.evaluate(installBackend, { record: stored ?? { ...LOCAL, id: null }, token, file: pngBytes(100, 50) });
  await page.evaluate((bytes) => {
    Object.assign(document.getElementById('editor-root').style, { flex: 'none', width: '800px', height: '500px' });
    window.__fakeShell.replies.get_pending_capture = { ok: bytes };
  }, pngBytes(100, 50));
  await page.clock.runFor(200);
  await page.waitForSelector('#editor-root canvas');
  await page.clock.resume();
  await frame(page);
  return opened;
}

const setBackend = (page, changes) => page.evaluate((c) => Object.assign(window.__backend, c), changes);
const refuse = (page, refusals) => page.evaluate((r) => (window.__backend.refuse = r), refusals);
const pill = (page) => page.$eval('#sync-pill', (p) => [p.classList.contains('hidden'), p.querySelector('.sync-pill-label').textContent]);
const uploadButton = (page) => page.$eval('#btn-upload', (b) => [b.textContent, b.disabled, b.querySelectorAll('svg').length]);
const posted = (path) => pages.service.requests.filter((r) => r.method === 'POST' && path.test(r.path));
const rawBytes = async (page) => {
  const url = await page.evaluate(() => window.__vantrelExportRaw());
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
};

// Clicks Upload and waits for its outcome: a toast, or the sign-in dialog.
async function upload(page) {
  const shown = (await toasts(page)).length;
  await page.click('#btn-upload');
  await page.waitForFunction(
    (n) => window.__toasts.length > n || !document.getElementById('auth-modal').classList.contains('hidden'),
    shown,
  );
  await page.waitForFunction(() => !document.getElementById('btn-upload').disabled);
}

describe('after a Save', () => {
  it('queues the capture under its base name when signed in, and only tells when signed out', async () => {
    const { page, close } = await openEditor({ token: 'vtl_t' });
    // Each sync pass finds the service refusing, and leaves the records alone.
    pages.service.script('POST /api/media/upload', { status: 503, body: { error: 'Maintenance' } });
    const synced = { uploaded_media_id: 'media-7' };
    // name, token, Save or "Upload as a new capture", what the backend's record
    // becomes (so the page's record after this step), the queued row or none, toast
    const steps = [
      ['signed in', 'vtl_t', 'save', synced, { id: 'c-1', filepath: LOCAL.filepath, filename: 'vantrel-c-1.png' }, 'Saved locally. Syncing to Vantrel…'],
      ['a new capture, signed in', 'vtl_t', 'as new', {}, { id: 'new-1', filepath: LOCAL.filepath, filename: 'vantrel-c-1.png' }, 'Saved as a new capture. Syncing…'],
      ['signed out', null, 'save', synced, null, "Saved locally. Sign in to sync when you're online."],
      ['a new capture, signed out', null, 'as new', {}, null, 'Saved as a new capture. Sign in to sync.'],
      ['a path without a base name', 'vtl_t', 'save', { filepath: '/data/captures/' }, { id: 'new-2', filepath: '/data/captures/', filename: /^capture-\d+\.png$/ }, 'Saved locally. Syncing to Vantrel…'],
    ];
    for (const [name, token, how, becomes, row, toast] of steps) {
      await page.evaluate(([t, changes]) => {
        Object.assign(window.__backend, { token: t, queue: [] });
        Object.assign(window.__backend.record, changes);
      }, [token, becomes]);
      const queued = await count(page, 'queue_upload');
      const passes = await count(page, 'get_pending_uploads');
      const failed = await count(page, 'mark_upload_failed');
      const shown = (await toasts(page)).length;
      await page.keyboard.press('Control+s');
      if (how === 'as new') {
        await page.waitForSelector('#conflict-modal:not(.hidden)');
        await page.click('#conflict-save-as-new');
      }
      await toastCount(page, shown + 1);
      assert.deepEqual(await lastToast(page), [toast, false], name);
      const rows = (await argsOf(page, 'queue_upload')).slice(queued);
      if (!row) {
        assert.deepEqual(rows, [], name);
        continue;
      }
      assert.equal(rows.length, 1, name);
      const { filename, ...rest } = rows[0];
      assert.deepEqual(rest, { id: row.id, filepath: row.filepath }, name);
      if (row.filename instanceof RegExp) assert.match(filename, row.filename, name);
      else assert.equal(filename, row.filename, name);
      await waitForCommand(page, 'mark_upload_failed', failed + 1);
      assert.equal(await count(page, 'get_pending_uploads'), passes + 1, `${name}: one sync pass`);
    }

    await setBackend(page, { token: 'vtl_t' });
    await refuse(page, { queue_upload: 'Failed to queue upload: database is locked' });
    await page.keyboard.press('Control+s');
    await toastCount(page, steps.length + 1);
    assert.deepEqual(await lastToast(page), ['Save failed: Failed to queue upload: database is locked', true]);
    await close();
  });
});

describe('the sync pill', () => {
  const pillShows = (page, label) =>
    page.waitForFunction((text) => document.querySelector('#sync-pill .sync-pill-label').textContent === text, label, { timeout: 5000 });

  it("turns to Synced when the Save's own pass uploads the capture, and the next Save asks about the web version", async () => {
    const { page, close } = await openEditor({ token: 'vtl_t' });
    assert.deepEqual(await pill(page), [false, 'Local only']);
    await page.keyboard.press('Control+s');
    await pillShows(page, 'Synced');
    const media = pages.service.state.media.map((m) => m.id);
    assert.deepEqual(await page.evaluate(() => window.__backend.record.uploaded_media_id), media[0]);
    assert.equal(await page.$eval('#sync-pill', (p) => p.dataset.state), 'synced');
    const updates = await count(page, 'update_capture');
    await page.keyboard.press('Control+s');
    await page.waitForSelector('#conflict-modal:not(.hidden)');
    assert.equal(await count(page, 'update_capture'), updates, 'a Save on the synced capture writes nothing');
    await close();
  });

  it("follows another window's pass for the capture it shows, and no other capture's", async () => {
    const { page, close } = await openEditor();
    const reads = () => count(page, 'get_capture');
    const before = await reads();
    // The toolbar's pass recorded a media id: first another capture's, then this one's.
    await page.evaluate(() => window.__fakeShell.send('capture-synced', { captureId: 'c-2' }));
    await frame(page);
    assert.equal(await reads(), before, "another capture's news reads nothing");
    assert.deepEqual(await pill(page), [false, 'Local only']);
    await page.evaluate(() => {
      window.__backend.record.uploaded_media_id = 'media-9';
      window.__fakeShell.send('capture-synced', { captureId: 'c-1' });
    });
    await pillShows(page, 'Synced');
    assert.equal(await reads(), before + 1);
    await close();
  });
});

describe('a token the service refuses', () => {
  it("ends the editor's pass uncounted, signs out and tells the user to sign in again", async () => {
    const { page, close } = await openEditor({ token: 'vtl_revoked' });
    pages.service.state.tokens = ['vtl_fresh'];
    await page.evaluate(() => {
      const shell = window.__fakeShell;
      Object.defineProperty(shell.replies, 'clear_token', {
        configurable: true,
        get: () => ({ ok: void (window.__backend.token = null) }),
      });
    });
    await page.keyboard.press('Control+s');
    await toastCount(page, 2);
    assert.deepEqual(await toasts(page), [
      ['Saved locally. Syncing to Vantrel…', false],
      ['Vantrel signed you out. Sign in again to sync your captures.', true],
    ]);
    assert.equal(await count(page, 'mark_upload_failed'), 0);
    assert.deepEqual(await page.evaluate(() => [window.__backend.token, window.__backend.queue.map((r) => r.attempts)]), [null, [0]]);
    await close();
  });
});

describe('Upload', () => {
  it('sends the bare image as media and the only item of a new collection, with the annotations as layers', async () => {
    for (const [name, items, annotationData] of [
      ['no annotations', null, null],
      ['an arrow', [ARROW], { layers: [ARROW] }],
    ]) {
      pages.service.reset();
      const { page, console, close } = await openEditor({ items, token: 'vtl_t' });
      await upload(page);
      const { service } = pages;
      const [media] = posted(/^\/api\/media\/upload$/);
      assert.equal(media.parts[0].filename, 'vantrel-c-1.png', name);
      assert.deepEqual(media.parts[0].data, await rawBytes(page), `${name}: the bare image`);
      assert.equal(media.headers.authorization, 'Bearer vtl_t');
      assert.deepEqual(posted(/^\/api\/collections$/).map((r) => r.json), [{ title: 'Desktop Capture', layout: 'freeform' }], name);
      const collection = service.state.collections[0];
      assert.deepEqual(collection.items.map(({ mediaId, sortOrder, annotationData: data }) => ({ mediaId, sortOrder, data })),
        [{ mediaId: service.state.media[0].id, sortOrder: 0, data: annotationData }], name);
      const updates = await argsOf(page, 'update_capture');
      assert.deepEqual(updates.map((u) => [u.annotationsJson, u.uploadedMediaId]), [
        [JSON.stringify(items ?? []), null],
        [null, service.state.media[0].id],
      ], `${name}: the annotations stored, then the media id alone`);
      assert.deepEqual(await argsOf(page, 'mark_upload_done'), [{ id: 'c-1' }], `${name}: out of the queue`);
      assert.deepEqual(await pill(page), [false, 'Synced'], name);
      assert.deepEqual(await toasts(page), [['Uploaded! Opening editor...', false]], name);
      assert.deepEqual((await argsOf(page, 'plugin:shell|open')).map((a) => a.path), [`${service.url}/collection/${collection.id}`], name);
      assert.deepEqual(await uploadButton(page), ['Upload to Vantrel', false, 1], name);
      assert.deepEqual(await count(page, 'queue_upload'), 0, name);
      assert.deepEqual(console, [], name);
      await close();
    }
  });

  it('records a numeric media id as its decimal text, and queues the capture for an id it cannot keep', async () => {
    for (const [name, id, recorded, toast] of [
      ['a number', 777, '777', ['Uploaded! Opening editor...', false]],
      ['an object', { n: 1 }, null, ['Upload failed: The web service answered a media id the library cannot keep: {"n":1}. Saved locally — will sync later.', true]],
    ]) {
      pages.service.reset();
      pages.service.scriptOnce('POST /api/media/upload', { body: { id } });
      const { page, close } = await openEditor({ token: 'vtl_t' });
      pages.service.script('POST /api/media/upload', { status: 503, body: { error: 'Maintenance' } });
      await upload(page);
      const updates = (await argsOf(page, 'update_capture')).map((u) => u.uploadedMediaId).filter((m) => m !== null);
      assert.deepEqual(updates, recorded ? [recorded] : [], name);
      assert.deepEqual((await toasts(page))[0], toast, name);
      assert.equal(await count(page, 'queue_upload'), recorded ? 0 : 1, name);
      pages.service.script('POST /api/media/upload', null);
      await close();
    }
  });

  it('uploads a synced record again as new media and a new collection, and a window without a record makes one', async () => {
    const { page, close } = await openEditor({ record: { ...LOCAL, uploaded_media_id: 'media-old' }, token: 'vtl_t' });
    await upload(page);
    assert.equal(await page.$eval('#conflict-modal', (m) => m.classList.contains('hidden')), true, 'no conflict dialog');
    assert.equal((await argsOf(page, 'update_capture')).at(-1).uploadedMediaId, pages.service.state.media[0].id);
    await upload(page);
    assert.deepEqual([pages.service.state.media.length, pages.service.state.collections.length], [2, 2]);
    assert.equal((await argsOf(page, 'update_capture')).at(-1).uploadedMediaId, pages.service.state.media[0].id, 'the newest id');
    await close();

    pages.service.reset();
    const fresh = await openEditor({ record: null, token: 'vtl_t' });
    await fresh.page.evaluate(() => (window.__backend.record.filepath = ''));
    await upload(fresh.page);
    const [create] = await argsOf(fresh.page, 'create_capture_from_bytes');
    assert.deepEqual([create.width, create.height, create.annotationsJson], [100, 50, '[]']);
    const [media] = posted(/^\/api\/media\/upload$/);
    const stamp = /^vantrel-capture-(\d+)\.png$/.exec(media.parts[0].filename);
    const [asked] = await commandsOf(fresh.page, ['create_capture_from_bytes']);
    assert.ok(stamp && Math.abs(Number(stamp[1]) - asked.at) < 5000, media.parts[0].filename);
    assert.deepEqual(await pill(fresh.page), [false, 'Synced']);
    await fresh.close();
  });

  it('queues the capture when a web step fails, and names a failed record step by its own text', async () => {
    const { page, close } = await openEditor({ items: [ARROW], token: 'vtl_t' });
    const { service } = pages;
    const row = { id: 'c-1', filepath: LOCAL.filepath, filename: 'vantrel-c-1.png' };
    // what fails, the toast, how often the capture is queued, whether a sync pass
    // runs, the pill once it has (the pass sends the capture as media alone where
    // only the collection failed)
    const cases = [
      ['the upload', () => service.script('POST /api/media/upload', { status: 413, body: { error: 'File too large' } }),
        'Upload failed: File too large. Saved locally — will sync later.', 1, true, 'Local only'],
      ['the collection', () => service.script('POST /api/collections', { status: 500 }),
        'Upload failed: HTTP 500. Saved locally — will sync later.', 1, true, 'Synced'],
      ['a redirect of the upload', () => service.script('POST /api/media/upload', { status: 307, headers: { location: `${service.url}/elsewhere` }, empty: true }),
        'Upload failed: The web service answered with a redirect, which was not followed. Saved locally — will sync later.', 1, true, 'Local only'],
      ['storing the annotations', () => refuse(page, { update_capture: 'Failed to update capture: disk I/O error' }),
        'Failed to save capture: Failed to update capture: disk I/O error', 0, false, 'Local only'],
      // The collection exists, but the record is not synced: the capture waits in the queue.
      ['recording the media id', () => refuse(page, { update_capture: { text: 'Failed to update capture: disk I/O error', onlyWith: 'uploadedMediaId' } }),
        'Upload failed: Failed to update capture: disk I/O error. Saved locally — will sync later.', 1, true, 'Local only'],
      ['queueing after a failed upload', () => {
        service.script('POST /api/media/upload', { status: 503, body: { error: 'Maintenance' } });
        return refuse(page, { queue_upload: 'Failed to queue upload: database is locked' });
      }, 'Failed to save capture: Failed to queue upload: database is locked', 1, false, 'Local only'],
    ];
    for (const [name, fail, toast, queued, pass, pillAfter] of cases) {
      service.reset();
      await refuse(page, {});
      await setBackend(page, { record: { ...LOCAL }, queue: [] });
      await fail();
      const before = await count(page, 'queue_upload');
      const passes = await count(page, 'get_pending_uploads');
      await upload(page);
      assert.deepEqual(await lastToast(page), [toast, true], name);
      assert.deepEqual((await argsOf(page, 'queue_upload')).slice(before), Array(queued).fill(row), name);
      assert.deepEqual(await uploadButton(page), ['Upload to Vantrel', false, 1], name);
      if (!pass) {
        assert.deepEqual(await pill(page), [false, pillAfter], name);
        continue;
      }
      // The pass leaves the row failed where the service refuses, else sends it as media alone.
      await page.waitForFunction(() => window.__backend.queue.every((r) => r.attempts > 0));
      assert.equal(await count(page, 'get_pending_uploads'), passes + 1, `${name}: one sync pass`);
      assert.deepEqual(service.requests.filter((r) => r.path.startsWith('/elsewhere')), [], `${name}: nothing followed`);
      if (pillAfter === 'Synced') {
        await page.waitForFunction(() => document.querySelector('#sync-pill .sync-pill-label').textContent === 'Synced');
      }
      assert.deepEqual(await pill(page), [false, pillAfter], name);
    }
    await close();
  });

  it('does nothing at all when the sign-in check itself fails', async () => {
    const { page, console, close } = await openEditor({ token: 'vtl_t' });
    await refuse(page, { is_authenticated: 'Failed to read token: the keyring is locked' });
    await page.click('#btn-upload');
    await waitForCommand(page, 'is_authenticated');
    await new Promise((done) => setTimeout(done, 300));
    await frame(page);
    assert.equal(await page.$eval('#auth-modal', (m) => m.classList.contains('hidden')), true, 'no sign-in dialog');
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(await uploadButton(page), ['Upload to Vantrel', false, 1]);
    const sent = await commandsOf(page, ['update_capture', 'create_capture_from_bytes', 'queue_upload', 'read_file_bytes']);
    assert.deepEqual(sent, [], 'nothing stored or queued');
    assert.deepEqual(posted(/^\/api\//), [], 'nothing sent to the service');
    assert.deepEqual(console, []);
    await close();
  });

  it('gives up on an upload the service never answers at its time limit, and queues the capture', async () => {
    const { page, close } = await openEditor({ token: 'vtl_t' });
    let release;
    pages.service.scriptOnce('POST /api/media/upload', { held: new Promise((done) => (release = done)) });
    try {
      await page.click('#btn-upload');
      await pages.service.waitForRequest((r) => r.route === 'POST /api/media/upload');
      await page.clock.runFor(29000);
      assert.deepEqual(await toasts(page), [], 'still uploading');
      await page.clock.runFor(2000);
      await toastCount(page, 1);
      assert.deepEqual(await lastToast(page), [
        'Upload failed: The web service did not answer within 30 seconds. Saved locally — will sync later.', true,
      ]);
      await page.waitForFunction(() => !document.getElementById('btn-upload').disabled);
      assert.deepEqual(await uploadButton(page), ['Upload to Vantrel', false, 1]);
      assert.deepEqual(await argsOf(page, 'queue_upload'), [{ id: 'c-1', filepath: LOCAL.filepath, filename: 'vantrel-c-1.png' }]);
    } finally {
      release();
      await close();
    }
  });

  it('sends a capture queued after a failed collection as media alone on the next pass', async () => {
    const { page, close } = await openEditor({ token: 'vtl_t' });
    const { service } = pages;
    service.scriptOnce('POST /api/collections', { status: 500, body: { error: 'Database down' } });
    await upload(page);
    await page.waitForFunction(() => window.__backend.queue.length === 0);
    const uploads = posted(/^\/api\/media\/upload$/);
    assert.equal(uploads.length, 2, 'the Upload and the pass');
    assert.deepEqual([uploads[1].headers['x-vantrel-client'], uploads[1].headers.authorization], [undefined, 'Bearer vtl_t']);
    assert.equal(service.state.collections.length, 0);
    await page.waitForFunction(() => window.__backend.record.uploaded_media_id !== null);
    assert.equal(await page.evaluate(() => window.__backend.record.uploaded_media_id), service.state.media[0].id);
    await close();
  });

  it('takes an uploaded capture out of the queue, so the sync loop does not send it again', async () => {
    const { page, close } = await openEditor({ token: 'vtl_t' });
    const { service } = pages;
    service.scriptOnce('POST /api/media/upload', { status: 503, body: { error: 'Maintenance' } });
    await page.keyboard.press('Control+s');
    await waitForCommand(page, 'mark_upload_failed');
    assert.deepEqual(await page.evaluate(() => window.__backend.queue.map((r) => [r.id, r.attempts])), [['c-1', 1]]);
    await upload(page);
    assert.deepEqual(await page.evaluate(() => window.__backend.queue), []);
    // The toolbar's next pass over the same queue.
    await page.evaluate(async () => (await import('/src/shared/sync.js')).syncPendingUploads());
    assert.equal(service.state.media.length, 1, 'one media item for one capture');
    await close();
  });
});

describe('Save, Upload and sync passes in any order', () => {
  // The first `count` media uploads wait until the test opens their gate, in the
  // order they arrive; a gate opened before its upload arrives lets it through.
  function holdUploads(count) {
    const gates = Array.from({ length: count }, () => {
      let open;
      const held = new Promise((done) => (open = done));
      return { held, open };
    });
    let arrived = 0;
    pages.service.script('POST /api/media/upload', () => (arrived < count ? { held: gates[arrived++].held } : undefined));
    return { open: (index) => gates[index].open(), arrived: () => arrived };
  }
  const queueLock = (page) => page.evaluate(async () => {
    const { held, pending } = await navigator.locks.query();
    return { held: held.length, pending: pending.length };
  });
  const until = async (what, check) => {
    for (let tries = 0; !(await check()); tries += 1) {
      if (tries > 500) throw new Error(`never: ${what}`);
      await new Promise((done) => setTimeout(done, 10));
    }
  };
  const save = async (page) => {
    const shown = (await toasts(page)).length;
    await page.keyboard.press('Control+s');
    await toastCount(page, shown + 1);
  };
  const uploadToast = (page) => toasts(page).then((all) => all.some(([text]) => text === 'Uploaded! Opening editor...'));

  // name, steps; each step gets the page and the held uploads
  const cases = [
    ['a pass of the Save still uploading when Upload starts, answered last', 1, [
      (page) => save(page),
      (page, held) => until('the pass uploads', () => held.arrived() === 1),
      (page) => page.click('#btn-upload'),
      (page) => until('the Upload is through or waits its turn', async () => (await uploadToast(page)) || (await queueLock(page)).pending > 0),
      (page, held) => held.open(0),
    ]],
    ['a Save during the Upload, its pass answered after the Upload', 2, [
      (page) => page.click('#btn-upload'),
      (page, held) => until('the Upload uploads', () => held.arrived() === 1),
      (page) => save(page),
      (page, held) => until('the pass uploads or waits its turn', async () => held.arrived() === 2 || (await queueLock(page)).pending > 0),
      (page, held) => held.open(0),
      (page) => until('the Upload is through', () => uploadToast(page)),
      (page, held) => held.open(1),
    ]],
  ];

  it('ends with the record on the media of the collection that Upload opened, the row sent once at most', async () => {
    for (const [name, count, steps] of cases) {
      pages.service.reset();
      const { page, close } = await openEditor({ token: 'vtl_t' });
      const held = holdUploads(count);
      for (const step of steps) await step(page, held);
      await until('every pass and Upload is through', async () => {
        const { held: holding, pending } = await queueLock(page);
        return holding === 0 && pending === 0 && (await uploadToast(page));
      });
      const { collections } = pages.service.state;
      assert.equal(collections.length, 1, name);
      const record = await page.evaluate(() => window.__backend.record);
      assert.equal(record.uploaded_media_id, collections[0].items[0].mediaId, `${name}: the record's media`);
      assert.deepEqual(await page.evaluate(() => window.__backend.queue), [], name);
      const byPasses = posted(/^\/api\/media\/upload$/).filter((r) => r.headers['x-vantrel-client'] === undefined);
      assert.ok(byPasses.length <= 1, `${name}: the passes sent the row ${byPasses.length} times`);
      await close();
    }
  });
});

describe('sign-in dialog', () => {
  const dialogOf = (page) =>
    page.evaluate(() => ({
      shown: !document.getElementById('auth-modal').classList.contains('hidden'),
      error: document.getElementById('modal-error').classList.contains('hidden') ? null : document.getElementById('modal-error').textContent,
      button: [document.getElementById('modal-browser-login').textContent, document.getElementById('modal-browser-login').disabled],
    }));

  it('signs in through the browser, also after the dialog was closed, and then uploads', async () => {
    const { page, close } = await openEditor({ items: [ARROW] });
    const { service } = pages;
    await page.$eval('#modal-token-input', (field) => (field.value = 'left over'));
    await upload(page);
    assert.deepEqual(await dialogOf(page), { shown: true, error: null, button: ['Sign in with Browser', false] });
    assert.deepEqual(await page.$eval('#modal-token-input', (f) => [f.value, f.placeholder]), ['', `${tokenPrefix}...`]);
    assert.equal(posted(/^\/api\/media/).length, 0, 'signed out, nothing is sent');

    await page.click('#modal-browser-login');
    const asked = await service.waitForRequest((r) => r.method === 'POST' && r.path === '/api/auth/device');
    await page.waitForFunction(() => document.getElementById('modal-browser-login').textContent.startsWith('Waiting ('));
    const [code] = [...service.state.codes.keys()];
    assert.deepEqual(asked.json, { deviceId: 'device-1' });
    assert.deepEqual((await dialogOf(page)).button, [`Waiting (${code})...`, true]);
    assert.equal((await argsOf(page, 'plugin:shell|open'))[0].path, `${service.url}/desktop-auth?code=${code}`);
    await page.click('#modal-close');
    service.approve(code, `${tokenPrefix}approved`);
    await waitForCommand(page, 'store_token');
    await page.waitForFunction(() => window.__toasts.length >= 2);
    assert.deepEqual(await argsOf(page, 'store_token'), [{ token: `${tokenPrefix}approved` }]);
    assert.deepEqual(await toasts(page), [['Connected! Uploading...', false], ['Uploaded! Opening editor...', false]]);
    assert.equal(posted(/^\/api\/media\/upload$/)[0].headers.authorization, `Bearer ${tokenPrefix}approved`);
    assert.deepEqual(await dialogOf(page), { shown: false, error: null, button: ['Sign in with Browser', false] });

    // An expired code and a service that cannot be reached, in the dialog's line.
    await setBackend(page, { token: null });
    for (const [name, fail, text] of [
      ['expired', (c) => service.expire(c), 'Code expired. Try again.'],
      ['no service', null, 'Could not connect to server.'],
    ]) {
      if (!fail) service.script('POST /api/auth/device', { status: 503, body: { error: 'Down' } });
      await upload(page);
      await page.click('#modal-browser-login');
      if (fail) {
        await page.waitForFunction(() => document.getElementById('modal-browser-login').textContent.startsWith('Waiting ('));
        fail([...service.state.codes.keys()].at(-1));
      }
      await page.waitForSelector('#modal-error:not(.hidden)');
      assert.deepEqual(await dialogOf(page), { shown: true, error: text, button: ['Sign in with Browser', false] }, name);
      await page.click('#modal-close');
    }
    await close();
  });

  it('takes a pasted token trimmed when it has the prefix, and then uploads', async () => {
    const { page, close } = await openEditor();
    await upload(page);
    // typed text, refusal of store_token, the line shown or null
    const cases = [
      ['wrong prefix', 'abc_123', null, `Invalid token. It should start with ${tokenPrefix}`],
      ['empty', '   ', null, `Invalid token. It should start with ${tokenPrefix}`],
      ['storing fails', `${tokenPrefix}x`, 'Failed to store token: the keyring is locked', 'Failed to save token'],
    ];
    for (const [name, typed, refusal, text] of cases) {
      await refuse(page, refusal ? { store_token: refusal } : {});
      await page.fill('#modal-token-input', typed);
      await page.click('#modal-save-token');
      await page.waitForSelector('#modal-error:not(.hidden)');
      assert.deepEqual(await dialogOf(page), { shown: true, error: text, button: ['Sign in with Browser', false] }, name);
    }
    assert.deepEqual(await argsOf(page, 'store_token'), [{ token: `${tokenPrefix}x` }], 'only the refused store was tried');

    await refuse(page, {});
    await page.fill('#modal-token-input', `  ${tokenPrefix}pasted \t`);
    await page.click('#modal-save-token');
    await page.waitForFunction(() => window.__toasts.length >= 2);
    assert.deepEqual((await argsOf(page, 'store_token')).at(-1), { token: `${tokenPrefix}pasted` });
    assert.deepEqual(await toasts(page), [['Token saved! Uploading...', false], ['Uploaded! Opening editor...', false]]);
    assert.equal((await dialogOf(page)).shown, false);
    await close();
  });
});
