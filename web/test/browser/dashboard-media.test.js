// The dashboard's Media Library in Chromium: the grid of local and web items, the
// badges, selection, the bulk actions against the fake web service, and the
// thumbnails, read once per record and only for cards in view.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { installFakeLibrary } from '../support/fake-library.js';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { pngBytes } from '../support/png.js';
import { thumbnailBox } from '../../src/pages/dashboard/thumbnails.js';

const PNG = pngBytes(4, 3);

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());
beforeEach(() => pages.service.reset());

const capture = (id, name = `${id}.png`, extra = {}) => ({
  id,
  filepath: `/data/captures/${name}`,
  thumbnail_path: null,
  width: 1920,
  height: 1080,
  created_at: '1970-01-01 00:00:00',
  uploaded_media_id: null,
  annotations_json: null,
  ...extra,
});

const webMedia = (id, extra = {}) => ({
  id,
  sourceUrl: `${pages.service.url}/files/${id}/${id}.png`,
  storageUrl: `${pages.service.url}/files/${id}/full.png`,
  thumbnailUrl: `${pages.service.url}/files/${id}/thumb.png`,
  width: 800,
  height: 600,
  createdAt: '1970-01-01T00:00:00Z',
  ...extra,
});

// The dashboard switched to its Media Library, once the grid is drawn. With
// `afterOverview`, the switch waits until the Overview's pictures in view are made
// (or failed); the paths it read are then in window.__overviewReads.
async function openMedia({ captures = [], files, queue = [], signedIn = false, refuse = {}, media = [], viewport, afterOverview = false } = {}) {
  pages.service.state.media.push(...media);
  const opened = await pages.open(
    'dashboard.html',
    { label: 'dashboard', windows: { dashboard: { x: 0, y: 0, width: 900, height: 650, visible: true } } },
    {
      viewport: viewport ?? { width: 900, height: 650 },
      init: {
        script: installFakeLibrary,
        arg: { captures, queue, signedIn, refuse, files: files ?? Object.fromEntries(captures.map((c) => [c.filepath, PNG])) },
      },
    },
  );
  const { page } = opened;
  await page.waitForFunction(() => window.__fakeShell.count('get_recent_captures') === 1);
  if (afterOverview) {
    await page.waitForFunction(() => {
      const view = document.getElementById('main-content').getBoundingClientRect();
      const inView = [...document.querySelectorAll('#overview-grid .media-card-thumb')].filter((area) => {
        const box = area.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
      return inView.length > 0 && window.__fakeShell.count('read_thumbnail') === inView.length;
    });
    await settle(page);
  }
  // What the Overview asked for is not the Media Library's: leaving it stops its
  // reads, and those already asked for are forgotten here.
  await page.evaluate(() => {
    window.__overviewReads = window.__fakeShell.calls.filter((c) => c.cmd === 'read_thumbnail').map((c) => c.args.filepath);
    document.querySelector('.nav-item[data-page="media"]').click();
    window.__fakeShell.calls.length = 0;
  });
  await gridDrawn(page);
  return opened;
}

// Cards are filled as they come near the view; those of a small grid all at once.
const gridDrawn = (page, loads = 1) =>
  page.waitForFunction(
    (n) =>
      window.__fakeShell.count('get_captures_with_sync') >= n &&
      (document.querySelector('#media-grid .media-card:not(.unfilled)') || !document.getElementById('media-empty').classList.contains('hidden')),
    loads,
  );

// The cards shown: a search leaves the others in the grid, hidden.
const cardIds = (page) => page.$$eval('#media-grid .media-card:not(.hidden)', (all) => all.map((c) => c.dataset.id));
const selectedIds = (page) => page.$$eval('#media-grid .media-card.selected', (all) => all.map((c) => c.dataset.id));
const card = (id) => `#media-grid .media-card[data-id="${id}"]`;
const barText = (page) => page.$eval('#bulk-bar', (bar) => (bar.classList.contains('hidden') ? null : bar.querySelector('#bulk-count').textContent));
const toasts = (page) => page.$$eval('.vantrel-toast', (all) => all.map((t) => [t.textContent, t.classList.contains('error')]));
const waitForToast = (page, text) =>
  page.waitForFunction((t) => [...document.querySelectorAll('.vantrel-toast')].some((e) => e.textContent === t), text);
const reads = (page) => page.evaluate(() => window.__fakeShell.calls.filter((c) => c.cmd === 'read_thumbnail').map((c) => c.args.filepath));
const ctrlClick = (page, id) => page.click(`${card(id)} .media-card-title`, { modifiers: ['Control'] });
const tick = (page, id) => page.click(`${card(id)} .card-checkbox`);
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
const uploads = () => pages.service.requests.filter((r) => r.route === 'POST /api/media/upload');
const itemPosts = () =>
  pages.service.requests.filter((r) => r.route === 'POST /api/collections/:id/items').map((r) => [r.params.id, r.json.mediaId, r.json.sortOrder]);

describe('media grid', () => {
  it('shows signed-out users their captures with one badge and tooltip per sync state', async () => {
    const captures = [
      capture('p', 'queued.png'),
      capture('f', 'retry.png', { uploaded_media_id: 'm-1' }),
      capture('s', 'up.png', { uploaded_media_id: 'm-2' }),
      capture('l', 'here.png', { width: 0, height: 0 }),
    ];
    const queue = [{ id: 'p', status: 'pending' }, { id: 'f', status: 'failed', error: 'HTTP 500' }];
    const { page, console, close } = await openMedia({ captures, queue });
    const cards = await page.$$eval('#media-grid .media-card', (all) =>
      all.map((c) => ({
        id: c.getAttribute('data-id'),
        source: c.dataset.source,
        parts: [...c.children].map((part) => part.className),
        badge: [c.querySelector('.sync-badge').dataset.state, c.querySelector('.sync-badge').textContent, c.querySelector('.sync-badge').title],
        title: c.querySelector('.media-card-title').textContent,
        meta: [...c.querySelectorAll('.media-card-meta > *')].map((e) => e.textContent),
        actions: [...c.querySelectorAll('.card-action-btn')].map((b) => `${b.dataset.action}:${b.textContent}`),
      })),
    );
    assert.deepEqual(cards.map((c) => [c.id, c.source, c.title, c.badge, c.meta]), [
      ['local-p', 'local', 'queued.png', ['pending', 'Syncing', 'Waiting to sync to Vantrel'], ['1920x1080', 'Just now']],
      ['local-f', 'local', 'retry.png', ['failed', 'Sync failed', 'Last sync attempt failed — will retry'], ['1920x1080', 'Just now']],
      ['local-s', 'local', 'up.png', ['synced', 'Synced', 'Uploaded to Vantrel'], ['1920x1080', 'Just now']],
      ['local-l', 'local', 'here.png', ['local', 'Local only', 'Only on this device'], ['Just now']],
    ]);
    const states = await page.$$eval('#media-grid .media-card', (all) =>
      all.map((c) => [...c.querySelectorAll('.sync-badge, .source-badge')].map((b) => b.textContent)));
    assert.deepEqual(states, [['Syncing'], ['Sync failed'], ['Synced'], ['Local only']], 'one state a card');
    assert.deepEqual(cards[0].parts, ['media-card-select', 'media-card-sync', 'media-card-thumb', 'media-card-info', 'media-card-actions']);
    assert.deepEqual(cards[0].actions, ['edit:Edit', 'delete:Delete']);
    const pulse = await page.$eval(`${card('local-p')} .sync-badge`, (b) => getComputedStyle(b, '::before').animationDuration);
    assert.equal(pulse, '1.2s');
    assert.deepEqual((await commandsOf(page, ['get_captures_with_sync']))[0].args, { limit: 500 });
    assert.equal(pages.service.requests.filter((r) => r.path === '/api/media').length, 0, 'signed out: no web media asked');

    await page.click('.filter-pill[data-filter="cloud"]');
    assert.deepEqual(await cardIds(page), []);
    assert.deepEqual(await page.$$eval('#media-empty:not(.hidden) > div', (all) => all.map((e) => e.textContent)), [
      'No media found',
      'Capture a screenshot or import a folder to get started',
    ]);
    assert.deepEqual(console, []);
    await close();
  });

  it('follows the captures with the web media, shown from their addresses, with Delete only', async () => {
    const media = [webMedia('m1'), webMedia('m2', { thumbnailUrl: '', width: undefined, height: undefined, sourceUrl: undefined })];
    const { page, close } = await openMedia({ captures: [capture('a')], media, signedIn: true });
    assert.deepEqual(await cardIds(page), ['local-a', 'cloud-m1', 'cloud-m2']);
    const web = await page.$$eval('#media-grid .media-card[data-source="cloud"]', (all) =>
      all.map((c) => [
        c.querySelector('.media-card-title').textContent,
        [...c.querySelectorAll('.media-card-meta > *')].map((e) => e.textContent),
        c.querySelector('img').getAttribute('src'),
        c.querySelector('img').classList.contains('hidden'),
        c.querySelector('.placeholder').classList.contains('hidden'),
        c.querySelectorAll('.media-card-sync').length,
        [...c.querySelectorAll('.card-action-btn')].map((b) => b.dataset.action),
      ]),
    );
    assert.deepEqual(web, [
      ['m1.png', ['800x600', 'Just now', 'cloud'], `${pages.service.url}/files/m1/thumb.png`, false, true, 0, ['delete']],
      ['cloud-m2', ['Just now', 'cloud'], `${pages.service.url}/files/m2/full.png`, false, true, 0, ['delete']],
    ]);
    assert.equal(pages.service.requests.find((r) => r.path === '/api/media').query.limit, '200');
    await page.click(`${card('cloud-m1')} .media-card-title`);
    await settle(page);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('set_pending_capture')), 0, 'a web card opens nothing');
    await close();
  });

  it('skips the web items it cannot read and shows no more of them than it asked for', async () => {
    const sent = [null, 'x', {}, ...Array.from({ length: 250 }, (_, n) => webMedia(`m${n}`))];
    pages.service.script('GET /api/media', { body: { items: sent } });
    const { page, close } = await openMedia({ captures: [capture('a')], signedIn: true });
    const ids = await cardIds(page);
    assert.equal(pages.service.requests.find((r) => r.path === '/api/media').query.limit, '200');
    assert.deepEqual(ids.slice(0, 3), ['local-a', 'cloud-m0', 'cloud-m1']);
    assert.equal(ids.length, 201);
    assert.equal(ids.at(-1), 'cloud-m199');
    await close();
  });

  it('filters by source and searches names in any letter case, as typed', async () => {
    const captures = [capture('1', 'shot.png'), capture('2', 'my shot.PNG'), capture('3', 'notes.jpg')];
    const { page, close } = await openMedia({ captures, media: [webMedia('w')], signedIn: true });
    const cases = [
      ['local', 'PNG', ['local-1', 'local-2']],
      ['all', 'PNG', ['local-1', 'local-2', 'cloud-w']],
      ['all', ' ', ['local-2']],
      ['cloud', '', ['cloud-w']],
      ['all', 'shot ', []],
    ];
    for (const [filter, search, expected] of cases) {
      await page.click(`.filter-pill[data-filter="${filter}"]`);
      await page.fill('#media-search', search);
      assert.deepEqual(await cardIds(page), expected, `${filter} "${search}"`);
      assert.deepEqual(await page.$$eval('.filter-pill.active', (all) => all.map((p) => p.dataset.filter)), [filter]);
    }
    assert.equal(await page.$eval('#media-empty', (e) => e.classList.contains('hidden')), false);
    // A reload keeps the filter and the search.
    await page.click('.nav-item[data-page="overview"]');
    await page.click('.nav-item[data-page="media"]');
    await gridDrawn(page, 2);
    assert.deepEqual(await cardIds(page), []);
    assert.equal(await page.inputValue('#media-search'), 'shot ');
    await page.fill('#media-search', 'o');
    assert.deepEqual(await cardIds(page), ['local-1', 'local-2', 'local-3']);
    await close();
  });

  it('keeps its cards for a load that brings back the same items, unselected, and builds them again for one that does not', async () => {
    const captures = Array.from({ length: 60 }, (_, i) => capture(`c${i}`, `shot-${String(i).padStart(2, '0')}.png`));
    const { page, close } = await openMedia({ captures, afterOverview: true });
    await page.waitForFunction(() => document.querySelectorAll('#media-grid img:not(.hidden)').length > 0);
    await ctrlClick(page, 'local-c0');
    await page.$$eval('#media-grid .media-card', (all) => all.forEach((c) => { c.kept = true; }));
    const revisit = async (loads) => {
      await page.click('.nav-item[data-page="overview"]');
      await page.click('.nav-item[data-page="media"]');
      await gridDrawn(page, loads);
      await settle(page);
    };
    await revisit(2);
    assert.equal(await page.$$eval('#media-grid .media-card', (all) => all.filter((c) => c.kept).length), 60);
    assert.deepEqual(await selectedIds(page), []);
    assert.equal(await barText(page), null);
    // Kept cards still fill as they come near, and show their pictures once seen.
    const last = 'local-c59';
    await page.$eval(card(last), (c) => c.scrollIntoView());
    await page.waitForFunction((id) => !document.querySelector(`[data-id="${id}"] img`)?.classList.contains('hidden'), last);

    await page.evaluate(() => window.__library.captures.shift());
    await revisit(3);
    assert.equal(await page.$$eval('#media-grid .media-card', (all) => all.length), 59);
    assert.equal(await page.$$eval('#media-grid .media-card', (all) => all.filter((c) => c.kept).length), 0);
    await close();
  });
});

describe('a library that cannot be read', () => {
  const notice = (page) =>
    page.$eval('#media-library-error', (box) => (box.classList.contains('hidden') ? null : [...box.children].map((line) => line.textContent)));
  const emptyShown = (page) => page.$eval('#media-empty', (box) => !box.classList.contains('hidden'));

  it('says why instead of showing an empty library, and still shows the web media', async () => {
    const { page, close } = await openMedia({
      signedIn: true,
      media: [webMedia('m1')],
      refuse: { get_captures_with_sync: 'Failed to create table: file is not a database' },
    });
    assert.deepEqual(await notice(page), ['The library could not be read', 'Failed to create table: file is not a database']);
    assert.deepEqual(await cardIds(page), ['cloud-m1']);
    await page.click('.filter-pill[data-filter="local"]');
    assert.deepEqual(await cardIds(page), []);
    assert.equal(await emptyShown(page), false);
    await page.click('.filter-pill[data-filter="cloud"]');
    assert.deepEqual(await cardIds(page), ['cloud-m1']);

    // Readable again: the next load shows the captures and drops the notice.
    await page.evaluate(() => delete window.__library.refuse.get_captures_with_sync);
    await page.click('.filter-pill[data-filter="all"]');
    await page.click('.nav-item[data-page="overview"]');
    await page.click('.nav-item[data-page="media"]');
    await page.waitForFunction(() => document.getElementById('media-library-error').classList.contains('hidden'));
    assert.equal(await emptyShown(page), false);
    await close();
  });
});

describe('a library past what one load brings', () => {
  it('searches every capture: one older than the loaded ones is found, shown after them, and opens', async () => {
    const captures = Array.from({ length: 700 }, (_, i) => capture(`c${700 - i}`, i === 650 ? 'old-receipt.png' : `shot-${700 - i}.png`));
    const { page, close } = await openMedia({ signedIn: true, captures, media: [webMedia('receipt-web', { sourceUrl: 'x/receipt-web.png' })] });
    assert.equal((await cardIds(page)).filter((id) => id.startsWith('local-')).length, 500);
    await page.fill('#media-search', 'RECEIPT');
    await page.waitForFunction(() => document.querySelectorAll('#media-grid .media-card:not(.hidden)').length === 2);
    assert.deepEqual(await cardIds(page), ['local-c50', 'cloud-receipt-web']);
    assert.deepEqual((await commandsOf(page, ['search_captures'])).map((c) => c.args), [{ query: 'RECEIPT', limit: 500 }]);
    assert.equal(await page.$eval('#media-empty', (box) => box.classList.contains('hidden')), true);
    await page.click(`${card('local-c50')} .media-card-title`);
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const [opened] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.match(opened.args.options.url, /captureId=c50$/);

    await page.fill('#media-search', 'nothing like it');
    await page.waitForFunction(() => !document.getElementById('media-empty').classList.contains('hidden'));
    assert.deepEqual(await cardIds(page), []);
    await close();
  });

  it('asks the library nothing for a search when a load brought all of it', async () => {
    const { page, close } = await openMedia({ captures: [capture('a', 'receipt.png'), capture('b')] });
    await page.fill('#media-search', 'receipt');
    assert.deepEqual(await cardIds(page), ['local-a']);
    assert.deepEqual(await commandsOf(page, ['search_captures']), []);
    await close();
  });
});

describe('cards near the view', () => {
  it('fills only the cards near the view, the others as they come near, each showing its selection', async () => {
    const captures = Array.from({ length: 200 }, (_, i) => capture(`c${i}`, `shot-${String(i).padStart(3, '0')}.png`));
    const { page, close } = await openMedia({ captures });
    const filled = () => page.$$eval('#media-grid .media-card:not(.unfilled)', (all) => all.map((c) => c.dataset.id));
    assert.equal(await page.$$eval('#media-grid .media-card', (all) => all.length), 200);
    const first = await filled();
    assert.ok(first.length > 0 && first.length < 50, String(first.length));
    assert.deepEqual(first, captures.slice(0, first.length).map((c) => `local-${c.id}`));
    // A card waiting to be filled takes the height it will have.
    const [filledHeight, unfilledHeight] = await page.$$eval('#media-grid .media-card', (all) =>
      [all[0], all.at(-1)].map((c) => c.getBoundingClientRect().height),
    );
    assert.equal(unfilledHeight, filledHeight);
    const gridHeight = () => page.$eval('#media-grid', (grid) => grid.getBoundingClientRect().height);
    const heightBefore = await gridHeight();

    await ctrlClick(page, 'local-c0');
    await page.click('#bulk-select-all');
    assert.equal(await barText(page), '200 selected');
    const last = card('local-c199');
    await page.$eval(last, (c) => c.scrollIntoView());
    await page.waitForSelector(`${last}:not(.unfilled) .media-card-title`);
    assert.equal(await page.$eval(`${last} .media-card-title`, (t) => t.textContent), 'shot-199.png');
    assert.equal(await page.$eval(`${last} .card-checkbox`, (box) => box.checked), true);
    // Its picture comes frames later, when the cards filled around it are laid out.
    await page.waitForSelector(`${last} img:not(.hidden)`);
    assert.equal(await gridHeight(), heightBefore, 'filling cards moves none');
    await page.click('#bulk-clear');

    // A search brings a far card near; it is filled, and opens its capture.
    await page.$eval('#main-content', (column) => column.scrollTo(0, 0));
    await page.fill('#media-search', 'shot-150');
    assert.deepEqual(await cardIds(page), ['local-c150']);
    await page.click(`${card('local-c150')} .media-card-title`);
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const [created] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.equal(created.args.options.url, 'index.html?captureId=c150');
    assert.ok((await filled()).length < 100);
    await close();
  });
});

describe('selection', () => {
  it('selects by Ctrl-click and by the box, and shows the bar while anything is selected', async () => {
    const { page, close } = await openMedia({ captures: [capture('a'), capture('b'), capture('c')] });
    assert.equal(await barText(page), null);
    await ctrlClick(page, 'local-a');
    await ctrlClick(page, 'local-c');
    assert.equal(await barText(page), '2 selected');
    assert.deepEqual(await selectedIds(page), ['local-a', 'local-c']);
    assert.deepEqual(await page.$$eval('.card-checkbox:checked', (all) => all.length), 2);
    await tick(page, 'local-a');
    await tick(page, 'local-c');
    assert.equal(await barText(page), null);
    assert.deepEqual(await selectedIds(page), []);
    await tick(page, 'local-b');
    assert.equal(await barText(page), '1 selected');
    await ctrlClick(page, 'local-b');
    assert.equal(await barText(page), null);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('set_pending_capture')), 0, 'selecting opens nothing');
    await page.click(`${card('local-b')} .media-card-title`);
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const [created] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.equal(created.args.options.url, 'index.html?captureId=b');
    await close();
  });

  it('shows the bar without moving a card, so a second Ctrl+click lands where the pointer was aimed', async () => {
    const { page, close } = await openMedia({ captures: ['a', 'b', 'c', 'd', 'e'].map((id) => capture(id)) });
    // Where each card is laid out on screen; the lift of a hovered card is no move.
    const boxes = () =>
      page.$$eval('#media-grid .media-card', (all) =>
        all.map((c) => {
          const box = c.getBoundingClientRect();
          const lift = new DOMMatrix(getComputedStyle(c).transform).f;
          return { x: Math.round(box.x), y: Math.round(box.y - lift), width: Math.round(box.width), height: Math.round(box.height) };
        }),
      );
    const before = await boxes();
    // The hidden bar takes no click, nor hides the filter bar's.
    const hiddenBar = await page.$eval('#bulk-bar', (bar) => bar.getBoundingClientRect().toJSON());
    assert.equal(await page.isVisible('#bulk-bar'), false);
    const under = await page.evaluate(([x, y]) => (document.elementFromPoint(x, y)?.closest('#bulk-bar') ?? null) === null, [hiddenBar.x + hiddenBar.width - 20, hiddenBar.y + hiddenBar.height / 2]);
    assert.equal(under, true, 'nothing of the hidden bar under the pointer');
    // A real hand: the pointer aimed at the second row, pressed once the first is selected.
    const aimAt = (box) => page.mouse.click(box.x + box.width / 2, box.y + 20, { modifiers: ['Control'] });
    await page.keyboard.down('Control');
    await aimAt(before[0]);
    assert.equal(await barText(page), '1 selected');
    assert.deepEqual(await boxes(), before, 'the bar moved no card');
    await aimAt(before[4]);
    await page.keyboard.up('Control');
    assert.deepEqual(await selectedIds(page), ['local-a', 'local-e']);
    assert.equal(await barText(page), '2 selected');
    assert.equal(await page.isVisible('#bulk-bar'), true);
    await page.click('#bulk-clear');
    assert.deepEqual(await boxes(), before, 'hiding it moves none either');
    await close();
  });

  it('selects all cards shown under the filter, keeps the selection over a search, and clears it', async () => {
    const { page, close } = await openMedia({ captures: [capture('a'), capture('b')], media: [webMedia('w')], signedIn: true });
    await page.click('.filter-pill[data-filter="local"]');
    await ctrlClick(page, 'local-b');
    await page.click('#bulk-select-all');
    assert.equal(await barText(page), '2 selected');
    await page.click('.filter-pill[data-filter="all"]');
    assert.deepEqual(await selectedIds(page), ['local-a', 'local-b'], 'a card built again shows its selection');
    await page.fill('#media-search', 'a');
    assert.equal(await barText(page), '2 selected');
    await page.click('#bulk-clear');
    assert.equal(await barText(page), null);
    await page.fill('#media-search', '');
    assert.deepEqual(await selectedIds(page), []);
    // A search applies at its keystroke: Select All in the same turn takes only its cards.
    await page.evaluate(() => {
      const field = document.getElementById('media-search');
      field.value = 'b';
      field.dispatchEvent(new Event('input'));
      document.getElementById('bulk-select-all').click();
    });
    assert.deepEqual(await selectedIds(page), ['local-b']);
    await close();
  });
});

describe('bulk actions', () => {
  it('uploads only the local items, counting the files that could be read', async () => {
    const captures = [capture('a'), capture('b'), capture('c', 'c.png', { filepath: '/data/captures/' })];
    const files = { '/data/captures/a.png': PNG, '/data/captures/': PNG };
    const { page, console, close } = await openMedia({ captures, files, media: [webMedia('w')], signedIn: true });
    await ctrlClick(page, 'cloud-w');
    await page.click('#bulk-upload');
    await waitForToast(page, 'No local captures selected for upload');
    for (const id of ['local-a', 'local-b', 'local-c']) await ctrlClick(page, id);
    await page.click('#bulk-upload');
    await waitForToast(page, 'Uploaded 2 files');
    assert.deepEqual((await toasts(page)).slice(1), [['Uploading 3 files...', false], ['Uploaded 2 files', false]]);
    assert.deepEqual(uploads().map((r) => [r.parts[0].filename, r.parts[0].type, r.parts[0].data.length]), [
      ['a.png', 'image/png', PNG.length],
      ['capture.png', 'image/png', PNG.length],
    ]);
    assert.ok(console.some((line) => line.startsWith('Failed to upload: /data/captures/b.png')), String(console));
    assert.equal(await barText(page), null);
    assert.deepEqual(await page.$$eval('.sync-badge', (all) => all.map((b) => b.dataset.state)), ['local', 'local', 'local']);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('update_capture')), 0);
    await close();
  });

  it('asks signed-out users to connect before uploading', async () => {
    const { page, close } = await openMedia({ captures: [capture('a')] });
    await ctrlClick(page, 'local-a');
    await page.click('#bulk-upload');
    await waitForToast(page, 'Connect to Vantrel first to upload');
    assert.deepEqual(await toasts(page), [['Connect to Vantrel first to upload', true]]);
    assert.equal(uploads().length, 0);
    await close();
  });

  it('deletes the selected records only, and says when cloud items were left', async () => {
    const captures = [capture('a', 'a.png', { filepath: '/home/u/pics/a.png' }), capture('b'), capture('x')];
    const { page, close } = await openMedia({
      captures,
      media: [webMedia('w')],
      signedIn: true,
      refuse: { delete_capture_record: { x: 'Delete failed: locked' } },
    });
    for (const id of ['local-a', 'cloud-w', 'local-x']) await ctrlClick(page, id);
    await page.click('#bulk-delete');
    await waitForToast(page, 'Deleted 1 item; 1 cloud item left on Vantrel');
    assert.deepEqual((await commandsOf(page, ['delete_capture_record'])).map((c) => c.args.id), ['a', 'x']);
    assert.deepEqual(await cardIds(page), ['local-b', 'local-x', 'cloud-w']);
    assert.deepEqual(await selectedIds(page), ['local-x', 'cloud-w'], 'what was not deleted stays selected');
    assert.equal(await barText(page), '2 selected');
    assert.deepEqual((await page.evaluate(() => window.__library.captures)).map((c) => c.id), ['b', 'x']);

    await page.click('#bulk-clear');
    await ctrlClick(page, 'cloud-w');
    await page.click('#bulk-delete');
    await waitForToast(page, 'Nothing deleted: cloud media can only be deleted on Vantrel');
    await page.click(`${card('cloud-w')} [data-action="delete"]`);
    await page.waitForFunction(() => document.querySelectorAll('.vantrel-toast.error').length === 2);
    assert.deepEqual(await cardIds(page), ['local-b', 'local-x', 'cloud-w']);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('delete_capture_record')), 2);

    await page.click(`${card('local-b')} [data-action="delete"]`);
    await waitForToast(page, 'Capture deleted');
    assert.deepEqual(await cardIds(page), ['local-x', 'cloud-w']);
    await page.click('.filter-pill[data-filter="local"]');
    await page.click(`${card('local-x')} [data-action="delete"]`);
    await waitForCommand(page, 'delete_capture_record', 4);
    await settle(page);
    assert.deepEqual(await cardIds(page), ['local-x'], 'a failed deletion keeps its card');
    await close();
  });

  it('shows the empty state when the last card is deleted', async () => {
    const { page, close } = await openMedia({ captures: [capture('a')] });
    await ctrlClick(page, 'local-a');
    await page.click('#bulk-delete');
    await waitForToast(page, 'Deleted 1 item');
    assert.equal(await page.$eval('#media-empty', (e) => e.classList.contains('hidden')), false);
    assert.equal(await barText(page), null);
    await close();
  });
});

describe('collection menu', () => {
  const menu = (page) =>
    page.$eval('#collection-dropdown', (m) => (m.classList.contains('hidden') ? null : [...m.children].map((e) => `${e.className}:${e.textContent}`)));

  it('lists the collections once loaded and adds the selection to the one chosen', async () => {
    pages.service.state.collections.push(
      { id: 'c1', title: 'Trip', slug: 's1', createdAt: '1970-01-01T00:00:00Z', items: [] },
      { id: 'c2', title: '<b>Work</b>', slug: 's2', createdAt: '1970-01-01T00:00:00Z', items: [] },
    );
    const { page, close } = await openMedia({ captures: [capture('a')], media: [webMedia('w')], signedIn: true });
    pages.service.scriptOnce('GET /api/collections', () => ({ delay: 300, body: pages.service.state.collections.map(({ items, ...c }) => c) }));
    await ctrlClick(page, 'local-a');
    await ctrlClick(page, 'cloud-w');
    await page.click('#bulk-add-to-collection');
    await page.waitForFunction(() => document.querySelector('#collection-dropdown').textContent === 'Loading...');
    assert.deepEqual(await menu(page), ['collection-dropdown-empty:Loading...']);
    await page.waitForSelector('.collection-dropdown-item');
    assert.deepEqual(await menu(page), ['collection-dropdown-item:Trip', 'collection-dropdown-item:<b>Work</b>']);
    await page.click('.collection-dropdown-item:first-child');
    assert.equal(await menu(page), null);
    await waitForToast(page, 'Added 2 items to "Trip"');
    assert.deepEqual((await toasts(page)).map(([text]) => text), ['Adding 2 items to "Trip"...', 'Added 2 items to "Trip"']);
    const [uploaded] = uploads();
    assert.equal(uploaded.parts[0].filename, 'a.png');
    const mediaId = pages.service.state.media.find((m) => m.id !== 'w').id;
    assert.deepEqual(itemPosts(), [['c1', mediaId, 0], ['c1', 'w', 1]]);
    assert.equal(await barText(page), null);
    await close();
  });

  it('says when there are none or they cannot be read, and closes on a click outside its wrapper', async () => {
    const { page, close } = await openMedia({ captures: [capture('a')], signedIn: true });
    await ctrlClick(page, 'local-a');
    await page.click('#bulk-add-to-collection');
    await page.waitForFunction(() => document.querySelector('#collection-dropdown').textContent === 'No collections yet');
    await page.click('#bulk-add-to-collection');
    assert.equal(await menu(page), null, 'its button closes it');

    pages.service.script('GET /api/collections', { status: 500, body: { error: 'down' } });
    await page.click('#bulk-add-to-collection');
    await page.waitForFunction(() => document.querySelector('#collection-dropdown').textContent === 'Failed to load');
    // The closing rule holds from the next turn of the page's event loop.
    await page.clock.runFor(1);
    await page.click('#collection-dropdown');
    assert.deepEqual(await menu(page), ['collection-dropdown-empty:Failed to load'], 'a click inside keeps it');
    await page.click('#bulk-count');
    assert.equal(await menu(page), null, 'a click outside closes it');
    await close();
  });

  it('asks signed-out users to connect first', async () => {
    const { page, close } = await openMedia({ captures: [capture('a')] });
    await ctrlClick(page, 'local-a');
    await page.click('#bulk-add-to-collection');
    await waitForToast(page, 'Connect to Vantrel first');
    assert.equal(await menu(page), null);
    await close();
  });
});

describe('annotate in canvas', () => {
  // Every change of the button from now on: its texts, and "on" and "off" as it
  // is disabled and enabled again.
  const recordButton = (page) =>
    page.evaluate(() => {
      window.__annotateChanges = [];
      new MutationObserver((records) => {
        for (const record of records) {
          if (record.type === 'attributes') window.__annotateChanges.push(record.oldValue === null ? 'on' : 'off');
          else window.__annotateChanges.push(...[...record.addedNodes].map((node) => node.textContent));
        }
      }).observe(document.getElementById('bulk-annotate'), { childList: true, attributes: true, attributeFilter: ['disabled'], attributeOldValue: true });
    });

  it('uploads the local items, gathers everything into a new collection and opens it', async () => {
    const { page, close } = await openMedia({ captures: [capture('a'), capture('b')], media: [webMedia('w')], signedIn: true });
    await ctrlClick(page, 'local-a');
    await ctrlClick(page, 'cloud-w');
    await recordButton(page);
    await page.click('#bulk-annotate');
    await waitForCommand(page, 'plugin:shell|open');
    await page.waitForFunction(() => document.getElementById('bulk-annotate').textContent === 'Annotate in Canvas');
    assert.deepEqual(await page.evaluate(() => window.__annotateChanges), [
      'on',
      'Uploading...',
      'Uploading 1 of 2...',
      'Creating collection...',
      'off',
      'Annotate in Canvas',
    ]);
    const created = pages.service.requests.find((r) => r.route === 'POST /api/collections');
    const today = new Date(1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
    assert.deepEqual(created.json, { title: `Canvas - ${today}`, layout: 'freeform' });
    const collection = pages.service.state.collections[0];
    const uploadedId = pages.service.state.media.find((m) => m.id !== 'w').id;
    assert.deepEqual(itemPosts(), [[collection.id, uploadedId, 0], [collection.id, 'w', 1]]);
    assert.deepEqual((await commandsOf(page, ['plugin:shell|open'])).map((c) => c.args.path), [
      `${pages.service.url}/collection/${collection.id}`,
    ]);
    await waitForToast(page, 'Opening canvas editor...');
    assert.equal(await barText(page), null);
    await close();
  });

  it('ends at the first failure with its message, keeping the selection', async () => {
    const { page, close } = await openMedia({ captures: [capture('a'), capture('b')], files: { '/data/captures/a.png': PNG }, signedIn: true });
    await ctrlClick(page, 'local-a');
    await ctrlClick(page, 'local-b');
    await page.click('#bulk-annotate');
    await waitForToast(page, 'Annotation failed: Failed');
    assert.equal(uploads().length, 1);
    assert.equal(pages.service.requests.filter((r) => r.route === 'POST /api/collections').length, 0);
    assert.equal(await barText(page), '2 selected');
    assert.deepEqual(await page.$eval('#bulk-annotate', (b) => [b.textContent, b.disabled]), ['Annotate in Canvas', false]);

    pages.service.script('POST /api/collections', { status: 403, body: { error: 'Plan limit reached' } });
    await tick(page, 'local-b');
    await page.click('#bulk-annotate');
    await waitForToast(page, 'Annotation failed: Plan limit reached');
    await close();
  });

  it('asks signed-out users to connect first', async () => {
    const { page, close } = await openMedia({ captures: [capture('a')] });
    await ctrlClick(page, 'local-a');
    await page.click('#bulk-annotate');
    await waitForToast(page, 'Connect to Vantrel first to use canvas annotation');
    assert.equal(await page.$eval('#bulk-annotate', (b) => b.textContent), 'Annotate in Canvas');
    await close();
  });
});

describe('thumbnails', () => {
  it('reads a file only when its card comes into view, once, and not again for a search', async () => {
    const captures = Array.from({ length: 40 }, (_, i) => capture(`c${i}`, `shot-${String(i).padStart(2, '0')}.png`));
    const { page, close } = await openMedia({ captures, afterOverview: true });
    const inView = await page.$$eval('#media-grid .media-card:not(.unfilled)', (all) => {
      const column = document.getElementById('main-content').getBoundingClientRect();
      return all
        .filter((c) => {
          const box = c.querySelector('.media-card-thumb').getBoundingClientRect();
          return box.bottom > column.top && box.top < column.bottom;
        })
        .map((c) => c.dataset.id.slice('local-'.length));
    });
    assert.ok(inView.length > 0 && inView.length < 20, String(inView));
    await page.waitForFunction((n) => document.querySelectorAll('#media-grid img:not(.hidden)').length === n, inView.length);
    await settle(page);
    // The Overview's pictures are the newest captures' too: the Media Library
    // reads only the rest of what it shows.
    const overviewReads = await page.evaluate(() => window.__overviewReads);
    assert.ok(overviewReads.length > 0);
    const inViewPaths = inView.map((id) => captures.find((c) => c.id === id).filepath);
    const mediaReads = await reads(page);
    assert.deepEqual(mediaReads.sort(), inViewPaths.filter((path) => !overviewReads.includes(path)).sort());
    const shownPictures = await page.$$eval('#media-grid img:not(.hidden)', (all) => all.map((i) => i.src.startsWith('blob:') && i.complete));
    assert.deepEqual(shownPictures, inView.map(() => true));

    // Every keystroke builds the grid again, from the pictures already made.
    await page.type('#media-search', 'shot');
    await settle(page);
    assert.equal((await reads(page)).length, mediaReads.length);
    await page.waitForFunction((n) => document.querySelectorAll('#media-grid img:not(.hidden)').length === n, inView.length);

    // The last card scrolled into view is read once, however often it is seen.
    const last = captures.at(-1);
    await page.$eval(card(`local-${last.id}`), (c) => c.scrollIntoView());
    await page.waitForFunction((path) => window.__fakeShell.calls.some((c) => c.args?.filepath === path), last.filepath);
    await page.$eval('#main-content', (column) => column.scrollTo(0, 0));
    await page.$eval(card(`local-${last.id}`), (c) => c.scrollIntoView());
    await page.waitForFunction((id) => !document.querySelector(`[data-id="${id}"] img`).classList.contains('hidden'), `local-${last.id}`);
    assert.equal((await reads(page)).filter((path) => path === last.filepath).length, 1);
    await close();
  });

  it('keeps pictures for the next load, asks for them at the largest card\'s size, and tries again a file that could not be read or shown', async () => {
    const captures = [capture('big'), capture('gone'), capture('junk')];
    const files = { '/data/captures/big.png': PNG, '/data/captures/junk.png': [1, 2, 3] };
    const { page, console, close } = await openMedia({ captures, files, afterOverview: true });
    assert.deepEqual((await page.evaluate(() => window.__overviewReads)).sort(), ['/data/captures/big.png', '/data/captures/gone.png', '/data/captures/junk.png']);
    await page.waitForFunction(() => document.querySelectorAll('#media-grid img:not(.hidden)').length === 1);
    // The Overview's picture is shown again; what it could not show is tried again.
    await page.waitForFunction(() => window.__fakeShell.count('read_thumbnail') === 2);
    await settle(page);
    const thumbs = await page.$$eval('#media-grid .media-card-thumb', (all) =>
      all.map((t) => [t.querySelector('img').classList.contains('hidden'), t.querySelector('.placeholder').classList.contains('hidden')]),
    );
    assert.deepEqual(thumbs, [[false, true], [true, false], [true, false]]);
    // Asked for at the card's own width, rounded up to a step.
    const boxes = await page.evaluate(() => window.__fakeShell.calls.filter((c) => c.cmd === 'read_thumbnail').map((c) => [c.args.width, c.args.height]));
    const areaWidth = await page.$eval(`${card('local-gone')} .media-card-thumb`, (area) => area.getBoundingClientRect().width);
    const { width, height } = thumbnailBox(areaWidth, 1);
    assert.ok(width >= areaWidth && width < areaWidth + 32 && width < 372, `${width} for ${areaWidth}`);
    assert.deepEqual(boxes, [[width, height], [width, height]]);
    assert.deepEqual(console, []);
    // Signing out loads the page again, and only it.
    await page.click('#btn-dash-signout');
    await gridDrawn(page, 2);
    await page.waitForFunction((id) => !document.querySelector(`[data-id="${id}"] img`).classList.contains('hidden'), 'local-big');
    await page.waitForFunction(() => window.__fakeShell.count('read_thumbnail') === 4);
    await settle(page);
    assert.deepEqual((await reads(page)).sort(), [
      '/data/captures/gone.png',
      '/data/captures/gone.png',
      '/data/captures/junk.png',
      '/data/captures/junk.png',
    ]);
    await close();
  });
});
