import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { pngBytes } from '../support/png.js';

const MONITOR = { name: 'M', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
const NOW = Date.parse('2025-06-01T12:00:00Z');
const PNG = pngBytes(3, 2);

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());
beforeEach(() => {
  pages.service.reset();
  pages.service.state.user = { name: 'Ada Lovelace', email: 'ada@vantrel.example', image: '' };
});

const capture = (n, fields = {}) => ({
  id: `cap-${n}`,
  filepath: `/home/u/.local/share/vantreldesktop/captures/vantrel-${n}.png`,
  thumbnail_path: null,
  width: 1920,
  height: 1080,
  created_at: '2025-06-01 11:55:00',
  uploaded_media_id: null,
  annotations_json: null,
  sync_status: 'local',
  sync_error: null,
  ...fields,
});
const captures = (count) => Array.from({ length: count }, (_, n) => capture(n + 1));

function addCollections(count) {
  for (let n = 1; n <= count; n += 1) {
    pages.service.state.collections.push({
      id: `col-${n}`,
      title: `Trip ${n}`,
      slug: `trip-${n}`,
      createdAt: new Date(NOW - n * 3600 * 1000).toISOString(),
      status: 'active',
    });
  }
}

const signedIn = {
  is_authenticated: { ok: true },
  get_token: { ok: 'vtl_test' },
  get_device_id: { ok: '6f1c2b1e-1111-4a2b-9c3d-000000000001' },
};
const signedOut = { is_authenticated: { ok: false }, get_token: { ok: null } };

async function openToolbar({ replies = {}, windows = {} } = {}) {
  const opened = await pages.open(
    'toolbar.html',
    {
      label: 'toolbar',
      monitor: MONITOR,
      windows: { toolbar: { x: 500, y: 500, width: 340, height: 52, visible: true }, ...windows },
      replies: { ...signedOut, get_captures_with_sync: { ok: [] }, ...replies },
    },
    { viewport: { width: 360, height: 520 } },
  );
  // A wait that never ends fails the test instead of hanging the run.
  opened.page.setDefaultTimeout(10000);
  await opened.page.clock.setSystemTime(NOW);
  await opened.page.clock.runFor(20);
  return opened;
}

const send = (page, event, payload = null) =>
  page.evaluate(([e, p]) => window.__fakeShell.send(e, p), [event, payload]);
const setReply = (page, cmd, reply) =>
  page.evaluate(([c, r]) => (window.__fakeShell.replies[c] = r), [cmd, reply]);
// Lets the page finish what the bridge's replies started; its clock stands still.
async function settle(page) {
  for (let round = 0; round < 5; round += 1) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}
const clearCalls = (page) => page.evaluate(() => (window.__fakeShell.calls.length = 0));
// The page's own console lines, first lines only: the browser's notes of failed
// requests and the stacks of errors left out.
const ownLines = (lines) =>
  lines.filter((line) => !line.startsWith('Failed to load resource')).map((line) => line.split('\n')[0]);
const visible = (page, selector) =>
  page.$eval(selector, (element) => element.checkVisibility());

async function openPanel(options) {
  const opened = await openToolbar(options);
  await showPanel(opened.page);
  return opened;
}

// Opens the panel and waits until its list has been filled.
async function showPanel(page) {
  await page.evaluate(() => document.getElementById('recent-list').replaceChildren());
  await send(page, 'show-home-panel');
  await page.waitForFunction(() => {
    const list = document.getElementById('recent-list');
    return !document.getElementById('screen-home').hidden && list.children.length > 0 && !list.querySelector('.spinner');
  });
}

// Each item of the list as a short text: a card's kind and title, a divider or the empty state.
const listItems = (page) =>
  page.$$eval('#recent-list > *', (items) =>
    items.map((item) => {
      if (item.classList.contains('recent-card')) {
        const kind = item.classList.contains('local') ? 'local' : 'collection';
        return `${kind}:${item.querySelector('.card-title').textContent}`;
      }
      return `${item.className}:${item.textContent}`;
    }),
  );

describe('turning the toolbar into the home panel', () => {
  it('turns off keep-above, sizes and centres the window, each awaited, then shows the home screen', async () => {
    const { page, console, close } = await openToolbar();
    await clearCalls(page);
    await page.evaluate(() => window.__fakeShell.hold('plugin:window|set_size'));
    await send(page, 'show-home-panel');
    await waitForCommand(page, 'plugin:window|set_size');
    assert.deepEqual(await page.evaluate(() => window.__fakeShell.count('plugin:window|center')), 0);
    assert.equal(await visible(page, '#toolbar'), false);
    assert.equal(await visible(page, '#screen-loading'), true);
    assert.ok(await page.evaluate(() => document.body.classList.contains('home-mode')));
    await page.evaluate(() => window.__fakeShell.release('plugin:window|set_size'));
    await page.waitForFunction(() => !document.getElementById('screen-home').hidden);
    const steps = await commandsOf(page, [
      'plugin:window|set_always_on_top', 'plugin:window|set_size', 'plugin:window|center', 'is_authenticated',
    ]);
    assert.deepEqual(steps.map((c) => [c.cmd, c.args]), [
      ['plugin:window|set_always_on_top', { label: 'toolbar', value: false }],
      ['plugin:window|set_size', { label: 'toolbar', width: 360, height: 520 }],
      ['plugin:window|center', { label: 'toolbar' }],
      ['is_authenticated', {}],
      ['is_authenticated', {}],
    ]);
    assert.deepEqual(console, []);
    await close();
  });

  // A hidden toolbar draws its first frame only when the tray shows it, the moment
  // the panel takes the window, so the bar's first fit may come after the panel's size.
  it('keeps the panel size when the first fit of the bar comes after the panel opened', async () => {
    const { page, close } = await pages.open(
      'toolbar.html',
      {
        label: 'toolbar',
        monitor: MONITOR,
        windows: { toolbar: { x: 500, y: 500, width: 340, height: 52, visible: true } },
        replies: { ...signedOut, get_captures_with_sync: { ok: [] } },
      },
      { viewport: { width: 360, height: 520 } },
    );
    page.setDefaultTimeout(10000);
    await send(page, 'show-home-panel');
    await page.waitForFunction(() => !document.getElementById('screen-home').hidden);
    await page.clock.runFor(20);
    await settle(page);
    const sizes = (await commandsOf(page, ['plugin:window|set_size'])).map(({ args }) => [args.width, args.height]);
    assert.deepEqual(sizes, [[360, 520]]);
    await close();
  });

  it('goes back to the bar by Back, keeping its place and keep-above again', async () => {
    const { page, close } = await openPanel({ replies: signedIn });
    await clearCalls(page);
    await page.click('#btn-home-back');
    await waitForCommand(page, 'plugin:window|set_always_on_top');
    assert.equal(await visible(page, '#home-panel'), false);
    assert.equal(await visible(page, '#toolbar'), true);
    assert.equal(await page.evaluate(() => document.body.classList.contains('home-mode')), false);
    const calls = await commandsOf(page, ['plugin:window|set_size', 'plugin:window|set_always_on_top', 'plugin:window|set_position']);
    assert.deepEqual(calls.map((c) => c.cmd), ['plugin:window|set_size', 'plugin:window|set_always_on_top']);
    assert.equal(calls[1].args.value, true);
    assert.ok(calls[0].args.width < 360 && calls[0].args.height === 40, JSON.stringify(calls[0].args));
    await close();
  });

  it('leaves the panel for a capture trigger, and starts a region capture from Start Capture', async () => {
    const { page, close } = await openPanel();
    await send(page, 'capture-trigger', 'unknown');
    await waitForCommand(page, 'plugin:window|set_always_on_top', 2);
    assert.equal(await visible(page, '#toolbar'), true);
    await showPanel(page);
    await clearCalls(page);
    await page.click('#btn-home-capture');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const names = (await commandsOf(page)).map((c) => c.cmd).filter((n) => !n.startsWith('plugin:event'));
    assert.deepEqual(names.slice(0, 2), ['plugin:window|set_size', 'plugin:window|set_always_on_top']);
    const [overlay] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.equal(overlay.args.options.url, 'overlay.html?mode=region');
    await close();
  });
});

describe('the home screen', () => {
  it('signed out: no user bar, back or sign-out button, the local captures, no collections asked for', async () => {
    const { page, close } = await openPanel({ replies: { get_captures_with_sync: { ok: captures(2) } } });
    const shown = {};
    for (const id of ['user-bar', 'btn-home-back', 'btn-logout', 'btn-home-capture', 'btn-view-all', 'btn-home-settings']) {
      shown[id] = await visible(page, `#${id}`);
    }
    assert.deepEqual(shown, {
      'user-bar': false, 'btn-home-back': false, 'btn-logout': false,
      'btn-home-capture': true, 'btn-view-all': true, 'btn-home-settings': true,
    });
    assert.deepEqual(await listItems(page), ['local:vantrel-1.png', 'local:vantrel-2.png']);
    const [asked] = await commandsOf(page, ['get_captures_with_sync']);
    assert.deepEqual(asked.args, { limit: 9 });
    assert.equal(pages.service.requests.filter((r) => r.route === 'GET /api/collections').length, 0);
    await close();
  });

  it('signed in with 12 collections and 20 captures: 9 collections, the divider, 6 captures', async () => {
    addCollections(12);
    const { page, close } = await openPanel({ replies: { ...signedIn, get_captures_with_sync: { ok: captures(6) } } });
    assert.deepEqual(await listItems(page), [
      ...Array.from({ length: 9 }, (_, n) => `collection:Trip ${n + 1}`),
      'section-divider:Local Captures',
      ...Array.from({ length: 6 }, (_, n) => `local:vantrel-${n + 1}.png`),
    ]);
    const [asked] = await commandsOf(page, ['get_captures_with_sync']);
    assert.deepEqual(asked.args, { limit: 6 });
    const spans = await page.$eval('.section-divider', (d) => getComputedStyle(d).gridColumn);
    assert.equal(spans, '1 / -1');
    await close();
  });

  it('skips a collection it cannot read and shows the rest', async () => {
    const readable = (n) => ({ id: `col-${n}`, title: `Trip ${n}`, slug: `trip-${n}`, createdAt: new Date(NOW).toISOString() });
    pages.service.script('GET /api/collections', { body: [null, readable(1), 42, 'text', [], { title: 'No id' }, readable(2)] });
    const { page, console, close } = await openPanel({ replies: { ...signedIn, get_captures_with_sync: { ok: captures(1) } } });
    assert.deepEqual(await listItems(page), [
      'collection:Trip 1',
      'collection:Trip 2',
      'section-divider:Local Captures',
      'local:vantrel-1.png',
    ]);
    assert.deepEqual(ownLines(console), []);
    await close();
  });

  it('keeps the collections and says why the local captures are missing when the library is locked', async () => {
    addCollections(2);
    const { page, close } = await openPanel({
      replies: { ...signedIn, get_captures_with_sync: { error: 'Failed to create table: database is locked' } },
    });
    assert.deepEqual(await listItems(page), [
      'collection:Trip 1',
      'collection:Trip 2',
      'section-divider:Local Captures',
      'empty-state library-error:The library could not be read: Failed to create table: database is locked',
    ]);
    await close();
  });

  it('says that syncing and signed-in actions wait while the settings cannot be read, and asks the service nothing', async () => {
    addCollections(2);
    const asked = pages.service.requests.length;
    const cause = 'Failed to parse settings: missing field `vantrel_url` at line 10 column 1';
    const { page, close } = await openPanel({
      replies: { ...signedIn, get_settings: { error: cause }, get_captures_with_sync: { ok: captures(1) } },
    });
    assert.deepEqual(await listItems(page), [
      `empty-state settings-wait:Syncing and signed-in actions wait until the settings can be read: ${cause}`,
      'local:vantrel-1.png',
    ]);
    assert.deepEqual(pages.service.requests.slice(asked), []);
    await close();
  });

  it('signed in without collections: up to 9 captures and no divider', async () => {
    const { page, close } = await openPanel({ replies: { ...signedIn, get_captures_with_sync: { ok: captures(9) } } });
    assert.deepEqual(await listItems(page), Array.from({ length: 9 }, (_, n) => `local:vantrel-${n + 1}.png`));
    const [asked] = await commandsOf(page, ['get_captures_with_sync']);
    assert.deepEqual(asked.args, { limit: 9 });
    await close();
  });

  it('shows the empty text for an empty library, and says why a library that cannot be read shows nothing', async () => {
    const empty = await openPanel({ replies: signedIn });
    assert.deepEqual(await listItems(empty.page), ['empty-state:No captures yet. Take a screenshot to get started!']);
    await empty.close();

    pages.service.script('GET /api/collections', { status: 500, body: { error: 'Database down' } });
    const failing = await openPanel({
      replies: { ...signedIn, get_captures_with_sync: { error: 'Failed to open database: disk I/O error' } },
    });
    assert.deepEqual(await listItems(failing.page), [
      'empty-state library-error:The library could not be read: Failed to open database: disk I/O error',
    ]);
    assert.deepEqual(ownLines(failing.console), [
      'Failed to load remote collections: Error: Database down',
      'Failed to load local captures: Failed to open database: disk I/O error',
    ]);
    await failing.close();
  });

  it('names the user by name, else e-mail, else "User", and shows the avatar only with a picture', async () => {
    const avatar = `${pages.service.url}/files/avatar.png`;
    // profile, name shown, avatar shown
    const cases = [
      [{ name: 'Ada Lovelace', email: 'ada@vantrel.example', image: avatar }, 'Ada Lovelace', avatar],
      [{ name: '', email: 'ada@vantrel.example', image: '' }, 'ada@vantrel.example', null],
      [{ email: 'ada@vantrel.example' }, 'ada@vantrel.example', null],
      [{}, 'User', null],
    ];
    const { page, close } = await openToolbar({ replies: signedIn });
    for (const [user, name, image] of cases) {
      pages.service.state.user = user;
      await showPanel(page);
      const shown = await page.evaluate(() => ({
        bar: document.getElementById('user-bar').checkVisibility(),
        name: document.getElementById('user-name').textContent,
        avatar: document.getElementById('user-avatar').hidden ? null : document.getElementById('user-avatar').src,
        logout: document.getElementById('btn-logout').checkVisibility(),
      }));
      assert.deepEqual(shown, { bar: true, name, avatar: image, logout: true }, JSON.stringify(user));
    }
    await close();
  });

  it('shows a title that begins with markup as text, its angle bracket in the tile', async () => {
    pages.service.state.collections.push({ id: 'x', title: '<b>bold</b> "quoted" & more', slug: 'x', createdAt: new Date(NOW - 90000).toISOString() });
    pages.service.state.collections.push({ id: 'y', title: '', slug: 'y', createdAt: 'not a time' });
    const named = capture(1, { filepath: 'C:\\Users\\u\\<img src=x onerror=alert(1)>.png', width: 800, height: 600 });
    const { page, console, close } = await openPanel({ replies: { ...signedIn, get_captures_with_sync: { ok: [named] } } });
    const cards = await page.$$eval('.recent-card', (all) =>
      all.map((card) => ({
        tile: card.querySelector('.card-thumb > span.card-letter')?.textContent ?? null,
        title: card.querySelector('.card-title').textContent,
        meta: card.querySelector('.card-meta').textContent,
        markup: card.querySelectorAll('b, img').length,
      })),
    );
    assert.deepEqual(cards, [
      { tile: '<', title: '<b>bold</b> "quoted" & more', meta: '1m ago', markup: 0 },
      { tile: '?', title: '', meta: '', markup: 0 },
      { tile: null, title: '<img src=x onerror=alert(1)>.png', meta: '800x600 \u00B7 5m ago', markup: 0 },
    ]);
    assert.deepEqual(console, []);
    await close();
  });

  it('marks each capture with its sync state: pending pulses blue, none is amber', async () => {
    const states = ['synced', 'pending', 'failed', 'local', 'uploading', undefined];
    const records = states.map((state, n) => capture(n + 1, { sync_status: state }));
    const { page, close } = await openPanel({ replies: { get_captures_with_sync: { ok: records } } });
    const badges = await page.$$eval('.sync-badge', (all) =>
      all.map((badge) => {
        const style = getComputedStyle(badge);
        return [badge.dataset.state, style.backgroundColor, style.animationName, style.width];
      }),
    );
    assert.deepEqual(badges, [
      ['synced', 'rgb(34, 197, 94)', 'none', '10px'],
      ['pending', 'rgb(59, 130, 246)', 'sync-pulse', '10px'],
      ['failed', 'rgb(239, 68, 68)', 'none', '10px'],
      ['local', 'rgb(245, 158, 11)', 'none', '10px'],
      ['uploading', 'rgb(158, 158, 158)', 'none', '10px'],
      ['local', 'rgb(245, 158, 11)', 'none', '10px'],
    ]);
    await close();
  });

  it('turns the spinner slower when the system asks for reduced motion', async () => {
    const { page, close } = await openToolbar();
    const duration = () => page.$eval('#screen-loading .spinner', (s) => getComputedStyle(s).animationDuration);
    assert.equal(await duration(), '0.7s');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.equal(await duration(), '1.5s');
    await close();
  });

  it('leaves the loading screen when the service never answers the profile request', async () => {
    let release;
    pages.service.scriptOnce('GET /api/me', { held: new Promise((done) => (release = done)) });
    const { page, close } = await openToolbar({ replies: signedIn });
    try {
      await send(page, 'show-home-panel');
      await pages.service.waitForRequest((r) => r.route === 'GET /api/me');
      await page.clock.runFor(29999);
      await settle(page);
      assert.equal(await visible(page, '#screen-loading'), true);
      await page.clock.runFor(1);
      await page.waitForFunction(() => !document.getElementById('screen-home').hidden);
      assert.equal(await visible(page, '#user-bar'), false, 'no profile came');
    } finally {
      release();
      await close();
    }
  });

  it('fills the list from the newest load only when two openings overlap', async () => {
    const older = { id: 'old', title: 'Older answer', slug: 'old', createdAt: new Date(NOW).toISOString() };
    const newer = { id: 'new', title: 'Newer answer', slug: 'new', createdAt: new Date(NOW).toISOString() };
    pages.service.scriptOnce('GET /api/collections', { delay: 1500, body: [older] }, { body: [newer] });
    const { page, close } = await openToolbar({ replies: { ...signedIn, get_captures_with_sync: { ok: captures(1) } } });
    await send(page, 'show-home-panel');
    const first = await pages.service.waitForRequest((r) => r.route === 'GET /api/collections');
    await send(page, 'show-home-panel');
    const expected = ['collection:Newer answer', 'section-divider:Local Captures', 'local:vantrel-1.png'];
    await page.waitForFunction(() => document.querySelectorAll('.recent-card').length === 2);
    assert.deepEqual(await listItems(page), expected);
    while (first.answeredAt === null) await new Promise((resolve) => setTimeout(resolve, 50));
    await page.waitForFunction(() => window.__fakeShell.count('get_captures_with_sync') === 2);
    await settle(page);
    assert.deepEqual(await listItems(page), expected);
    await close();
  });

  it('changes nothing for an older opening whose profile answers after a newer one', async () => {
    addCollections(1);
    const user = (name) => ({ body: { user: { name, email: `${name}@vantrel.example`, image: '' } } });
    pages.service.scriptOnce('GET /api/me', { delay: 1500, ...user('Older') }, user('Newer'), user('Newest'));
    const { page, close } = await openToolbar({ replies: { ...signedIn, get_captures_with_sync: { ok: captures(1) } } });
    // Counts the profile answers whose bodies have reached the page.
    await page.evaluate(() => {
      const fetchOnce = window.fetch;
      window.__profilesRead = 0;
      window.fetch = async (...request) => {
        const response = await fetchOnce(...request);
        if (response.url.endsWith('/api/me')) {
          await response.clone().text();
          window.__profilesRead += 1;
        }
        return response;
      };
    });
    const listShownFor = (name) =>
      page.waitForFunction(
        (n) =>
          document.getElementById('user-name').textContent === n &&
          document.querySelectorAll('.recent-card').length === 2 &&
          !document.querySelector('#recent-list .spinner'),
        name,
      );
    await send(page, 'show-home-panel');
    await pages.service.waitForRequest((r) => r.route === 'GET /api/me');
    await send(page, 'show-home-panel');
    await listShownFor('Newer');
    await page.waitForFunction(() => window.__profilesRead === 2);
    // A third opening, whole, runs after whatever the late answer set off.
    await send(page, 'show-home-panel');
    await listShownFor('Newest');
    assert.deepEqual(await listItems(page), ['collection:Trip 1', 'section-divider:Local Captures', 'local:vantrel-1.png']);
    const listLoads = pages.service.requests.filter((r) => r.route === 'GET /api/collections').length;
    assert.equal(listLoads, 2, 'one list for each opening that was shown, none for the older one');
    await close();
  });
});

describe('the cards', () => {
  it('opens a collection page, and copies its share link with a check mark for 1500 ms', async () => {
    addCollections(1);
    const { page, close } = await openPanel({ replies: signedIn });
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: pages.origin });
    await clearCalls(page);
    await page.click('.recent-card .card-title');
    await page.hover('.recent-card');
    await page.click('.card-action[title="Edit in canvas"]');
    const url = pages.service.url;
    assert.deepEqual((await commandsOf(page, ['plugin:shell|open'])).map((c) => c.args.path), [
      `${url}/collection/col-1`,
      `${url}/collection/col-1`,
    ]);
    await clearCalls(page);
    await page.click('.card-action[title="Copy share link"]');
    await page.waitForSelector('.card-action[title="Copy share link"] svg.copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${url}/s/trip-1`);
    assert.equal(
      await page.$eval('.card-action svg.copied', (icon) => getComputedStyle(icon).color),
      'rgb(34, 197, 94)',
    );
    assert.deepEqual(await commandsOf(page, ['plugin:shell|open']), [], 'copying opens nothing');
    await page.clock.runFor(1499);
    assert.ok(await page.$('.card-action[title="Copy share link"] svg.copied'));
    await page.clock.runFor(1);
    assert.equal(await page.$('.card-action svg.copied'), null);
    await close();
  });

  it('opens a local capture in an editor that shares the counter with the capture flows', async () => {
    const { page, console, close } = await openPanel({
      replies: {
        get_captures_with_sync: { ok: [capture(7, { id: 'c/7 x' })] },
        read_file_bytes: { ok: PNG },
      },
    });
    await clearCalls(page);
    await page.click('.recent-card.local .card-title');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const calls = await commandsOf(page, ['read_file_bytes', 'set_pending_capture', 'plugin:webview|create_webview_window']);
    assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [
      ['read_file_bytes', { filepath: '/home/u/.local/share/vantreldesktop/captures/vantrel-7.png' }],
      ['set_pending_capture', { data: PNG }],
      ['plugin:webview|create_webview_window', {
        options: { url: 'index.html?captureId=c%2F7%20x', title: 'Vantrel — Annotate', width: 900, height: 700, center: true, label: 'editor-1' },
      }],
    ]);
    await page.clock.runFor(300);
    await waitForCommand(page, 'plugin:event|emit');
    const [ready] = await commandsOf(page, ['plugin:event|emit']);
    assert.deepEqual(ready.args, { event: 'capture-ready', payload: { captureId: 'c/7 x' } });
    await page.hover('.recent-card.local');
    await page.click('.card-action[title="Open in annotator"]');
    await waitForCommand(page, 'plugin:webview|create_webview_window', 2);
    const [, second] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.equal(second.args.options.label, 'editor-2');
    assert.deepEqual(console, []);
    await close();
  });

  it('says why a capture whose file is gone does not open, and opens nothing', async () => {
    const { page, console, close } = await openPanel({
      replies: { get_captures_with_sync: { ok: [capture(1)] }, read_file_bytes: { error: 'Failed to read file: No such file' } },
    });
    await page.click('.recent-card.local');
    await page.waitForFunction(() => window.__fakeShell.count('read_file_bytes') === 1);
    await settle(page);
    assert.deepEqual(console, ['Failed to open local capture: Failed to read file: No such file']);
    assert.deepEqual(
      await page.$$eval('.vantrel-toast', (all) => all.map((t) => [t.textContent, t.classList.contains('error'), t.checkVisibility()])),
      [['Failed to open capture: Failed to read file: No such file', true, true]],
    );
    assert.deepEqual(await commandsOf(page, ['set_pending_capture', 'plugin:webview|create_webview_window']), []);
    await close();
  });
});

describe('the panel buttons', () => {
  it('opens the preferences and the dashboard, and brings an open dashboard forward', async () => {
    const { page, close } = await openPanel({ replies: signedIn });
    await page.click('#btn-home-settings');
    await page.click('#btn-view-all');
    await waitForCommand(page, 'plugin:webview|create_webview_window', 2);
    const made = (await commandsOf(page, ['plugin:webview|create_webview_window'])).map((c) => c.args.options);
    assert.deepEqual(made, [
      { url: 'settings.html', title: 'Vantrel Preferences', width: 500, height: 600, center: true, resizable: false, label: 'settings' },
      { url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true, label: 'dashboard' },
    ]);
    await clearCalls(page);
    await page.click('#btn-view-all');
    await send(page, 'open-dashboard');
    await page.click('#btn-home-back');
    await page.click('#tb-dashboard');
    await waitForCommand(page, 'plugin:window|set_focus', 3);
    assert.deepEqual(await commandsOf(page, ['plugin:webview|create_webview_window']), []);
    const raised = await commandsOf(page, ['plugin:window|show', 'plugin:window|set_focus']);
    assert.deepEqual(raised.map((c) => [c.cmd, c.args.label]).slice(0, 2), [
      ['plugin:window|show', 'dashboard'],
      ['plugin:window|set_focus', 'dashboard'],
    ]);
    await close();
  });

  it('writes a window the shell refuses to the console', async () => {
    const { page, console, close } = await openToolbar();
    await page.evaluate(() => (window.__fakeShell.createErrors.dashboard = 'no display'));
    await page.click('#tb-dashboard');
    await page.waitForFunction(() => window.__fakeShell.count('plugin:webview|create_webview_window') === 1);
    await settle(page);
    assert.deepEqual(console, ['Failed to open dashboard: no display']);
    await close();
  });

  it('signs out to the sign-in screen; the next opening shows no user', async () => {
    const { page, close } = await openPanel({ replies: signedIn });
    await clearCalls(page);
    await page.click('#btn-logout');
    await page.waitForFunction(() => !document.getElementById('screen-login').hidden);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('clear_token')), 1);
    assert.equal(await visible(page, '#screen-home'), false);
    assert.equal(await page.$eval('#login-token-input', (f) => f.placeholder), 'vtl_...');
    await setReply(page, 'is_authenticated', { ok: false });
    await showPanel(page);
    assert.equal(await visible(page, '#user-bar'), false);
    assert.equal(await visible(page, '#btn-logout'), false);
    await close();
  });

  it('stays as it was when clearing the token fails', async () => {
    const { page, console, close } = await openPanel({ replies: { ...signedIn, clear_token: { error: 'The keyring is locked' } } });
    await page.click('#btn-logout');
    await page.waitForFunction(() => window.__fakeShell.count('clear_token') === 1);
    await settle(page);
    assert.equal(await visible(page, '#screen-home'), true);
    assert.equal(await visible(page, '#user-bar'), true);
    assert.deepEqual(console, ['Failed to sign out: The keyring is locked']);
    await close();
  });
});

describe('signing in on the panel', () => {
  // The sign-in screen shows after signing out.
  async function openLogin(replies = {}) {
    const opened = await openPanel({ replies: { ...signedIn, ...replies } });
    await opened.page.click('#btn-logout');
    await opened.page.waitForFunction(() => !document.getElementById('screen-login').hidden);
    return opened;
  }

  async function approveInBrowser(page, token) {
    await page.click('#btn-browser-login');
    await waitForCommand(page, 'plugin:shell|open');
    const [opened] = await commandsOf(page, ['plugin:shell|open']);
    const code = new URL(opened.args.path).searchParams.get('code');
    assert.equal(opened.args.path, `${pages.service.url}/desktop-auth?code=${code}`);
    const button = await page.$eval('#btn-browser-login', (b) => [b.textContent, b.disabled]);
    assert.deepEqual(button, [`Waiting for approval (${code})...`, true]);
    pages.service.approve(code, token);
    await page.clock.runFor(2000);
    await waitForCommand(page, 'store_token');
  }

  it('signs in through the browser and shows the user; after signing out the button is idle again', async () => {
    const { page, console, close } = await openLogin();
    await approveInBrowser(page, 'vtl_approved');
    await page.waitForFunction(() => !document.getElementById('screen-home').hidden);
    const [stored] = await commandsOf(page, ['store_token']);
    assert.deepEqual(stored.args, { token: 'vtl_approved' });
    assert.equal(await page.$eval('#user-name', (n) => n.textContent), 'Ada Lovelace');
    assert.equal(await visible(page, '#user-bar'), true);
    await page.click('#btn-logout');
    await page.waitForFunction(() => !document.getElementById('screen-login').hidden);
    assert.deepEqual(await page.$eval('#btn-browser-login', (b) => [b.textContent, b.disabled]), ['Sign in with Browser', false]);
    assert.deepEqual(ownLines(console), []);
    await close();
  });

  it('goes back to the sign-in screen when the service gives no profile for the new token', async () => {
    const { page, close } = await openLogin();
    pages.service.state.tokens = ['vtl_some-other'];
    await approveInBrowser(page, 'vtl_approved');
    await page.waitForFunction(() => !document.getElementById('login-error').hidden);
    assert.equal(await page.$eval('#login-error', (e) => e.textContent), 'Token received but profile fetch failed.');
    assert.equal(await visible(page, '#screen-login'), true);
    await close();
  });

  it('tells a start failure, and an expired code', async () => {
    pages.service.scriptOnce('POST /api/auth/device', { status: 503, body: { error: 'Maintenance' } });
    const { page, console, close } = await openLogin();
    await page.click('#btn-browser-login');
    await page.waitForFunction(() => !document.getElementById('login-error').hidden);
    assert.equal(await page.$eval('#login-error', (e) => e.textContent), 'Could not connect to server. Check your internet.');
    assert.ok(ownLines(console).includes('Pairing flow failed: Error: Maintenance'), console.join('\n'));
    await page.click('#btn-browser-login');
    await waitForCommand(page, 'plugin:shell|open');
    const [opened] = await commandsOf(page, ['plugin:shell|open']);
    pages.service.expire(new URL(opened.args.path).searchParams.get('code'));
    await page.clock.runFor(2000);
    await page.waitForFunction(() => document.getElementById('login-error').textContent === 'Pairing code expired. Try again.');
    assert.deepEqual(await page.$eval('#btn-browser-login', (b) => [b.textContent, b.disabled]), ['Sign in with Browser', false]);
    await close();
  });

  it('comes back from "Opening browser..." when the service never answers the code request', async () => {
    let release;
    pages.service.scriptOnce('POST /api/auth/device', { held: new Promise((done) => (release = done)) });
    const { page, console, close } = await openLogin();
    try {
      await page.click('#btn-browser-login');
      await pages.service.waitForRequest((r) => r.route === 'POST /api/auth/device');
      const button = () => page.$eval('#btn-browser-login', (b) => [b.textContent, b.disabled]);
      await page.clock.runFor(29999);
      await settle(page);
      assert.deepEqual(await button(), ['Opening browser...', true]);
      await page.clock.runFor(1);
      await page.waitForFunction(() => !document.getElementById('btn-browser-login').disabled);
      assert.deepEqual(await button(), ['Sign in with Browser', false]);
      assert.equal(await page.$eval('#login-error', (e) => e.textContent), 'Could not connect to server. Check your internet.');
      assert.ok(
        ownLines(console).includes('Pairing flow failed: TimeoutError: The web service did not answer within 30 seconds'),
        console.join('\n'),
      );
    } finally {
      release();
      await close();
    }
  });

  it('takes a pasted token: the wrong prefix stores nothing, a good one is stored trimmed', async () => {
    const { page, close } = await openLogin();
    await page.fill('#login-token-input', 'abc_123');
    await page.click('#btn-save-login-token');
    assert.equal(await page.$eval('#login-error', (e) => e.textContent), 'Invalid token. It should start with vtl_');
    assert.equal(await page.evaluate(() => window.__fakeShell.count('store_token')), 0);
    await page.fill('#login-token-input', '  vtl_pasted  ');
    await page.click('#btn-save-login-token');
    await page.waitForFunction(() => !document.getElementById('screen-home').hidden);
    const [stored] = await commandsOf(page, ['store_token']);
    assert.deepEqual(stored.args, { token: 'vtl_pasted' });
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('login-token-input').value, document.getElementById('login-error').hidden]),
      ['', true],
    );
    await close();
  });

  it('keeps the sign-in screen with its text when the pasted token gets no profile', async () => {
    const { page, close } = await openLogin();
    pages.service.state.tokens = ['vtl_some-other'];
    await page.fill('#login-token-input', 'vtl_rejected');
    await page.click('#btn-save-login-token');
    await page.waitForFunction(() => !document.getElementById('login-error').hidden);
    assert.equal(await page.$eval('#login-error', (e) => e.textContent), 'Token saved but failed to fetch profile. Check your token.');
    assert.equal(await visible(page, '#screen-login'), true);
    await close();
  });
});
