// The annotation editor and its window in Chromium, on the built page with the
// fake shell: a real Konva stage, real pointer and key events, and the commands
// the page sends.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { CORNER_COLOURS, cornerMarkedPngBytes, pngBytes } from '../support/png.js';
import { toolLabels, unknownType } from '../support/registry.js';
import { EDITOR_RECORD, frame, openEditor as openSurface } from '../support/surfaces.js';

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());

const LOCAL = EDITOR_RECORD;
const openEditor = (options) => openSurface(pages, options);

const stageBox = (page) => page.$eval('#editor-root > div', (holder) => holder.getBoundingClientRect().toJSON());

async function drag(page, from, to) {
  const box = await stageBox(page);
  await page.mouse.move(box.x + from[0], box.y + from[1]);
  await page.mouse.down();
  await page.mouse.move(box.x + (from[0] + to[0]) / 2, box.y + (from[1] + to[1]) / 2, { steps: 3 });
  await page.mouse.move(box.x + to[0], box.y + to[1], { steps: 3 });
  await page.mouse.up();
  await frame(page);
}

async function click(page, at, count = 1) {
  const box = await stageBox(page);
  await page.mouse.click(box.x + at[0], box.y + at[1], { clickCount: count });
  await frame(page);
}

const chooseTool = (page, label) => page.click(`.annotation-toolbar button[title="${label}"]`);

// The list as Save stores it.
async function storedList(page) {
  const before = (await commandsOf(page, ['update_capture'])).length;
  await page.click('#btn-save-local');
  await waitForCommand(page, 'update_capture', before + 1);
  return JSON.parse((await commandsOf(page, ['update_capture'])).at(-1).args.annotationsJson);
}

const propsOf = (list) => list.map(({ type, props }) => ({ type, ...props }));

// The tool bar as the user sees it: titles, * for active, - for disabled.
const toolbarOf = (page) =>
  page.$$eval('.annotation-toolbar > *', (all) =>
    all.map((e) =>
      e.tagName === 'BUTTON'
        ? `${e.title}${e.classList.contains('active') ? '*' : ''}${e.classList.contains('disabled') ? '-' : ''}`
        : e.className,
    ),
  );
// The titles of the tools shown as chosen.
const activeToolOf = (page) => page.$$eval('.annotation-toolbar button.active', (all) => all.map((e) => e.title));
const undoRedoOf = async (page) => (await toolbarOf(page)).filter((entry) => /^(Undo|Redo) /.test(entry));

// A Konva node of the stage, by id.
const nodeOf = (page, id) =>
  page.evaluate((wanted) => {
    const node = window.Konva.stages[0].findOne(`#${wanted}`);
    return { x: node.x(), y: node.y(), width: node.width(), height: node.height(), scaleX: node.scaleX(), scaleY: node.scaleY(), rotation: node.rotation(), fontSize: node.fontSize?.() };
  }, id);

// Where a transformer anchor sits on the stage.
const anchorAt = (page, name) =>
  page.evaluate((wanted) => {
    const anchor = window.Konva.stages[0].findOne('Transformer').findOne(`.${wanted}`);
    return [anchor.absolutePosition().x, anchor.absolutePosition().y];
  }, name);

const pngSize = (bytes) => {
  const buffer = Buffer.from(bytes);
  assert.equal(buffer.subarray(1, 4).toString('latin1'), 'PNG');
  return [buffer.readUInt32BE(16), buffer.readUInt32BE(20)];
};
const dataUrlBytes = (url) => [...Buffer.from(url.slice(url.indexOf(',') + 1), 'base64')];

// Both exports: the bare image through its global, the annotated picture through Copy.
async function exportsOf(page) {
  const raw = dataUrlBytes(await page.evaluate(() => window.__vantrelExportRaw()));
  const before = (await commandsOf(page, ['copy_image_to_clipboard'])).length;
  await page.click('#btn-copy');
  await waitForCommand(page, 'copy_image_to_clipboard', before + 1);
  const annotated = (await commandsOf(page, ['copy_image_to_clipboard'])).at(-1).args.pngBytes;
  return { raw, annotated };
}

// RGBA of a PNG's pixels, decoded by the browser.
const pixelsOf = (page, bytes, points) =>
  page.evaluate(async ([data, at]) => {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(data)], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return at.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data]);
  }, [bytes, points]);

describe('annotation editor', () => {
  it('fits the capture, draws from 12 px of drag and not 11, and goes back to Select', async () => {
    const { page, console, close } = await openEditor({ capture: [100, 50], area: [800, 500] });
    const stage = await stageBox(page);
    assert.deepEqual([stage.width, stage.height], [800, 400], 'display scale 8');
    assert.deepEqual(await page.$eval('#editor-root canvas', (c) => [c.width, c.height]), [800, 400]);

    await chooseTool(page, 'Arrow');
    await drag(page, [100, 100], [111, 111]);
    assert.deepEqual(await activeToolOf(page), ['Arrow'], 'a short drag keeps the tool');
    await drag(page, [100, 100], [112, 100]);
    assert.deepEqual(await activeToolOf(page), ['Select']);
    await chooseTool(page, 'Rectangle');
    await drag(page, [200, 300], [212, 300]);
    assert.deepEqual(propsOf(await storedList(page)), [
      { type: 'arrow', x: 12.5, y: 12.5, points: [0, 0, 1.5, 0], stroke: '#ff0000', strokeWidth: 2 },
      { type: 'rect', x: 25, y: 37.5, width: 1.5, height: 0, stroke: '#ff0000', strokeWidth: 2 },
    ]);
    const { raw, annotated } = await exportsOf(page);
    assert.deepEqual([pngSize(raw), pngSize(annotated)], [[100, 50], [100, 50]]);
    assert.deepEqual(console, []);
    await close();
  });

  it('stores in image pixels at scale 0.5, with the chosen colour and width for new items only', async () => {
    const { page, close } = await openEditor({ capture: [1600, 1000], area: [800, 500] });
    await page.selectOption('.stroke-select', '3');
    await page.$eval('.color-input', (input) => {
      input.value = '#00ff00';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await chooseTool(page, 'Arrow');
    await drag(page, [10, 20], [110, 20]);
    await chooseTool(page, 'Rectangle');
    await drag(page, [300, 300], [200, 250]);
    await chooseTool(page, 'Text');
    await click(page, [400, 100]);
    await click(page, [500, 120]);
    assert.deepEqual(await activeToolOf(page), ['Text'], 'the text tool stays');
    assert.deepEqual(propsOf(await storedList(page)), [
      { type: 'arrow', x: 20, y: 40, points: [0, 0, 200, 0], stroke: '#00ff00', strokeWidth: 3 },
      { type: 'rect', x: 400, y: 500, width: 200, height: 100, stroke: '#00ff00', strokeWidth: 3 },
      { type: 'text', x: 800, y: 200, text: 'Type here', fill: '#00ff00', fontSize: 20 },
      { type: 'text', x: 1000, y: 240, text: 'Type here', fill: '#00ff00', fontSize: 20 },
    ]);
    assert.deepEqual(await page.$eval('.stroke-select', (s) => [...s.options].map((o) => [o.textContent, o.selected])), [
      ['1px', false], ['2px', false], ['3px', true], ['4px', false],
    ]);
    await close();
  });

  it('exports both pictures at the capture size when the scale does not divide it, items where drawn', async () => {
    for (const [width, height] of [[1366, 767], [333, 211], [1001, 999]]) {
      const { page, close } = await openEditor({ capture: [width, height], area: [800, 500] });
      const stage = await stageBox(page);
      const scale = Math.min(800 / width, 500 / height);
      assert.deepEqual([stage.width, stage.height], [Math.round(width * scale), Math.round(height * scale)]);
      await page.selectOption('.stroke-select', '4');
      await chooseTool(page, 'Arrow');
      await drag(page, [20, 100], [300, 100]);
      const { raw, annotated } = await exportsOf(page);
      assert.deepEqual([pngSize(raw), pngSize(annotated)], [[width, height], [width, height]], `${width} x ${height}`);
      const onLine = [Math.round(100 / scale), Math.round(100 / scale)];
      const [[rr, rg, rb], [ar, ag, ab]] = [
        ...(await pixelsOf(page, raw, [onLine])),
        ...(await pixelsOf(page, annotated, [onLine])),
      ];
      assert.ok([rr, rg, rb].every((v) => Math.abs(v - 127) <= 1), `the bare image has no arrow: ${[rr, rg, rb]}`);
      assert.ok(ar > 200 && ag < 60 && ab < 60, `red on the arrow's line: ${[ar, ag, ab]}`);
      await close();
    }
  });

  it('draws and moves nothing else when a drawing tool is pressed on an item; Select and Text drag it', async () => {
    const items = [{ id: 'r', type: 'rect', props: { x: 10, y: 10, width: 20, height: 20 } }];
    const { page, close } = await openEditor({ items });
    await chooseTool(page, 'Arrow');
    const box = await stageBox(page);
    await page.mouse.move(box.x + 120, box.y + 120);
    await page.mouse.down();
    await page.mouse.move(box.x + 300, box.y + 120, { steps: 5 });
    await frame(page);
    assert.deepEqual([(await nodeOf(page, 'r')).x, (await nodeOf(page, 'r')).y], [80, 80], 'the rectangle stays put while drawing');
    await page.mouse.up();
    await frame(page);
    let list = await storedList(page);
    assert.deepEqual(list[0], items[0], 'the rectangle stayed');
    assert.deepEqual(propsOf([list[1]])[0].points, [0, 0, 22.5, 0]);
    await drag(page, [100, 200], [140, 216]);
    await chooseTool(page, 'Text');
    await drag(page, [140, 216], [148, 216]);
    list = await storedList(page);
    assert.deepEqual([list[0].props.x, list[0].props.y, list[0].props.width], [16, 12, 20]);
    assert.equal(list.length, 2, 'a drag with the text tool adds no text');
    await close();
  });

  it('selects, resizes down to the minimums, shows the stored size afterwards and never flips', async () => {
    const items = [
      { id: 'r', type: 'rect', props: { x: 10, y: 10, width: 20, height: 20 } },
      { id: 't', type: 'text', props: { x: 60, y: 5, text: 'Hi', fontSize: 10 } },
      { id: 'a', type: 'arrow', props: { x: 40, y: 40, points: [0, 0, 30, 5] } },
    ];
    const { page, close } = await openEditor({ items });
    await click(page, [120, 82]);
    assert.deepEqual((await toolbarOf(page)).slice(-4), ['toolbar-sep', 'Delete (Del)', 'toolbar-sep', 'Save locally (Ctrl+S)']);
    await drag(page, await anchorAt(page, 'bottom-right'), [90, 90]);
    // The handles frame the stroke too, so the corner kept in place lies half a stroke outside.
    const shrunk = (await storedList(page))[0].props;
    assert.deepEqual({ ...shrunk, x: 0, y: 0 }, { x: 0, y: 0, width: 5, height: 5, rotation: 0 });
    assert.ok(shrunk.x > 9 && shrunk.x <= 10 && shrunk.y === shrunk.x, JSON.stringify(shrunk));
    const shown = await nodeOf(page, 'r');
    assert.deepEqual({ ...shown, x: 0, y: 0 }, { x: 0, y: 0, width: 40, height: 40, scaleX: 1, scaleY: 1, rotation: 0, fontSize: undefined });
    await drag(page, [shown.x + 20, shown.y + 20], [shown.x + 28, shown.y + 20]);
    assert.deepEqual((await storedList(page))[0].props, { ...shrunk, x: shrunk.x + 1 }, 'a drag keeps the stored size');

    // The right edge dragged 100 px past the left one: the box turns around.
    await click(page, [shown.x + 28, shown.y + 20]);
    const [right, middle] = await anchorAt(page, 'middle-right');
    await drag(page, [right, middle], [right - 140, middle]);
    const turned = (await storedList(page))[0].props;
    assert.equal(turned.rotation, 0);
    assert.ok(turned.width > 5 && turned.height === 5 && turned.x < shrunk.x, JSON.stringify(turned));
    const node = await nodeOf(page, 'r');
    assert.ok(node.scaleX > 0 && node.scaleY > 0 && node.rotation === 0, JSON.stringify(node));

    await click(page, [490, 50]);
    await drag(page, await anchorAt(page, 'bottom-right'), await anchorAt(page, 'top-left'));
    const text = (await storedList(page))[1].props;
    assert.equal(text.fontSize, 8);
    assert.equal((await nodeOf(page, 't')).fontSize, 64);

    await click(page, [440, 340]);
    await drag(page, await anchorAt(page, 'bottom-right'), [700, 400]);
    const arrow = (await storedList(page))[2].props;
    assert.deepEqual(arrow.points, [0, 0, 30, 5], 'length and direction stay');
    await close();
  });

  it('edits a text in place: Enter and leaving commit once, Escape never, Shift+Enter breaks lines', async () => {
    const items = [{ id: 't', type: 'text', props: { x: 10, y: 10, text: 'Hello', fontSize: 4 } }];
    const { page, close } = await openEditor({ items });
    const box = await stageBox(page);
    // A double click is two presses within Konva's 400 ms; a loaded machine can
    // stretch them apart, so a missed one is pressed again.
    const open = async () => {
      for (let attempt = 1; ; attempt += 1) {
        await click(page, [90, 90], 2);
        try {
          return await page.waitForSelector('textarea', { timeout: 3000 });
        } catch (error) {
          if (attempt === 3) throw error;
        }
      }
    };

    await click(page, [90, 90]);
    await open();
    const shown = await page.$eval('textarea', (t) => ({
      value: t.value, selected: [t.selectionStart, t.selectionEnd], focused: document.activeElement === t,
      left: t.style.left, top: t.style.top, fontSize: t.style.fontSize, border: t.style.border, zIndex: t.style.zIndex,
    }));
    assert.deepEqual(shown, {
      value: 'Hello', selected: [0, 5], focused: true, left: `${box.x + 80}px`, top: `${box.y + 80}px`,
      fontSize: '32px', border: '2px dashed rgb(59, 130, 246)', zIndex: '10000',
    });
    await page.keyboard.press('Backspace');
    await page.keyboard.type('a');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('b');
    await page.keyboard.press('Enter');
    assert.equal(await page.$('textarea'), null);
    let list = await storedList(page);
    assert.deepEqual([list.length, list[0].props.text], [1, 'a\nb'], 'Backspace in the box keeps the item');

    await open();
    await page.keyboard.type('discarded');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('textarea'), null);
    assert.equal((await storedList(page))[0].props.text, 'a\nb');
    await page.keyboard.press('Control+z');
    assert.equal((await storedList(page))[0].props.text, 'Hello', 'Escape pushed nothing');
    await page.keyboard.press('Control+Shift+z');

    await open();
    await page.keyboard.type('left');
    await click(page, [600, 300]);
    assert.equal((await storedList(page))[0].props.text, 'left');
    await open();
    await page.keyboard.press('Delete');
    await page.keyboard.press('Enter');
    assert.equal((await storedList(page))[0].props.text, 'Type here');
    await page.keyboard.press('Control+z');
    assert.equal((await storedList(page))[0].props.text, 'left', 'each commit is one step');
    await close();
  });

  it('deletes the selection by key or button, and undoes and redoes by key in either case', async () => {
    const items = [
      { id: 'a', type: 'rect', props: { x: 5, y: 5, width: 10, height: 10 } },
      { id: 'u', type: unknownType, props: { radius: 3 }, note: 'kept' },
      { id: 'b', type: 'rect', props: { x: 40, y: 5, width: 10, height: 10 } },
    ];
    const ids = async () => (await storedList(page)).map((item) => item.id);
    const { page, close } = await openEditor({ items });
    const key = (init) =>
      page.evaluate((options) => document.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...options })), init);

    await page.keyboard.press('Control+z');
    assert.deepEqual(await storedList(page), items, 'undo at the start keeps the stored list');
    assert.deepEqual(await undoRedoOf(page), ['Undo (Ctrl+Z)-', 'Redo (Ctrl+Shift+Z)-']);

    await click(page, [80, 80]);
    await page.keyboard.press('Delete');
    assert.deepEqual(await ids(), ['u', 'b']);
    await click(page, [360, 80]);
    await page.click('.annotation-toolbar button[title="Delete (Del)"]');
    assert.deepEqual(await ids(), ['u']);
    assert.equal((await toolbarOf(page)).includes('Delete (Del)'), false);

    const steps = [
      [{ key: 'Z', ctrlKey: true }, ['u', 'b'], 'Ctrl+Z with Caps Lock undoes'],
      [{ key: 'z', metaKey: true }, ['a', 'u', 'b'], 'Meta+Z undoes'],
      [{ key: 'z', ctrlKey: true, shiftKey: true }, ['u', 'b'], 'Ctrl+Shift+Z with Caps Lock redoes'],
      [{ key: 'Z', ctrlKey: true, shiftKey: true }, ['u'], 'Ctrl+Shift+Z redoes'],
      [{ key: 'Z', ctrlKey: true, shiftKey: true }, ['u'], 'redo at the end changes nothing'],
      [{ key: 'Backspace' }, ['u'], 'Backspace without a selection does nothing'],
    ];
    for (const [init, expected, name] of steps) {
      await key(init);
      assert.deepEqual(await ids(), expected, name);
    }
    assert.deepEqual((await storedList(page))[0], items[1], 'the unknown item, unchanged');
    assert.deepEqual(await undoRedoOf(page), ['Undo (Ctrl+Z)', 'Redo (Ctrl+Shift+Z)-']);
    await close();
  });

  it('shows the selection after Undo, Redo and an export, or forgets it, and Delete takes only what is shown', async () => {
    const items = [
      { id: 'a', type: 'rect', props: { x: 5, y: 5, width: 10, height: 10 } },
      { id: 'b', type: 'rect', props: { x: 40, y: 5, width: 10, height: 10 } },
    ];
    const { page, close } = await openEditor({ items });
    // The items that wear the handles, and whether the tool bar offers Delete.
    const selectionOf = async () => ({
      handles: await page.evaluate(() => window.Konva.stages[0].findOne('Transformer').nodes().map((node) => node.id())),
      deleteOffered: (await toolbarOf(page)).includes('Delete (Del)'),
    });
    const drawn = async () => (await storedList(page)).slice(2).map((item) => item.id);
    const steps = [
      ['select a', () => click(page, [80, 80]), ['a']],
      ['move a', () => drag(page, [80, 80], [200, 200]), ['a']],
      ['undo the move', () => page.keyboard.press('Control+z'), ['a']],
      ['redo the move', () => page.keyboard.press('Control+Shift+z'), ['a']],
      ['copy the picture', () => page.click('#btn-copy'), ['a']],
      ['save', () => storedList(page), ['a']],
      ['draw a rectangle', async () => {
        await chooseTool(page, 'Rectangle');
        await drag(page, [400, 200], [600, 350]);
      }, []],
      ['select it', () => click(page, [500, 275]), ['new']],
      ['undo its drawing', () => page.keyboard.press('Control+z'), []],
      ['press Delete with nothing shown', () => page.keyboard.press('Delete'), []],
      ['redo its drawing', () => page.keyboard.press('Control+Shift+z'), []],
      ['press Delete again', () => page.keyboard.press('Delete'), []],
    ];
    let created = null;
    for (const [name, act, handles] of steps) {
      await act();
      await frame(page);
      if (handles.includes('new')) [created] = await drawn();
      const expected = handles.map((id) => (id === 'new' ? created : id));
      assert.deepEqual(await selectionOf(), { handles: expected, deleteOffered: expected.length > 0 }, name);
    }
    assert.deepEqual((await storedList(page)).map((item) => item.id), ['a', 'b', created], 'nothing unseen was deleted, and the redo survived');
    await click(page, [200, 200]);
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Delete');
    assert.deepEqual((await storedList(page)).map((item) => item.id), ['b'], 'Delete takes the item shown after an undo');
    await close();
  });

  it('lays out the tool bar and clears the selection on every tool change', async () => {
    const { page, close } = await openEditor({ items: [{ id: 'r', type: 'rect', props: { x: 5, y: 5, width: 10, height: 10 } }] });
    const [select, ...shapes] = toolLabels;
    assert.deepEqual(await toolbarOf(page), [
      `${select}*`, ...shapes, 'toolbar-sep', 'color-input', 'stroke-select', 'toolbar-sep',
      'Undo (Ctrl+Z)-', 'Redo (Ctrl+Shift+Z)-', 'toolbar-sep', 'Save locally (Ctrl+S)',
    ]);
    const glyphs = await page.$$eval('.annotation-toolbar button svg', (all) =>
      all.map((svg) => [svg.getAttribute('width'), svg.getAttribute('viewBox'), svg.getAttribute('stroke'), svg.getAttribute('fill'), svg.getAttribute('stroke-width')]));
    assert.equal(glyphs.length, toolLabels.length + 3, 'a glyph on every tool, Undo, Redo and Save');
    for (const glyph of glyphs) assert.deepEqual(glyph, ['16', '0 0 24 24', 'currentColor', 'none', '2']);
    assert.equal(await page.$eval('.color-input', (input) => input.value), '#ff0000');
    await click(page, [80, 80]);
    assert.ok((await toolbarOf(page)).includes('Delete (Del)'));
    await chooseTool(page, 'Select');
    assert.equal((await toolbarOf(page)).includes('Delete (Del)'), false, 'choosing Select again clears it');
    await page.click('.annotation-toolbar .save-btn');
    await waitForCommand(page, 'update_capture');
    await page.keyboard.press('Control+s');
    await waitForCommand(page, 'update_capture', 2);
    await close();
  });
});

// Notes, for each notice as it is added, whether the capture's canvas was on the
// page by then.
function watchNoticesAndCanvas() {
  window.__noticesShownWithCanvas = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node.classList?.contains('vantrel-toast')) {
          window.__noticesShownWithCanvas.push(document.querySelector('#editor-root canvas') !== null);
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

// The colours a screenshot of the page shows at points given in page pixels; with
// `around`, the reddest pixel within that many page pixels of each point.
async function screenPixels(page, points, deviceScaleFactor, around = 0) {
  const shot = [...(await page.screenshot())];
  return page.evaluate(async ([bytes, at, ratio, reach]) => {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return at.map(([x, y]) => {
      let best = null;
      for (let dy = -reach * ratio; dy <= reach * ratio; dy += 1) {
        for (let dx = -reach * ratio; dx <= reach * ratio; dx += 1) {
          const pixel = [...context.getImageData(Math.round(x * ratio) + dx, Math.round(y * ratio) + dy, 1, 1).data].slice(0, 3);
          if (!best || pixel[0] - pixel[1] > best[0] - best[1]) best = pixel;
        }
      }
      return best;
    });
  }, [shot, points, deviceScaleFactor, around]);
}

const send = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.send(e, p), [event, payload]);
const toasts = (page) =>
  page.$$eval('#toast-container .vantrel-toast', (all) => all.map((n) => [n.textContent, n.classList.contains('error')]));
const pillOf = (page) =>
  page.$eval('#sync-pill', (pill) => ({
    hidden: pill.classList.contains('hidden'),
    state: pill.dataset.state ?? null,
    label: pill.querySelector('.sync-pill-label').textContent,
    title: pill.title,
  }));
const count = (page, cmd) => page.evaluate((name) => window.__fakeShell.count(name), cmd);
const SYNCED = { ...LOCAL, uploaded_media_id: 'media-7' };
const SYNCED_TITLE = 'This capture is stored on the web. Saving here will prompt to keep the web version or upload a new copy.';
const LOCAL_TITLE = 'This capture only exists on this device. Saves stay local until uploaded.';

describe('editor window', () => {
  it('lays out the page with its ids, texts and hidden dialogs', async () => {
    const { page, close } = await pages.open('index.html', { label: 'editor-1' }, { viewport: { width: 900, height: 700 } });
    const layout = await page.evaluate(() => ({
      body: [...document.body.children].map((e) => e.id),
      actions: [...document.getElementById('action-bar').children].map((e) => [e.id || e.className, e.textContent, e.title, e.querySelectorAll('svg').length]),
      conflict: [...document.querySelectorAll('#conflict-modal h2, #conflict-modal p, #conflict-modal button')].map((e) => e.id || e.textContent),
      hidden: ['auth-modal', 'conflict-modal', 'sync-pill', 'modal-error'].map((id) => document.getElementById(id).classList.contains('hidden')),
      scrolls: getComputedStyle(document.body).overflow,
    }));
    assert.deepEqual(layout.body, ['toolbar-container', 'editor-root', 'auth-modal', 'action-bar', 'conflict-modal', 'toast-container']);
    assert.deepEqual(layout.actions, [
      ['btn-dashboard', '', 'Dashboard', 1],
      ['sync-pill', 'Local', 'Sync status', 0],
      ['action-bar-spacer', '', '', 0],
      ['btn-save-local', 'Save', 'Save locally (Ctrl+S)', 1],
      ['btn-save', 'Export', 'Export to file...', 1],
      ['btn-copy', 'Copy', '', 1],
      ['btn-upload', 'Upload to Vantrel', '', 1],
    ]);
    assert.deepEqual(layout.conflict, [
      'This capture has been uploaded',
      'The web version is the source of truth. What would you like to do with your local edits?',
      'conflict-save-as-new', 'conflict-keep-web', 'conflict-cancel',
    ]);
    assert.deepEqual(layout.hidden, [true, true, true, true]);
    assert.equal(layout.scrolls, 'hidden');
    await close();
  });

  // The window's own layout, its tool bar in place: the capture lies whole between
  // the tool bar and the action bar, and a rectangle dragged on it lands under the
  // pointer, both as the screen shows them.
  it('shows the whole capture between its bars at every size and scale, and draws under the pointer', async () => {
    const rows = [
      { name: 'a 200x140 region at scale 2', capture: [200, 140], deviceScaleFactor: 2 },
      { name: 'a 700x500 region', capture: [700, 500] },
      { name: 'a full screen of 1080p', capture: [1920, 1080] },
      { name: 'a full screen of 4K', capture: [3840, 2160] },
      { name: 'a tall narrow region', capture: [120, 1600] },
    ];
    for (const { name, capture, deviceScaleFactor = 1 } of rows) {
      const { page, close } = await openEditor({ capture, area: null, deviceScaleFactor, bytes: cornerMarkedPngBytes(...capture) });
      const seen = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
        return { toolbar: box('toolbar-container'), actions: box('action-bar'), stage: document.querySelector('#editor-root > div').getBoundingClientRect().toJSON(), width: innerWidth };
      });
      const { stage } = seen;
      assert.ok(stage.top >= seen.toolbar.bottom && stage.bottom <= seen.actions.top && stage.left >= 0 && stage.right <= seen.width,
        `${name}: the stage ${JSON.stringify(stage)} lies between the bars ${seen.toolbar.bottom} and ${seen.actions.top}`);
      assert.ok(stage.width > 0.95 * seen.width || stage.height > 0.95 * (seen.actions.top - seen.toolbar.bottom), `${name}: fitted to the area`);

      const inset = 3;
      const corners = {
        topLeft: [stage.left + inset, stage.top + inset],
        topRight: [stage.right - inset, stage.top + inset],
        bottomLeft: [stage.left + inset, stage.bottom - inset],
        bottomRight: [stage.right - inset, stage.bottom - inset],
      };
      const shown = await screenPixels(page, Object.values(corners), deviceScaleFactor);
      assert.deepEqual(shown, Object.keys(corners).map((corner) => CORNER_COLOURS[corner]), `${name}: the four corners on screen`);

      const press = [stage.left + stage.width / 4, stage.top + stage.height / 4];
      const release = [stage.left + (stage.width * 3) / 4, stage.top + (stage.height * 3) / 4];
      await chooseTool(page, 'Rectangle');
      await page.mouse.move(...press);
      await page.mouse.down();
      await page.mouse.move(...release, { steps: 4 });
      await page.mouse.up();
      await frame(page);
      const [drawn] = await storedList(page);
      // Along the stage's longer side, where its rounding to whole pixels weighs least.
      const scale = stage.width >= stage.height ? stage.width / capture[0] : stage.height / capture[1];
      const onScreen = [stage.left + drawn.props.x * scale, stage.top + drawn.props.y * scale,
        stage.left + (drawn.props.x + drawn.props.width) * scale, stage.top + (drawn.props.y + drawn.props.height) * scale];
      for (const [at, wanted] of onScreen.map((value, i) => [value, [...press, ...release][i]])) {
        assert.ok(Math.abs(at - wanted) <= 1, `${name}: the rectangle ${JSON.stringify(onScreen)} under the drag ${press} to ${release}`);
      }
      const [red] = await screenPixels(page, [press], deviceScaleFactor, 1);
      assert.ok(red[0] > red[1] + 40, `${name}: the rectangle's corner shows red under the press, not ${red}`);
      await close();
    }
  });

  it('loads the record and shows its sync state, or works without one', async () => {
    const cases = [
      ['a local record', LOCAL, { ok: LOCAL }, { hidden: false, state: 'local', label: 'Local only', title: LOCAL_TITLE }],
      ['a synced record', SYNCED, { ok: SYNCED }, { hidden: false, state: 'synced', label: 'Synced', title: SYNCED_TITLE }],
      ['an id without a record', LOCAL, { ok: null }, { hidden: true, state: null, label: 'Local', title: 'Sync status' }],
      ['no id', null, { ok: LOCAL }, { hidden: true, state: null, label: 'Local', title: 'Sync status' }],
      ['a record that cannot be read', LOCAL, { error: 'Failed to open database: locked' }, { hidden: true, state: null, label: 'Local', title: 'Sync status' }],
    ];
    for (const [name, record, reply, pill] of cases) {
      const { page, console, close } = await pages.open(record ? 'index.html?captureId=c%2D1' : 'index.html', {
        label: 'editor-1',
        replies: { get_capture: reply, get_pending_capture: { ok: pngBytes(4, 2) } },
      }, { viewport: { width: 900, height: 700 } });
      await page.waitForSelector('#editor-root canvas');
      assert.deepEqual(await pillOf(page), pill, name);
      const asked = await commandsOf(page, ['get_capture']);
      assert.deepEqual(asked.map((c) => c.args), record ? [{ id: 'c-1' }] : [], name);
      assert.deepEqual(console, reply.error ? [`Failed to load capture record: ${reply.error}`] : [], name);
      await close();
    }
  });

  it('tries for the image five times 200 ms apart, then waits quietly for its capture-ready', async () => {
    const { page, console, close } = await pages.open('index.html?captureId=c-1', {
      label: 'editor-1', replies: { get_capture: { ok: LOCAL } },
    }, { viewport: { width: 900, height: 700 } });
    await waitForCommand(page, 'get_pending_capture');
    for (let tries = 2; tries <= 5; tries += 1) {
      await page.clock.runFor(199);
      assert.equal(await count(page, 'get_pending_capture'), tries - 1);
      await page.clock.runFor(1);
      await waitForCommand(page, 'get_pending_capture', tries);
    }
    await page.clock.runFor(5000);
    assert.equal(await count(page, 'get_pending_capture'), 5);
    assert.equal(await page.$('#editor-root canvas'), null);
    assert.deepEqual([await page.$$eval('.annotation-toolbar', (all) => all.length), await toasts(page), console], [0, [], []]);

    await page.evaluate((bytes) => (window.__fakeShell.replies.get_pending_capture = { ok: bytes }), pngBytes(8, 4));
    for (const payload of [{ captureId: 'c-2' }, { multi: true }, { captureId: null }]) {
      assert.ok(await send(page, 'capture-ready', payload));
    }
    await page.clock.runFor(1000);
    assert.equal(await count(page, 'get_pending_capture'), 5, 'payloads for other windows');
    await send(page, 'capture-ready', { captureId: 'c-1' });
    await page.waitForSelector('#editor-root canvas');
    assert.equal(await count(page, 'get_capture'), 1, 'the record is read once');
    await close();
  });

  it('ignores capture-ready once its editor exists, keeping its image and edits', async () => {
    const { page, close } = await openEditor({ capture: [100, 50] });
    await chooseTool(page, 'Rectangle');
    await drag(page, [100, 100], [200, 200]);
    await page.evaluate((bytes) => (window.__fakeShell.replies.get_pending_capture = { ok: bytes }), pngBytes(300, 300));
    const before = await count(page, 'get_pending_capture');
    await send(page, 'capture-ready', { captureId: 'c-1' });
    await page.waitForTimeout(300);
    assert.equal(await count(page, 'get_pending_capture'), before);
    const { raw } = await exportsOf(page);
    assert.deepEqual(pngSize(raw), [100, 50]);
    assert.equal((await storedList(page)).length, 1);
    await close();
  });

  it('creates one record on the first Saves without one, then updates it', async () => {
    const created = { ...LOCAL, id: 'new-1' };
    const { page, close } = await openEditor({
      capture: [120, 80], record: null, replies: { create_capture_from_bytes: { ok: created }, update_capture: { ok: created } },
    });
    await chooseTool(page, 'Arrow');
    await drag(page, [50, 50], [150, 50]);
    assert.deepEqual(await pillOf(page), { hidden: true, state: null, label: 'Local', title: 'Sync status' });
    await page.evaluate(() => window.__fakeShell.hold('create_capture_from_bytes'));
    await page.click('#btn-save-local');
    await page.keyboard.press('Control+s');
    await waitForCommand(page, 'create_capture_from_bytes');
    await page.waitForTimeout(100);
    assert.equal(await count(page, 'update_capture'), 0, 'the second Save waits for the first');
    await page.evaluate(() => window.__fakeShell.release('create_capture_from_bytes'));
    await waitForCommand(page, 'update_capture');
    const [create] = await commandsOf(page, ['create_capture_from_bytes']);
    const [update] = await commandsOf(page, ['update_capture']);
    assert.deepEqual([create.args.width, create.args.height, pngSize(create.args.pngBytes)], [120, 80, [120, 80]]);
    assert.deepEqual(JSON.parse(create.args.annotationsJson).map((i) => i.type), ['arrow']);
    assert.deepEqual(update.args, { id: 'new-1', pngBytes: null, annotationsJson: create.args.annotationsJson, uploadedMediaId: null });
    assert.equal(await count(page, 'create_capture_from_bytes'), 1);
    assert.equal((await pillOf(page)).label, 'Local only');
    const signedOut = ["Saved locally. Sign in to sync when you're online.", false];
    assert.deepEqual(await toasts(page), [signedOut, signedOut]);
    await close();
  });

  it('tells why a capture its opener could not record is not in the library, and still exports, copies and saves it', async () => {
    const reason = 'Failed to create table: database is locked';
    const created = { ...LOCAL, id: 'late-1' };
    const { page, close } = await openEditor({
      record: null,
      path: `index.html?recordError=${encodeURIComponent(reason)}`,
      replies: { create_capture_from_bytes: { ok: created }, 'plugin:dialog|save': { ok: '/home/u/shot.png' } },
    });
    assert.deepEqual(await toasts(page), [[`Capture not saved to the library: ${reason}. Save to try again.`, true]]);
    await page.click('#btn-save');
    await waitForCommand(page, 'save_capture_to_file');
    assert.deepEqual(pngSize((await commandsOf(page, ['save_capture_to_file']))[0].args.pngBytes), [100, 50]);
    await page.click('#btn-copy');
    await waitForCommand(page, 'copy_image_to_clipboard');
    await page.click('#btn-save-local');
    await waitForCommand(page, 'create_capture_from_bytes');
    assert.deepEqual(pngSize((await commandsOf(page, ['create_capture_from_bytes']))[0].args.pngBytes), [100, 50]);
    await close();
  });

  // The notice comes with the capture it speaks of: shown as the page started, it
  // spent its seconds while the page had yet to draw the capture again.
  it('comes back on its capture as last saved after its web process ended, and says the edits were lost', async () => {
    const items = [{ id: 'a1', type: 'rect', props: { x: 10, y: 10, width: 30, height: 20 }, createdAt: 1 }];
    const cases = [
      ['a record', { ok: { ...LOCAL, annotations_json: JSON.stringify(items) } }, { ok: pngBytes(100, 50) },
        [['This editor stopped unexpectedly and was opened again on its capture as last saved: unsaved edits were lost.', true]]],
      ['a file that is no picture', { ok: LOCAL }, { ok: [1, 2, 3] },
        [['This editor stopped unexpectedly and was opened again, but its capture could not be brought back: its picture cannot be read.', true]]],
      ['a file that is gone', { ok: LOCAL }, { error: 'Failed to read file: No such file or directory' },
        [['This editor stopped unexpectedly and was opened again, but its capture could not be brought back: Failed to read file: No such file or directory.', true]]],
      ['no record', { ok: null }, { ok: pngBytes(100, 50) },
        [['This editor stopped unexpectedly and was opened again, but its capture could not be brought back.', true]]],
    ];
    for (const [name, record, file, shownToasts] of cases) {
      const { page, close } = await pages.open('index.html?captureId=c-1&recovered', {
        label: 'editor-1',
        replies: { get_capture: record, read_file_bytes: file, get_pending_capture: { ok: pngBytes(7, 7) } },
      }, { viewport: { width: 900, height: 700 }, init: { script: watchNoticesAndCanvas } });
      await page.waitForFunction(() => document.querySelector('#toast-container .vantrel-toast'));
      assert.deepEqual(await toasts(page), shownToasts, name);
      const drawnFirst = Boolean(record.ok && file.ok?.length > 3);
      assert.deepEqual(await page.evaluate(() => window.__noticesShownWithCanvas), [drawnFirst],
        `${name}: the capture ${drawnFirst ? 'already' : 'not'} drawn when the notice shows`);
      assert.deepEqual(await commandsOf(page, ['get_pending_capture']), [], `${name}: another window's parked image is not taken`);
      const read = await commandsOf(page, ['read_file_bytes']);
      assert.deepEqual(read.map((c) => c.args), record.ok ? [{ filepath: LOCAL.filepath }] : [], name);
      if (drawnFirst) {
        await page.waitForSelector('#editor-root canvas');
        const exported = await page.evaluate(() => (window.__vantrelExport(), true));
        assert.ok(exported, name);
      }
      await close();
    }
  });

  it('answers Save before the image has loaded with a toast and writes nothing', async () => {
    const { page, close } = await pages.open('index.html?captureId=c-1', {
      label: 'editor-1', replies: { get_capture: { ok: LOCAL }, get_pending_capture: { ok: [1, 2, 3, 4] } },
    }, { viewport: { width: 900, height: 700 } });
    await waitForCommand(page, 'get_pending_capture');
    await page.clock.resume();
    await page.click('#btn-save-local');
    await page.waitForSelector('.vantrel-toast');
    assert.deepEqual(await toasts(page), [['Nothing to save yet.', true]]);
    assert.equal(await count(page, 'update_capture') + await count(page, 'create_capture_from_bytes'), 0);
    await close();
  });

  it('reports a failed Save with its message', async () => {
    const { page, close } = await openEditor({ replies: { update_capture: { error: 'Failed to update capture: disk I/O error' } } });
    await page.click('#btn-save-local');
    await page.waitForSelector('.vantrel-toast');
    assert.deepEqual(await toasts(page), [['Save failed: Failed to update capture: disk I/O error', true]]);
    await close();
  });

  it('opens the conflict dialog for an uploaded record, with one handler per button however often', async () => {
    const items = [
      { id: 'r', type: 'rect', props: { x: 5, y: 5, width: 10, height: 10 } },
      { id: 's', type: 'rect', props: { x: 40, y: 5, width: 10, height: 10 } },
    ];
    const fresh = { ...LOCAL, id: 'copy-1' };
    const { page, close } = await openEditor({ record: SYNCED, items, replies: { create_capture_from_bytes: { ok: fresh } } });
    const dialogShown = () => page.$eval('#conflict-modal', (m) => !m.classList.contains('hidden'));

    await page.click('#btn-save-local');
    assert.equal(await dialogShown(), true);
    await page.keyboard.press('Control+s');
    await page.click('#conflict-cancel');
    assert.equal(await dialogShown(), false);
    await page.keyboard.press('Control+s');
    await page.click('#conflict-keep-web');
    await page.waitForSelector('.vantrel-toast');
    await page.waitForTimeout(100);
    assert.deepEqual(await toasts(page), [['Kept web version. Your local edits were discarded.', false]]);

    await click(page, [80, 80]);
    await page.keyboard.press('Delete');
    await page.keyboard.press('Control+s');
    // The list taken by this Save stays as it was, whatever happens on the canvas.
    await click(page, [360, 80]);
    await page.keyboard.press('Delete');
    await page.click('#conflict-save-as-new');
    await waitForCommand(page, 'create_capture_from_bytes');
    await page.waitForTimeout(200);
    assert.equal(await count(page, 'create_capture_from_bytes'), 1);
    assert.equal(await count(page, 'update_capture'), 0, 'nothing written to the uploaded record');
    const [create] = await commandsOf(page, ['create_capture_from_bytes']);
    assert.deepEqual(JSON.parse(create.args.annotationsJson), [items[1]]);
    assert.deepEqual(pngSize(create.args.pngBytes), [100, 50]);
    assert.deepEqual(await pillOf(page), { hidden: false, state: 'local', label: 'Local only', title: LOCAL_TITLE });
    await page.click('#btn-save-local');
    await waitForCommand(page, 'update_capture');
    assert.equal((await commandsOf(page, ['update_capture']))[0].args.id, 'copy-1', 'later saves go to the new record');
    await close();
  });

  it('exports the annotated picture to the chosen file and copies it', async () => {
    const { page, close } = await openEditor({ capture: [201, 99], replies: { 'plugin:dialog|save': { ok: '/home/u/shot.png' } } });
    await chooseTool(page, 'Arrow');
    await drag(page, [20, 20], [200, 20]);
    await page.click('#btn-save');
    await waitForCommand(page, 'save_capture_to_file');
    const [dialog] = await commandsOf(page, ['plugin:dialog|save']);
    const proposed = /^vantrel-capture-(\d+)\.png$/.exec(dialog.args.options.defaultPath);
    assert.ok(proposed && Math.abs(Number(proposed[1]) - dialog.at) < 50, dialog.args.options.defaultPath);
    assert.deepEqual(dialog.args.options.filters, [{ name: 'PNG Image', extensions: ['png'] }]);
    const [saved] = await commandsOf(page, ['save_capture_to_file']);
    assert.equal(saved.args.path, '/home/u/shot.png');
    assert.deepEqual(pngSize(saved.args.pngBytes), [201, 99]);
    await page.waitForSelector('.vantrel-toast');
    assert.deepEqual(await toasts(page), [['Saved!', false]]);

    await page.evaluate(() => (window.__fakeShell.replies['plugin:dialog|save'] = { ok: null }));
    await page.click('#btn-save');
    await waitForCommand(page, 'plugin:dialog|save', 2);
    await page.waitForTimeout(100);
    assert.equal(await count(page, 'save_capture_to_file'), 1, 'a cancelled dialog writes nothing');

    const { annotated } = await exportsOf(page);
    assert.deepEqual(annotated, saved.args.pngBytes, 'Copy takes the same picture');
    await page.waitForFunction(() => document.querySelectorAll('.vantrel-toast').length === 2);
    assert.deepEqual((await toasts(page))[1], ['Copied to clipboard!', false]);
    await close();
  });

  it('sets aside stored annotations nested too deep to edit, and works on the picture and the rest', async () => {
    const deep = (n) => `${'['.repeat(n)}${']'.repeat(n)}`;
    const rect = { id: 'r', type: 'rect', props: { x: 10, y: 10, width: 20, height: 10 } };
    for (const [name, stored, kept, toast] of [
      ['a list 100,000 arrays deep', deep(100000), [], '1 saved annotation could not be read and was set aside. Saving replaces them.'],
      ['an item with a member 50,000 deep', `[{"id":"d","type":"rect","props":{"x":${deep(50000)}}},${JSON.stringify(rect)}]`, [rect],
        '1 saved annotation could not be read and was set aside. Saving replaces them.'],
    ]) {
      const { page, console, close } = await openEditor({ record: { ...LOCAL, annotations_json: stored } });
      assert.ok((await toolbarOf(page)).includes('Select*'), `${name}: the tool row is there`);
      assert.deepEqual(await toasts(page), [[toast, true]], name);
      assert.deepEqual((await storedList(page)).map((item) => item.id), kept.map((item) => item.id), name);
      await page.click('#btn-copy');
      await waitForCommand(page, 'copy_image_to_clipboard');
      assert.deepEqual(pngSize((await commandsOf(page, ['copy_image_to_clipboard']))[0].args.pngBytes), [100, 50], name);
      assert.deepEqual(console, [], name);
      await close();
    }
  });

  it('says why an export or a copy failed', async () => {
    const refusal = 'Failed to save file: /usr/shot.png: Permission denied';
    const { page, close } = await openEditor({
      replies: {
        'plugin:dialog|save': { ok: '/usr/shot.png' },
        save_capture_to_file: { error: refusal },
        copy_image_to_clipboard: { error: 'Failed to copy image: no clipboard' },
      },
    });
    await page.click('#btn-save');
    await page.waitForSelector('.vantrel-toast');
    await page.click('#btn-copy');
    await page.waitForFunction(() => document.querySelectorAll('.vantrel-toast').length === 2);
    assert.deepEqual(await toasts(page), [
      [`Export failed: ${refusal}`, true],
      ['Copy failed: Failed to copy image: no clipboard', true],
    ]);
    await close();
  });

  it('raises the dashboard when it is open and opens it when it is not', async () => {
    const windows = { 'editor-1': { x: 0, y: 0, width: 900, height: 700, visible: true } };
    for (const [name, open, expected] of [
      ['open', true, ['plugin:window|get_all_windows', 'plugin:window|show', 'plugin:window|set_focus']],
      ['closed', false, ['plugin:window|get_all_windows', 'plugin:webview|create_webview_window']],
    ]) {
      const { page, close } = await pages.open('index.html', {
        label: 'editor-1',
        windows: open ? { ...windows, dashboard: { visible: false } } : windows,
      }, { viewport: { width: 900, height: 700 } });
      await page.click('#btn-dashboard');
      await waitForCommand(page, expected.at(-1));
      const calls = await commandsOf(page, ['plugin:window|get_all_windows', 'plugin:window|show', 'plugin:window|set_focus', 'plugin:webview|create_webview_window']);
      assert.deepEqual(calls.map((c) => c.cmd), expected, name);
      if (!open) {
        assert.deepEqual(calls[1].args.options, {
          url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true, label: 'dashboard',
        });
      }
      await close();
    }
  });
});
