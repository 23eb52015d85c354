// The dashboard window in Chromium: the Overview, the navigation, opening a capture,
// the imports, the Collections page, the sidebar's user and sign-out. The library
// is answered in the page (support/fake-library.js), the web service is the fake.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { installFakeLibrary } from '../support/fake-library.js';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { pngBytes } from '../support/png.js';

const DEVICE = 'dev-42';
const PNG = pngBytes(4, 3);

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());
beforeEach(() => pages.service.reset());

// Newest first, as the library lists them.
const captures = (count, extra = () => ({})) =>
  Array.from({ length: count }, (_, i) => ({
    id: `c${count - i}`,
    filepath: `/data/captures/vantrel-c${count - i}.png`,
    thumbnail_path: null,
    width: 1920,
    height: 1080,
    created_at: '1970-01-01 00:00:00',
    uploaded_media_id: null,
    annotations_json: null,
    ...extra(i),
  }));
const filesOf = (list) => Object.fromEntries(list.map((capture) => [capture.filepath, PNG]));

async function openDashboard({ library = {}, replies = {}, windows } = {}) {
  const list = library.captures ?? [];
  const opened = await pages.open(
    'dashboard.html',
    {
      label: 'dashboard',
      windows: windows ?? {
        dashboard: { x: 0, y: 0, width: 900, height: 650, visible: true },
        toolbar: { x: 0, y: 0, width: 340, height: 52, visible: true },
      },
      replies: { get_device_id: { ok: DEVICE }, ...replies },
    },
    {
      viewport: { width: 900, height: 650 },
      init: { script: installFakeLibrary, arg: { files: filesOf(list), ...library, captures: list } },
    },
  );
  await overviewLoaded(opened.page);
  return opened;
}

// The Overview's last load has drawn its cards (the collections count comes first).
const overviewLoaded = (page, loads = 1) =>
  page.waitForFunction(
    (n) =>
      window.__fakeShell.count('get_recent_captures') >= n &&
      document.getElementById('stat-collections').textContent !== '—',
    loads,
  );

const texts = (page, selector) => page.$$eval(selector, (all) => all.map((e) => e.textContent));
const shown = (page, selector) =>
  page.$$eval(selector, (all) => all.filter((e) => e.offsetParent !== null).map((e) => e.id || e.textContent.trim()));
const toasts = (page) => page.$$eval('#toast-container .vantrel-toast', (all) => all.map((t) => [t.textContent, t.classList.contains('error')]));
const waitForToast = (page, text) =>
  page.waitForFunction((t) => [...document.querySelectorAll('.vantrel-toast')].some((e) => e.textContent === t), text);
// A few turns of the page's own event loop (the page's timers stand still).
const settle = (page) =>
  page.evaluate(async () => {
    for (let turn = 0; turn < 5; turn += 1) {
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(null);
      });
    }
  });
const clearCalls = (page) => page.evaluate(() => (window.__fakeShell.calls.length = 0));
const library = (page) => page.evaluate(() => window.__library);

describe('dashboard overview', () => {
  it('opens on the Overview with the counts, and "--" collections signed out', async () => {
    const list = captures(3);
    const { page, console, close } = await openDashboard({
      library: { captures: list, queue: [{ id: 'c3', status: 'pending' }, { id: 'gone', status: 'failed' }] },
    });
    assert.deepEqual(await shown(page, '.nav-item.active'), ['Overview']);
    assert.deepEqual(await shown(page, '.page'), ['page-overview']);
    assert.deepEqual(await texts(page, '.stat-value'), ['3', '--', '2']);
    assert.deepEqual(await shown(page, '#sidebar-user'), []);
    assert.deepEqual(await texts(page, '#overview-grid .media-card-title'), ['vantrel-c3.png', 'vantrel-c2.png', 'vantrel-c1.png']);
    assert.deepEqual(await texts(page, '#overview-grid .media-card-meta'), ['1920x1080Just now', '1920x1080Just now', '1920x1080Just now']);
    assert.deepEqual((await commandsOf(page, ['get_recent_captures']))[0].args, { limit: 50 });
    assert.deepEqual(console, []);
    await close();
  });

  it('says the library could not be read, and why, instead of showing an empty one', async () => {
    const { page, close } = await openDashboard({
      library: {
        captures: captures(3),
        refuse: { get_recent_captures: 'Failed to create table: database is locked' },
      },
    });
    assert.deepEqual(await texts(page, '.stat-value'), ['--', '--', '0']);
    assert.deepEqual(await texts(page, '#overview-library-error > div'), [
      'The library could not be read',
      'Failed to create table: database is locked',
    ]);
    assert.deepEqual(await texts(page, '#overview-grid .media-card-title'), []);

    await page.evaluate(() => {
      delete window.__library.refuse.get_recent_captures;
      window.__library.refuse.get_pending_uploads = 'Failed to open database: unable to open database file';
    });
    await page.click('.nav-item[data-page="collections"]');
    await page.click('.nav-item[data-page="overview"]');
    await overviewLoaded(page, 2);
    await page.waitForFunction(() => document.getElementById('overview-grid').children.length === 3);
    assert.deepEqual(await texts(page, '.stat-value'), ['3', '--', '--']);
    assert.deepEqual(await texts(page, '#overview-library-error > div'), [
      'The library could not be read',
      'Failed to open database: unable to open database file',
    ]);
    await close();
  });

  it('counts every capture of the library and shows the 8 newest', async () => {
    const { page, close } = await openDashboard({ library: { captures: captures(600) } });
    assert.equal(await page.textContent('#stat-local'), '600');
    assert.deepEqual(
      await texts(page, '#overview-grid .media-card-title'),
      [600, 599, 598, 597, 596, 595, 594, 593].map((n) => `vantrel-c${n}.png`),
    );
    await close();
  });

  it('counts the collections when signed in, and "--" when they cannot be read', async () => {
    pages.service.state.collections.push(
      ...[1, 2, 3].map((n) => ({ id: `col-${n}`, title: `T${n}`, slug: `s${n}`, createdAt: '1970-01-01T00:00:00Z', status: 'active' })),
    );
    const { page, close } = await openDashboard({ library: { signedIn: true } });
    assert.equal(await page.textContent('#stat-collections'), '3');
    pages.service.script('GET /api/collections', { status: 500, body: { error: 'down' } });
    await page.click('.nav-item[data-page="collections"]');
    await page.click('.nav-item[data-page="overview"]');
    await overviewLoaded(page, 2);
    await page.waitForFunction(() => document.getElementById('stat-collections').textContent === '--');
    await close();
  });

  it('shows no size for a 0 x 0 record and "capture" for a path ending in a separator', async () => {
    const list = captures(2, (i) => (i === 0 ? { width: 0, height: 0, filepath: '/data/imports/' } : { filepath: 'C:\\shots\\' }));
    const { page, close } = await openDashboard({ library: { captures: list } });
    assert.deepEqual(await texts(page, '#overview-grid .media-card-title'), ['capture', 'capture']);
    assert.deepEqual(await texts(page, '#overview-grid .media-card-meta'), ['Just now', '1920x1080Just now']);
    await close();
  });

  it('reloads a page only when the user switches to another one', async () => {
    const { page, close } = await openDashboard({ library: { captures: captures(1) } });
    await page.click('.nav-item[data-page="overview"]');
    await page.click('.nav-item[data-page="collections"]');
    await waitForCommand(page, 'is_authenticated', 3);
    await page.click('.nav-item[data-page="collections"]');
    assert.equal(await page.evaluate(() => window.__fakeShell.count('get_recent_captures')), 1);
    assert.deepEqual(await shown(page, '.nav-item.active'), ['Collections']);
    assert.deepEqual(await shown(page, '.page'), ['page-collections']);
    await page.click('.nav-item[data-page="overview"]');
    await overviewLoaded(page, 2);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('get_recent_captures')), 2);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('is_authenticated')), 4);
    await close();
  });

  it('deletes a record from its card, and keeps the card when the deletion fails', async () => {
    const list = captures(2);
    const { page, close } = await openDashboard({ library: { captures: list, refuse: { delete_capture_record: { c1: 'Delete failed: busy' } } } });
    await page.click('#overview-grid .media-card:nth-child(1) .card-action-btn.danger');
    await waitForToast(page, 'Capture deleted');
    assert.deepEqual(await texts(page, '#overview-grid .media-card-title'), ['vantrel-c1.png']);
    await page.click('#overview-grid .media-card .card-action-btn.danger');
    await waitForCommand(page, 'delete_capture_record', 2);
    assert.deepEqual(await texts(page, '#overview-grid .media-card-title'), ['vantrel-c1.png']);
    assert.deepEqual((await library(page)).captures.map((c) => c.id), ['c1']);
    assert.equal(await page.textContent('#stat-local'), '2', 'the counts stay as loaded');
    assert.equal(await page.evaluate(() => window.__fakeShell.count('set_pending_capture')), 0, 'Delete opens nothing');
    await close();
  });
});

describe('opening a capture', () => {
  it('parks the bytes, opens an editor on the record and announces it 300 ms after the window exists', async () => {
    const [capture] = captures(1, () => ({ id: 'c 1&x' }));
    const { page, console, close } = await openDashboard({ library: { captures: [capture] } });
    await clearCalls(page);
    await page.click('#overview-grid .media-card .media-card-title');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const calls = await commandsOf(page, ['read_file_bytes', 'set_pending_capture', 'plugin:webview|create_webview_window']);
    assert.deepEqual(calls.map((c) => c.cmd), ['read_file_bytes', 'set_pending_capture', 'plugin:webview|create_webview_window']);
    assert.deepEqual(calls[0].args, { filepath: capture.filepath });
    assert.deepEqual(calls[1].args, { data: PNG });
    assert.deepEqual(calls[2].args.options, {
      label: 'editor-1000',
      url: 'index.html?captureId=c%201%26x',
      title: 'Vantrel -- Annotate',
      width: 900,
      height: 700,
      center: true,
    });
    const emitted = () => commandsOf(page, ['plugin:event|emit']);
    await page.clock.runFor(299);
    assert.deepEqual(await emitted(), []);
    await page.clock.runFor(1);
    await waitForCommand(page, 'plugin:event|emit');
    assert.deepEqual((await emitted())[0].args, { event: 'capture-ready', payload: { captureId: 'c 1&x' } });
    assert.deepEqual(console, []);
    await close();
  });

  it('opens from Edit too, and says so when the file cannot be read, with no window', async () => {
    const list = captures(1);
    const { page, console, close } = await openDashboard({ library: { captures: list, files: {} } });
    await page.click('#overview-grid .card-action-btn:not(.danger)');
    await waitForToast(page, 'Failed to open capture');
    assert.deepEqual(await toasts(page), [['Failed to open capture', true]]);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('plugin:webview|create_webview_window')), 0);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('set_pending_capture')), 0);
    assert.ok(console.some((line) => line.startsWith('Failed to open capture:')), String(console));
    await close();
  });
});

describe('imports', () => {
  // The import notice's text while it shows, null once it is hidden.
  const noticeOf = (page) =>
    page.$eval('#import-progress', (box) => (box.classList.contains('hidden') ? null : box.textContent.trim()));
  const scanned = ['a.png', 'b.jpg', 'c.png'].map((name, i) => ({
    filepath: `/home/u/pics/${name}`,
    filename: name,
    width: 100 + i,
    height: 50 + i,
  }));

  it('adds a folder\'s images in one step, says which it refused and why, and reloads the Overview', async () => {
    const refusal = 'Failed to insert record: /home/u/pics/b.jpg names no file; a file name that is not valid UTF-8 cannot be recorded';
    const { page, close } = await openDashboard({
      library: { refuse: { add_capture_records: { '/home/u/pics/b.jpg': refusal } } },
      replies: { 'plugin:dialog|open': { ok: '/home/u/pics' }, scan_folder: { ok: scanned } },
    });
    const closing = `Imported 2 images. 1 file not imported: ${refusal}`;
    await page.click('#btn-dash-import');
    await waitForToast(page, closing);
    await overviewLoaded(page, 2);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('add_capture_records')), 1, 'one command for the whole folder');
    const [dialog] = await commandsOf(page, ['plugin:dialog|open']);
    assert.deepEqual(dialog.args, { options: { directory: true, title: 'Select folder to import' } });
    assert.deepEqual((await commandsOf(page, ['scan_folder']))[0].args, { folderPath: '/home/u/pics' });
    const records = (await library(page)).captures.reverse();
    assert.deepEqual(records, [
      { id: `import-${DEVICE}-1000-0`, filepath: '/home/u/pics/a.png', thumbnail_path: null, width: 100, height: 50,
        created_at: '1970-01-01T00:00:01.000Z', uploaded_media_id: null, annotations_json: null },
      { id: `import-${DEVICE}-1000-2`, filepath: '/home/u/pics/c.png', thumbnail_path: null, width: 102, height: 52,
        created_at: '1970-01-01T00:00:01.000Z', uploaded_media_id: null, annotations_json: null },
    ]);
    assert.deepEqual(await toasts(page), [['Scanning folder for images...', false], [closing, true]]);
    assert.equal(await page.textContent('#stat-local'), '2');
    await close();
  });

  it('shows what a long import is doing until it ends', async () => {
    const { page, close } = await openDashboard({
      replies: { 'plugin:dialog|open': { ok: '/home/u/pics' }, scan_folder: { ok: scanned } },
    });
    const notice = () => noticeOf(page);
    await page.evaluate(() => {
      window.__fakeShell.hold('scan_folder');
      window.__fakeShell.hold('add_capture_records');
    });
    await page.click('#btn-dash-import');
    await waitForCommand(page, 'scan_folder');
    assert.equal(await notice(), 'Scanning folder for images...');
    // Five seconds on, the toast is gone and the notice still says what runs.
    await page.clock.runFor(6000);
    assert.equal(await notice(), 'Scanning folder for images...');
    await page.evaluate(() => window.__fakeShell.release('scan_folder'));
    await waitForCommand(page, 'add_capture_records');
    assert.equal(await notice(), 'Adding 3 images to the library...');
    await page.evaluate(() => window.__fakeShell.release('add_capture_records'));
    await waitForToast(page, 'Imported 3 images');
    assert.equal(await notice(), null);
    await close();
  });

  it('says so when a folder has no images or cannot be scanned, and nothing when the dialog is cancelled', async () => {
    const cases = [
      [{ ok: '/empty' }, { ok: [] }, [['Scanning folder for images...', false], ['No images found in the selected folder', false]]],
      [{ ok: '/file.txt' }, { error: 'Not a directory: /file.txt' }, [['Scanning folder for images...', false], ['Failed to import folder', true]]],
      [{ ok: null }, { ok: [] }, []],
    ];
    for (const [chosen, scan, expected] of cases) {
      const { page, console, close } = await openDashboard({ replies: { 'plugin:dialog|open': chosen, scan_folder: scan } });
      await page.click('#btn-dash-import');
      await waitForCommand(page, 'plugin:dialog|open');
      if (expected.length > 0) await waitForToast(page, expected.at(-1)[0]);
      else await settle(page);
      assert.deepEqual(await toasts(page), expected, JSON.stringify(chosen));
      assert.equal(await noticeOf(page), null, `${JSON.stringify(chosen)}: the import notice has ended`);
      assert.equal(await page.evaluate(() => window.__fakeShell.count('get_device_id')), 0);
      assert.equal(await page.evaluate(() => window.__fakeShell.count('get_recent_captures')), 1, 'no reload');
      if (scan.error) assert.ok(console.some((line) => line.startsWith('Folder import failed:')), String(console));
      await close();
    }
  });

  it('adds chosen files where they lie, one path as a list of one', async () => {
    const { page, close } = await openDashboard({ replies: { 'plugin:dialog|open': { ok: '/home/u/one.webp' } } });
    await page.click('#btn-upload-files');
    await waitForToast(page, 'Imported 1 file');
    await overviewLoaded(page, 2);
    const [dialog] = await commandsOf(page, ['plugin:dialog|open']);
    assert.deepEqual(dialog.args.options, {
      multiple: true,
      title: 'Select images to import',
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'bmp', 'webp'] }],
    });
    const [record] = (await library(page)).captures;
    assert.deepEqual([record.id, record.filepath, record.width, record.height], [`upload-${DEVICE}-1000-0`, '/home/u/one.webp', 0, 0]);
    await close();
  });

  it('says why no file was added, and shows an error when the device id cannot be read', async () => {
    const { page, close } = await openDashboard({
      library: { refuse: { add_capture_records: { '/a.png': 'Failed to insert record: disk full', '/b.png': 'Failed to insert record: disk full' } } },
      replies: { 'plugin:dialog|open': { ok: ['/a.png', '/b.png'] } },
    });
    await page.click('#btn-upload-files');
    await waitForToast(page, 'Imported 0 files. 2 files not imported: Failed to insert record: disk full');
    assert.equal(await page.evaluate(() => window.__fakeShell.count('get_recent_captures')), 1, 'nothing to reload');
    await page.evaluate(() => (window.__fakeShell.replies.get_device_id = { error: 'Failed to read the device id' }));
    await page.click('#btn-upload-files');
    await waitForToast(page, 'Failed to import files');
    assert.equal(await noticeOf(page), null, 'the import notice has ended');
    assert.equal(await page.evaluate(() => window.__fakeShell.count('get_recent_captures')), 1);
    await close();
  });
});

describe('collections page', () => {
  const openCollections = async (options) => {
    const opened = await openDashboard(options);
    await opened.page.click('.nav-item[data-page="collections"]');
    return opened;
  };
  const emptyLines = (page) => texts(page, '#collections-empty > div');

  it('asks signed-out users to connect, and says when there are no collections', async () => {
    const signedOut = await openCollections();
    await signedOut.page.waitForSelector('#collections-empty:not(.hidden)');
    assert.deepEqual(await emptyLines(signedOut.page), ['Connect to Vantrel to see cloud collections', 'Go to Settings to sign in']);
    await signedOut.close();
    const none = await openCollections({ library: { signedIn: true } });
    await none.page.waitForSelector('#collections-empty:not(.hidden)');
    assert.deepEqual(await emptyLines(none.page), ['No cloud collections yet', 'Upload captures to create collections on Vantrel']);
    assert.equal(await none.page.$$eval('#collections-empty svg', (all) => all.length), 1);
    await none.close();
  });

  it('skips a collection it cannot read and shows the others', async () => {
    const readable = { id: 'c1', title: 'Trip', slug: 's1', createdAt: '1970-01-01T00:00:00Z' };
    pages.service.script('GET /api/collections', { body: [null, readable, 'x', { title: 'no id' }] });
    const { page, close } = await openCollections({ library: { signedIn: true } });
    await page.waitForSelector('#collections-grid .media-card');
    assert.deepEqual(await texts(page, '#collections-grid .media-card-title'), ['Trip']);
    await close();
  });

  it('says so in the grid when the collections cannot be read', async () => {
    pages.service.script('GET /api/collections', { status: 503, body: { error: 'Maintenance' } });
    const { page, console, close } = await openCollections({ library: { signedIn: true } });
    await page.waitForSelector('#collections-grid .grid-message');
    assert.deepEqual(await texts(page, '#collections-grid > *'), ['Failed to load collections']);
    assert.ok(console.some((line) => line.startsWith('Failed to load cloud collections:')), String(console));
    await close();

    const cause = 'Failed to read settings: file is larger than 1 MiB';
    const asked = pages.service.requests.length;
    const waiting = await openCollections({ library: { signedIn: true }, replies: { get_settings: { error: cause } } });
    await waiting.page.waitForSelector('#collections-grid .grid-message');
    assert.deepEqual(await texts(waiting.page, '#collections-grid > *'), [
      `Syncing and signed-in actions wait until the settings can be read: ${cause}`,
    ]);
    assert.deepEqual(pages.service.requests.slice(asked), [], 'the service is asked nothing');
    await waiting.close();
  });

  it('shows a card per collection that opens its page and copies its share link', async () => {
    pages.service.state.collections.push(
      { id: 'col/1', title: 'trip <b>x</b>', slug: 'abc', createdAt: '1970-01-01T00:00:00Z' },
      { id: 'col-2', title: '', slug: 's2', createdAt: 'never', status: 'archived' },
    );
    const { page, close } = await openCollections({ library: { signedIn: true } });
    await page.waitForSelector('#collections-grid .media-card');
    assert.deepEqual(await texts(page, '#collections-grid .placeholder'), ['T', '?']);
    assert.deepEqual(await texts(page, '#collections-grid .media-card-title'), ['trip <b>x</b>', '']);
    assert.deepEqual(await texts(page, '#collections-grid .media-card-meta'), ['Just nowactive', 'archived']);
    assert.equal(await page.$$eval('#collections-grid b', (all) => all.length), 0);
    await page.click('#collections-grid .media-card:nth-child(1) .media-card-thumb');
    await page.click('#collections-grid .media-card:nth-child(2) .card-action-btn:first-child');
    await waitForCommand(page, 'plugin:shell|open', 2);
    assert.deepEqual((await commandsOf(page, ['plugin:shell|open'])).map((c) => c.args.path), [
      `${pages.service.url}/collection/col%2F1`,
      `${pages.service.url}/collection/col-2`,
    ]);
    await page.evaluate(() => {
      navigator.clipboard.writeText = async (text) => void (window.__copied = text);
    });
    await page.click('#collections-grid .media-card:nth-child(1) .card-action-btn:nth-child(2)');
    await waitForToast(page, 'Link copied!');
    assert.equal(await page.evaluate(() => window.__copied), `${pages.service.url}/s/abc`);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('plugin:shell|open')), 2, 'Copy Link opens nothing');
    await close();
  });
});

describe('sidebar', () => {
  it('shows the signed-in user, "User" without a name, and the avatar only with a picture', async () => {
    const cases = [
      [{ name: 'Ada <i>L</i>', email: 'ada@example.test', image: `${pages.origin}/favicon.ico` }, ['Ada <i>L</i>', 'ada@example.test', true]],
      [{ name: '', email: null, image: '' }, ['User', '', false]],
    ];
    for (const [user, [name, email, avatar]] of cases) {
      pages.service.state.user = user;
      const { page, close } = await openDashboard({ library: { signedIn: true } });
      await page.waitForSelector('#sidebar-user:not(.hidden)');
      assert.deepEqual(await texts(page, '#sidebar-name, #sidebar-email'), [name, email]);
      assert.equal(await page.$eval('#sidebar-avatar', (a) => !a.classList.contains('hidden')), avatar);
      await close();
    }
  });

  it('signs out on the Collections page, hides the user and shows the signed-out page', async () => {
    pages.service.state.collections.push({ id: 'c', title: 'A', slug: 's', createdAt: '1970-01-01T00:00:00Z' });
    const { page, close } = await openDashboard({ library: { signedIn: true } });
    await page.waitForSelector('#sidebar-user:not(.hidden)');
    await page.click('.nav-item[data-page="collections"]');
    await page.waitForSelector('#collections-grid .media-card');
    await page.click('#btn-dash-signout');
    await waitForToast(page, 'Signed out successfully');
    await page.waitForSelector('#collections-empty:not(.hidden)');
    assert.equal(await page.$$eval('#collections-grid > *', (all) => all.length), 0);
    assert.deepEqual(await shown(page, '#sidebar-user'), []);
    assert.equal((await library(page)).signedIn, false);
    await close();
  });

  it('keeps everything when the token cannot be removed', async () => {
    const { page, console, close } = await openDashboard({ library: { signedIn: true, refuse: { clear_token: 'locked' } } });
    await page.waitForSelector('#sidebar-user:not(.hidden)');
    await page.click('#btn-dash-signout');
    await waitForToast(page, 'Failed to sign out');
    assert.deepEqual(await toasts(page), [['Failed to sign out', true]]);
    assert.ok(console.some((line) => line.startsWith('Sign out failed:')), String(console));
    assert.equal(await page.evaluate(() => window.__fakeShell.count('get_recent_captures')), 1);
    assert.equal(await page.$eval('#sidebar-user', (u) => u.classList.contains('hidden')), false);
    await close();
  });

  it('brings up the preferences window, creating it only when there is none', async () => {
    const { page, close } = await openDashboard();
    await page.click('#btn-dash-settings');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    assert.deepEqual((await commandsOf(page, ['plugin:webview|create_webview_window']))[0].args.options, {
      label: 'settings',
      url: 'settings.html',
      title: 'Vantrel Preferences',
      width: 500,
      height: 600,
      center: true,
      resizable: false,
    });
    await page.click('#btn-dash-settings');
    await waitForCommand(page, 'plugin:window|set_focus');
    assert.deepEqual((await commandsOf(page, ['plugin:window|show', 'plugin:window|set_focus'])).map((c) => [c.cmd, c.args.label]), [
      ['plugin:window|show', 'settings'],
      ['plugin:window|set_focus', 'settings'],
    ]);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('plugin:webview|create_webview_window')), 1);
    await close();
  });

  it('"New Capture" shows the hidden toolbar and starts a region capture, and does nothing without one', async () => {
    const { page, close } = await openDashboard({
      windows: { dashboard: { x: 0, y: 0, width: 900, height: 650, visible: true }, toolbar: { x: 0, y: 0, width: 340, height: 52, visible: false } },
    });
    await page.click('#btn-new-capture');
    await waitForCommand(page, 'plugin:event|emit');
    assert.deepEqual((await commandsOf(page, ['plugin:window|show', 'plugin:event|emit'])).map((c) => c.args), [
      { label: 'toolbar' },
      { event: 'capture-trigger', payload: 'region' },
    ]);
    await close();
    const alone = await openDashboard({ windows: { dashboard: { x: 0, y: 0, width: 900, height: 650, visible: true } } });
    await alone.page.click('#btn-new-capture');
    await waitForCommand(alone.page, 'plugin:window|get_all_windows');
    await settle(alone.page);
    assert.equal(await alone.page.evaluate(() => window.__fakeShell.count('plugin:event|emit')), 0);
    await alone.close();
  });
});
