// The multi-image canvas in Chromium, on the built page with the fake shell and
// the fake web service: a real Konva stage, real pointer and key events, the
// commands the page sends and the requests the service gets.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { pngBytes } from '../support/png.js';
import { toolLabels } from '../support/registry.js';
import { frame, openCanvas as openSurface } from '../support/surfaces.js';

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());
beforeEach(() => pages.service.reset());

const send = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.send(e, p), [event, payload]);
const count = (page, cmd) => page.evaluate((name) => window.__fakeShell.count(name), cmd);
// Every toast shown since the page opened, also those that have gone again.
const watchToasts = (page) =>
  page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const n of change.addedNodes) window.__toasts.push([n.textContent, n.classList.contains('error')]);
      }
    }).observe(document.getElementById('toast-container'), { childList: true });
  });
const toasts = (page) => page.evaluate(() => window.__toasts);
const toastCount = (page, n) => page.waitForFunction((wanted) => window.__toasts.length >= wanted, n);

const SIGNED_IN = { is_authenticated: { ok: true }, get_token: { ok: 'vtl_test-token' } };

const openCanvas = (options) => openSurface(pages, { ...options, beforeImages: watchToasts });

// Every image group as placed: position, shown size, caption.
const groupsOf = (page) =>
  page.evaluate(() =>
    window.Konva.stages[0].getLayers()[1].getChildren().toSorted((a, b) => a.name().localeCompare(b.name(), 'en', { numeric: true })).map((group) => {
      const [shadow, image, caption] = group.getChildren();
      return {
        name: group.name(),
        x: group.x(),
        y: group.y(),
        w: image.width(),
        h: image.height(),
        shadow: [shadow.width(), shadow.height(), shadow.shadowBlur(), shadow.shadowOffsetY(), shadow.shadowOpacity()],
        caption: [caption.text(), caption.y(), caption.width(), caption.fontSize(), caption.fill(), caption.align()],
      };
    }),
  );

const stageOf = (page) =>
  page.evaluate(() => {
    const stage = window.Konva.stages[0];
    const root = document.getElementById('editor-root');
    return {
      width: stage.width(),
      height: stage.height(),
      scrolls: root.scrollHeight > root.clientHeight || root.scrollWidth > root.clientWidth,
    };
  });

const stageBox = (page) => page.$eval('#editor-root .konvajs-content', (content) => content.getBoundingClientRect().toJSON());

async function drag(page, from, to) {
  const box = await stageBox(page);
  await page.mouse.move(box.x + from[0], box.y + from[1]);
  await page.mouse.down();
  await page.mouse.move(box.x + (from[0] + to[0]) / 2, box.y + (from[1] + to[1]) / 2, { steps: 3 });
  await page.mouse.move(box.x + to[0], box.y + to[1], { steps: 3 });
  await page.mouse.up();
  await frame(page);
}

async function click(page, at, clickCount = 1) {
  const box = await stageBox(page);
  await page.mouse.click(box.x + at[0], box.y + at[1], { clickCount });
  await frame(page);
}

const chooseTool = (page, title) => page.click(`.annotation-toolbar button[title="${title}"]`);
const activeTool = (page) => page.$$eval('.annotation-toolbar button.active', (all) => all.map((b) => b.dataset.tool));
const layoutOf = (page) => page.evaluate(() => window.__vantrelGetCanvasLayout());
// What the transformer holds, by name or class.
const selectionOf = (page) =>
  page.evaluate(() => window.Konva.stages[0].findOne('Transformer').nodes().map((n) => n.name() || n.getClassName()));
const shapesOf = async (page) => (await layoutOf(page)).canvasAnnotations.map(({ type, props }) => ({ type, ...props }));
// Moves a node as a drag or a transform of the user would, and ends it the same way.
const moveNode = (page, find, attrs, ending) =>
  page.evaluate(([selector, changes, event]) => {
    const node = window.Konva.stages[0].findOne(selector);
    node.setAttrs(changes);
    node.fire(event);
  }, [find, attrs, ending]);
const pngSize = (bytes) => {
  const buffer = Buffer.from(bytes);
  return [buffer.readUInt32BE(16), buffer.readUInt32BE(20)];
};
const dataUrlSize = (url) => pngSize(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));

describe('multi-image canvas', () => {
  it('lays the images out in a grid of ceil(sqrt(n)) columns, shrunk only, and fits the stage to them', async () => {
    const near = (a, b) => Math.abs(a - b) < 0.01;
    // images, expected [x, y, w, h] per image in a 1000 px wide area, the stage size
    const cases = [
      ['one image', [[1920, 1080]], [[20 + (960 - 533.333) / 2, 20, 533.333, 300]], [1000, 700]],
      ['four images', Array(4).fill([100, 50]), [[205, 20, 100, 50], [695, 20, 100, 50], [205, 380, 100, 50], [695, 380, 100, 50]], [1000, 700]],
      // The third column ends 20 px from the edge, and the stage keeps 40 beyond the content.
      ['five images', Array(5).fill([1920, 1080]), [0, 1, 2, 3, 4].map((i) => [20 + (i % 3) * (920 / 3 + 20), i < 3 ? 20 : 380, 920 / 3, 1080 * (920 / 3 / 1920)]), [1020, 700]],
      ['ten images', Array(10).fill([100, 50]), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => [20 + (i % 4) * 245 + 62.5, 20 + Math.floor(i / 4) * 360, 100, 50]), [1000, 830]],
      ['a small and a tall image', [[10, 10], [200, 2000]], [[20 + 230, 20, 10, 10], [510 + 220, 20, 30, 300]], [1000, 700]],
    ];
    for (const [name, images, expected, stage] of cases) {
      const { page, console, close } = await openCanvas({ images });
      const groups = await groupsOf(page);
      assert.deepEqual(groups.map((g) => g.name), images.map((_, i) => `image-group-${i}`), name);
      for (const [i, [x, y, w, h]] of expected.entries()) {
        const g = groups[i];
        assert.ok(near(g.x, x) && near(g.y, y) && near(g.w, w) && near(g.h, h), `${name} #${i}: ${JSON.stringify(g)}`);
        assert.deepEqual(g.shadow, [w, h, 12, 4, 0.4].map((v, k) => (k < 2 ? g.shadow[k] : v)), name);
        assert.deepEqual(g.caption, [`Image ${i + 1}`, g.h + 6, g.w, 11, '#9e9e9e', 'center'], name);
      }
      const shown = await stageOf(page);
      assert.deepEqual([shown.width, shown.height, shown.scrolls], [...stage, stage[0] > 1000 || stage[1] > 700], name);
      assert.deepEqual(console, [], name);
      await close();
    }
  });

  it('draws from 12 px of drag, and a press under a drawing tool moves nothing', async () => {
    // Image 0 is 400 x 300 at (55, 20), image 1 200 x 100 at (645, 20).
    const { page, console, close } = await openCanvas();
    assert.deepEqual(await page.$$eval('.annotation-toolbar > *', (all) => all.map((e) => e.id || e.title || e.className)), [
      ...toolLabels, 'toolbar-sep', 'color-input', 'stroke-select', 'toolbar-sep', 'mc-delete',
    ]);
    assert.deepEqual(await page.$eval('.stroke-select', (s) => [...s.options].map((o) => `${o.textContent}${o.selected ? '*' : ''}`)), ['1px', '2px*', '3px', '4px']);
    assert.equal(await page.$eval('.color-input', (input) => input.value), '#ef4444');
    await chooseTool(page, 'Arrow');
    await drag(page, [100, 400], [111, 411]);
    assert.deepEqual([await shapesOf(page), await activeTool(page)], [[], ['arrow']], 'an 11 px drag draws nothing');

    await drag(page, [200, 150], [300, 150]);
    await chooseTool(page, 'Rectangle');
    await page.selectOption('.stroke-select', '4');
    await drag(page, [800, 500], [700, 400]);
    await chooseTool(page, 'Rectangle');
    await drag(page, [750, 450], [850, 550]);
    assert.deepEqual(await activeTool(page), ['select']);
    assert.deepEqual(await shapesOf(page), [
      { type: 'arrow', x: 200, y: 150, points: [0, 0, 100, 0], stroke: '#ef4444', fill: '#ef4444', strokeWidth: 2 },
      { type: 'rect', x: 700, y: 400, width: 100, height: 100, stroke: '#ef4444', strokeWidth: 4 },
      { type: 'rect', x: 750, y: 450, width: 100, height: 100, stroke: '#ef4444', strokeWidth: 4 },
    ], 'the image and the first rectangle stayed where the presses began');
    assert.deepEqual((await groupsOf(page)).map((g) => [g.x, g.y]), [[55, 20], [645, 20]]);
    assert.deepEqual(await selectionOf(page), [], 'a release over an image selects nothing');

    await drag(page, [700, 70], [740, 90]);
    await drag(page, [702, 402], [712, 402]);
    assert.deepEqual((await groupsOf(page))[1].x, 685, 'Select drags an image');
    assert.equal((await shapesOf(page))[1].x, 710, 'and a shape');
    assert.deepEqual(console, []);
    await close();
  });

  it('adds texts on the background only, edits them in place, and deletes by button and key', async () => {
    const { page, close } = await openCanvas();
    await chooseTool(page, 'Text');
    await click(page, [100, 100]);
    assert.deepEqual([await shapesOf(page), await selectionOf(page)], [[], ['image-group-0']], 'a click on an image selects it');
    await click(page, [500, 500]);
    assert.deepEqual(await shapesOf(page), [{ type: 'text', x: 500, y: 500, text: 'Type here', fill: '#ef4444', fontSize: 18 }]);
    assert.deepEqual(await activeTool(page), ['text']);

    const texts = async () => (await shapesOf(page)).map((shape) => shape.text);
    // Each double click starts after Konva's 400 ms window of the one before, as a
    // person's would; inside it the first press already counts as a double click.
    const edit = async () => {
      await page.waitForTimeout(450);
      await click(page, [510, 505], 2);
      return page.waitForSelector('textarea');
    };
    const box = await stageBox(page);
    await edit();
    assert.deepEqual(await page.$eval('textarea', (t) => [t.value, t.selectionEnd, t.style.left, t.style.top, t.style.fontSize, t.style.border, t.style.zIndex, t.style.minWidth]),
      ['Type here', 9, `${box.x + 500}px`, `${box.y + 500}px`, '18px', '2px dashed rgb(59, 130, 246)', '10000', '60px']);
    await page.keyboard.press('Backspace');
    await page.keyboard.type('Hi');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('textarea'), null);
    assert.deepEqual(await texts(), ['Type here'], 'Escape keeps the text');
    assert.deepEqual(await selectionOf(page), ['Text'], 'Backspace in the box deletes nothing');
    await edit();
    await page.keyboard.type('Hello');
    await page.keyboard.press('Enter');
    await edit();
    await page.keyboard.type('left');
    await page.click('#btn-copy');
    assert.deepEqual(await texts(), ['left'], 'leaving the box commits');
    await edit();
    await page.keyboard.press('Delete');
    await page.keyboard.press('Enter');
    assert.deepEqual(await texts(), ['Type here']);

    await click(page, [100, 100]);
    await page.keyboard.press('Delete');
    assert.deepEqual((await layoutOf(page)).imagePositions[0], { x: 0, y: 0, w: 200, h: 150 }, 'Delete removes the image');
    await chooseTool(page, 'Select');
    await click(page, [510, 505]);
    await page.keyboard.press('Backspace');
    assert.deepEqual(await shapesOf(page), []);
    await click(page, [700, 70]);
    await page.click('#mc-delete');
    await page.click('#mc-delete');
    assert.deepEqual((await groupsOf(page)).length, 0);
    assert.deepEqual(await stageOf(page), { width: 1000, height: 700, scrolls: false });
    await close();
  });

  it('gives the layout in canvas pixels with fresh ids, and exports the whole stage at pixel ratio 2', async () => {
    const { page, close } = await openCanvas({ replies: { 'plugin:dialog|save': { ok: '/home/u/canvas.png' } } });
    await chooseTool(page, 'Rectangle');
    await drag(page, [600, 400], [700, 450]);
    await moveNode(page, '.image-group-0', { x: 30.4, y: 40.6, scaleX: 1.5, scaleY: 1.5 }, 'transformend');
    await moveNode(page, 'Rect', { rotation: 30, scaleX: 2 }, 'transformend');
    const first = await layoutOf(page);
    assert.deepEqual(first.imagePositions, [{ x: 30, y: 41, w: 600, h: 450 }, { x: 645, y: 20, w: 200, h: 100 }]);
    const [rect] = first.canvasAnnotations;
    assert.deepEqual(rect.props, { x: 600, y: 400, width: 100, height: 50, stroke: '#ef4444', strokeWidth: 2 });
    assert.match(rect.id, /^ann-\d+-[0-9a-z]{4}$/);
    assert.ok(!Number.isNaN(Date.parse(rect.createdAt)) && rect.createdAt.endsWith('Z'));
    const second = await layoutOf(page);
    assert.notEqual(second.canvasAnnotations[0].id, rect.id, 'every call makes new ids');
    assert.deepEqual(await stageOf(page), { width: 1000, height: 700, scrolls: false });

    // Image 1 moved to end at 1160 x 860: the stage grows to 1200 x 900.
    await moveNode(page, '.image-group-1', { x: 960, y: 760 }, 'dragend');
    assert.deepEqual(await stageOf(page), { width: 1200, height: 900, scrolls: true });
    await click(page, [700, 70]);
    assert.deepEqual(dataUrlSize(await page.evaluate(() => window.__vantrelExportRaw())), [2400, 1800]);
    assert.deepEqual(await selectionOf(page), [], 'an export clears the selection');
    await page.click('#btn-copy');
    await page.click('#btn-save');
    await waitForCommand(page, 'save_capture_to_file');
    const [copied] = await commandsOf(page, ['copy_image_to_clipboard']);
    const [saved] = await commandsOf(page, ['save_capture_to_file']);
    assert.deepEqual([pngSize(copied.args.pngBytes), pngSize(saved.args.pngBytes)], [[2400, 1800], [2400, 1800]]);
    await close();
  });

  it('saves the composed picture and every source image, once for two quick Saves', async () => {
    const { page, console, close } = await pages.open('index.html?mode=multi', {
      label: 'multi-editor-1',
      replies: { ...SIGNED_IN, create_capture_from_bytes: { ok: { id: 'canvas-1', filepath: '/data/captures/canvas-1.png' } } },
    }, { viewport: { width: 1100, height: 800 } });
    await watchToasts(page);
    await page.clock.resume();
    await page.click('#btn-save-local');
    await page.click('#btn-upload');
    await toastCount(page, 2);
    assert.deepEqual(await toasts(page), [['Nothing to save yet.', true], ['No capture to upload. Take a screenshot first.', true]]);

    const images = [pngBytes(400, 300), pngBytes(30, 20)];
    await page.evaluate((list) => {
      Object.assign(document.getElementById('editor-root').style, { flex: 'none', width: '1000px', height: '700px' });
      window.__fakeShell.replies.get_multi_pending = { ok: list };
    }, images);
    await send(page, 'capture-ready', { multi: true });
    await page.waitForFunction(() => window.Konva?.stages[0]?.getLayers()[1].getChildren().length === 2);
    await page.evaluate(() => window.__fakeShell.hold('create_capture_from_bytes'));
    await page.click('#btn-save-local');
    await page.click('#btn-save-local');
    await waitForCommand(page, 'create_capture_from_bytes');
    await page.evaluate(() => window.__fakeShell.release('create_capture_from_bytes'));
    await toastCount(page, 3);
    await page.waitForTimeout(200);
    const created = await commandsOf(page, ['create_capture_from_bytes']);
    assert.deepEqual(created.map(({ args }) => [pngSize(args.pngBytes), args.width, args.height, args.annotationsJson]), [
      [[2000, 1400], 2000, 1400, '[]'],
      [[400, 300], 400, 300, null],
      [[30, 20], 30, 20, null],
    ], 'the second Save joined the first');
    assert.deepEqual(created[1].args.pngBytes, images[0]);
    assert.deepEqual((await commandsOf(page, ['queue_upload'])).map((c) => c.args), [
      { id: 'canvas-1', filepath: '/data/captures/canvas-1.png', filename: 'canvas-1.png' },
    ]);
    assert.deepEqual((await toasts(page)).at(-1), ['Canvas saved locally. Syncing to Vantrel…', false]);

    // Signed out, a later Save records everything again and queues nothing.
    await page.evaluate(() => (window.__fakeShell.replies.is_authenticated = { ok: false }));
    await page.click('#btn-save-local');
    await toastCount(page, 4);
    assert.equal(await count(page, 'create_capture_from_bytes'), 6);
    assert.equal(await count(page, 'queue_upload'), 1);
    assert.deepEqual((await toasts(page)).at(-1), ['Canvas saved locally. Sign in to sync.', false]);

    await page.evaluate(() => (window.__fakeShell.replies.create_capture_from_bytes = { error: 'Failed to write capture: No space left on device' }));
    await page.click('#btn-save-local');
    await toastCount(page, 5);
    assert.deepEqual((await toasts(page)).at(-1), ['Save failed: Failed to write capture: No space left on device', true]);
    assert.equal(await page.$eval('#sync-pill', (pill) => pill.classList.contains('hidden')), true);
    assert.deepEqual(console, []);
    await close();
  });

  it('uploads the images left on the canvas as one collection, with their places and the drawings', async () => {
    const images = [[400, 300], [200, 100], [100, 80]];
    const { page, console, close } = await openCanvas({ images, replies: { ...SIGNED_IN, is_authenticated: { ok: false } } });
    const { service } = pages;
    const sent = () =>
      service.requests.filter((r) => r.path !== '/api/version' && r.method !== 'OPTIONS').map((r) => `${r.method} ${r.path}`);
    const modalShown = () => page.$eval('#auth-modal', (m) => !m.classList.contains('hidden'));
    await page.click('#btn-upload');
    assert.equal(await modalShown(), true, 'signed out: the sign-in dialog');
    await page.click('#modal-close');

    await page.evaluate(() => {
      window.__fakeShell.replies.is_authenticated = { ok: true };
      const button = document.getElementById('btn-upload');
      window.__buttonTexts = [];
      new MutationObserver(() => window.__buttonTexts.push([button.textContent, button.disabled])).observe(button, { childList: true, subtree: true, attributes: true });
    });
    await page.clock.setSystemTime(new Date(2027, 0, 5, 12, 0, 0));
    await click(page, [700, 70]);
    await page.keyboard.press('Delete');
    const upload = async () => {
      const opened = await count(page, 'plugin:shell|open');
      await page.click('#btn-upload');
      await waitForCommand(page, 'plugin:shell|open', opened + 1);
    };
    await upload();
    assert.deepEqual(sent(), [
      'POST /api/media/upload', 'POST /api/media/upload', 'POST /api/collections',
      'POST /api/collections/col-3/items', 'POST /api/collections/col-3/items',
    ], 'the deleted image is not sent, and without drawings no canvas annotations');
    const [first, third] = service.requests.filter((r) => r.method === 'POST' && r.path === '/api/media/upload').map((r) => r.parts[0]);
    assert.deepEqual([first.data, third.data], [Buffer.from(pngBytes(400, 300)), Buffer.from(pngBytes(100, 80))]);
    assert.match(first.filename, /^capture-\d+-0\.png$/);
    assert.match(third.filename, /^capture-\d+-2\.png$/);
    const stamped = Number(/\d+/.exec(first.filename)[0]) - new Date(2027, 0, 5, 12).getTime();
    assert.ok(stamped >= 0 && stamped < 60000, `the time in milliseconds: ${first.filename}`);
    assert.deepEqual(service.requests.find((r) => r.method === 'POST' && r.path === '/api/collections').json, { title: 'Screenshots - Jan 5, 2027', layout: 'freeform' });
    assert.deepEqual(service.requests.filter((r) => r.method === 'POST' && r.path.endsWith('/items')).map((r) => r.json), [
      { mediaId: 'media-1', sortOrder: 0, annotationData: { layers: [], canvasPos: { x: 55, y: 20, w: 400, h: 300 } } },
      { mediaId: 'media-2', sortOrder: 1, annotationData: { layers: [], canvasPos: { x: 205, y: 380, w: 100, h: 80 } } },
    ]);
    assert.deepEqual((await commandsOf(page, ['plugin:shell|open'])).map((c) => c.args.path), [`${service.url}/collection/col-3`]);
    assert.deepEqual((await toasts(page)).at(-1), ['Uploaded! Opening canvas editor...', false]);
    const shown = await page.evaluate(() => window.__buttonTexts.map((state) => state.join(' ')));
    assert.deepEqual(shown.filter((state, i) => state !== shown[i - 1]), [
      'Uploading 1/2... true', 'Uploading 2/2... true', 'Upload to Vantrel false',
    ]);
    assert.deepEqual(await page.$eval('#btn-upload', (b) => [b.disabled, b.querySelectorAll('svg').length]), [false, 1]);

    service.reset();
    await chooseTool(page, 'Arrow');
    await drag(page, [500, 600], [600, 650]);
    await upload();
    const patched = service.requests.find((r) => r.method === 'PATCH');
    assert.equal(patched?.path, `/api/collections/${service.state.collections[0].id}`);
    assert.deepEqual(patched.json.canvasAnnotations.map((a) => [a.type, a.props.x, a.props.y, a.props.points]), [['arrow', 500, 600, [0, 0, 100, 50]]]);

    // Failures: the service's text, or a command's refusal as it stands; nothing is queued.
    const failures = [
      [() => service.script('POST /api/collections', { status: 500, body: { error: 'Database down' } }), 'Upload failed: Database down'],
      [() => page.evaluate(() => (window.__fakeShell.replies.get_token = { error: 'Failed to read the token: the keyring is locked' })),
        'Upload failed: Failed to read the token: the keyring is locked'],
    ];
    for (const [fail, text] of failures) {
      await fail();
      const shown = (await toasts(page)).length;
      await page.click('#btn-upload');
      await toastCount(page, shown + 1);
      assert.deepEqual((await toasts(page)).at(-1), [text, true]);
      assert.deepEqual(await page.$eval('#btn-upload', (b) => [b.textContent, b.disabled]), ['Upload to Vantrel', false]);
    }
    assert.equal(await count(page, 'queue_upload'), 0);
    assert.deepEqual(console.filter((line) => !line.includes('500')), []);
    await close();
  });
});
