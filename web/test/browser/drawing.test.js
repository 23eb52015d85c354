// The drawing toolkit where both surfaces meet the user, in Chromium: the editor
// and the multi-image canvas take the same cases, with real pointer and key
// events on the built page.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { frame, openCanvas, openEditor } from '../support/surfaces.js';
import { GRAPHIC_CONTRAST, inkOf, legibilityOf, TEXT_CONTRAST } from '../../../tests/fixtures/legibility.mjs';

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());

const stageBox = (page) => page.$eval('#editor-root .konvajs-content', (content) => content.getBoundingClientRect().toJSON());
const chooseTool = (page, title) => page.click(`.annotation-toolbar button[title="${title}"]`);
const activeTool = (page) => page.$$eval('.annotation-toolbar button.active', (all) => all.map((b) => b.title));

// What the annotation layer holds besides the handles: shapes, and previews
// (drawn see-through and deaf to the pointer) that no gesture owns any more.
const layerOf = (page) =>
  page.evaluate(() => {
    const layer = window.Konva.stages[0].getLayers().at(-1);
    const nodes = layer.getChildren((node) => node.getClassName() !== 'Transformer');
    return {
      shapes: nodes.filter((node) => node.listening()).map((node) => node.getClassName()),
      ghosts: nodes.filter((node) => !node.listening()).length,
    };
  });

async function clickAt(page, at, clickCount = 1) {
  const box = await stageBox(page);
  await page.mouse.click(box.x + at[0], box.y + at[1], { clickCount });
}

// The drawn text (the canvas's captions are texts too, on the image layer).
const textOf = (page) => page.evaluate(() => window.Konva.stages[0].getLayers().at(-1).findOne('Text').text());

// The items each surface hands on: the editor's stored list, the canvas's layout for Upload.
async function editorItems(page) {
  const before = (await commandsOf(page, ['update_capture'])).length;
  await page.click('#btn-save-local');
  await waitForCommand(page, 'update_capture', before + 1);
  return JSON.parse((await commandsOf(page, ['update_capture'])).at(-1).args.annotationsJson).map((item) => item.type);
}
const canvasItems = async (page) =>
  (await page.evaluate(() => window.__vantrelGetCanvasLayout().canvasAnnotations)).map((item) => item.type);

const surfaces = [
  { name: 'editor', open: () => openEditor(pages), items: editorItems },
  { name: 'canvas', open: () => openCanvas(pages), items: canvasItems },
  { name: 'editor at scale 2', open: () => openEditor(pages, { deviceScaleFactor: 2 }), items: editorItems },
  { name: 'canvas at scale 2', open: () => openCanvas(pages, { deviceScaleFactor: 2 }), items: canvasItems },
];

// A press and release the page never hears about, as when another program takes
// the pointer in the middle of a drag.
const loseReleases = (page) =>
  page.evaluate(() => {
    window.__lose = (event) => event.stopImmediatePropagation();
    for (const type of ['pointerup', 'mouseup']) window.addEventListener(type, window.__lose, true);
  });
const hearReleases = (page) =>
  page.evaluate(() => {
    for (const type of ['pointerup', 'mouseup']) window.removeEventListener(type, window.__lose, true);
  });

describe('drawing on both surfaces', () => {
  it('makes a shape only for a release on the canvas, and leaves no preview behind', async () => {
    const start = [100, 340];
    const end = [300, 380];
    // Steps: press at start, move to a point of the stage (or over the Copy
    // button, or outside the window), release there, and so on.
    const cases = [
      ['released on the canvas', [['down'], ['move', end], ['up']], { shapes: ['Rect'], tool: 'Select' }],
      ['released over the Copy button, then back with the button up',
        [['down'], ['move', end], ['move', 'copy'], ['up'], ['move', [400, 200]], ['move', [420, 210]]], { shapes: [], tool: 'Rectangle' }],
      ['released outside the window', [['down'], ['move', end], ['move', 'outside'], ['up']], { shapes: [], tool: 'Rectangle' }],
      ['a release never heard, then moved with the button up',
        [['lose'], ['down'], ['move', end], ['up'], ['hear'], ['move', [400, 200]], ['move', [420, 210]]], { shapes: [], tool: 'Rectangle' }],
      ['a release never heard, then a new drag', [['lose'], ['down'], ['move', end], ['up'], ['hear'], ['down'], ['move', [350, 300]], ['up']],
        { shapes: ['Rect'], tool: 'Select' }],
      ['a second button pressed in the middle of the drag',
        [['down'], ['move', end], ['down', 'right'], ['up', 'right'], ['move', [350, 300]], ['up']], { shapes: [], tool: 'Rectangle' }],
      ['too short a drag', [['down'], ['move', [111, 351]], ['up']], { shapes: [], tool: 'Rectangle' }],
    ];
    for (const surface of surfaces) {
      // One page per surface: each case adds to what the cases before it drew.
      const { page, console, close } = await surface.open();
      const box = await stageBox(page);
      const copy = await page.$eval('#btn-copy', (button) => button.getBoundingClientRect().toJSON());
      const pointAt = (at) => {
        if (at === 'copy') return [copy.x + copy.width / 2, copy.y + copy.height / 2];
        if (at === 'outside') return [-40, box.y + 100];
        return [box.x + at[0], box.y + at[1]];
      };
      for (const [name, steps, expected] of cases) {
        const label = `${surface.name}: ${name}`;
        const before = await layerOf(page);
        const itemsBefore = await surface.items(page);
        await chooseTool(page, 'Rectangle');
        await page.mouse.move(...pointAt(start));
        for (const [step, arg] of steps) {
          if (step === 'down') await page.mouse.down({ button: arg ?? 'left' });
          if (step === 'up') await page.mouse.up({ button: arg ?? 'left' });
          if (step === 'move') await page.mouse.move(...pointAt(arg), { steps: 4 });
          if (step === 'lose') await loseReleases(page);
          if (step === 'hear') await hearReleases(page);
          await frame(page);
        }
        const layer = await layerOf(page);
        assert.deepEqual({ shapes: layer.shapes.slice(before.shapes.length), ghosts: layer.ghosts }, { shapes: expected.shapes, ghosts: 0 }, label);
        assert.deepEqual(await activeTool(page), [expected.tool], label);
        assert.deepEqual((await surface.items(page)).slice(itemsBefore.length), expected.shapes.map(() => 'rect'), label);
      }
      assert.deepEqual(console, [], surface.name);
      await close();
    }
  });

  it('opens the box at the second press of every double click on a text, also right after the previous edit', async () => {
    // Where each surface shows a text "Hello world", and an empty spot of its canvas.
    const surfacesWithText = [
      {
        name: 'editor',
        open: () => openEditor(pages, { items: [{ id: 't', type: 'text', props: { x: 10, y: 10, text: 'Hello world', fontSize: 4 } }] }),
        at: [90, 90],
        empty: [600, 300],
      },
      {
        name: 'canvas',
        async open() {
          const opened = await openCanvas(pages);
          await chooseTool(opened.page, 'Text');
          await clickAt(opened.page, [500, 500]);
          await frame(opened.page);
          await clickAt(opened.page, [510, 505], 2);
          await opened.page.keyboard.type('Hello world');
          await opened.page.keyboard.press('Enter');
          return opened;
        },
        at: [510, 505],
        empty: [900, 650],
      },
    ];
    const ends = [
      ['the first edit', async () => {}],
      ['Enter', (page) => page.keyboard.press('Enter')],
      ['Escape', (page) => page.keyboard.press('Escape')],
      ['a click on the empty canvas', (page, surface) => clickAt(page, surface.empty)],
    ];
    const boxOf = (page) =>
      page.evaluate(() => {
        const box = document.querySelector('textarea');
        return box && { value: box.value, selected: [box.selectionStart, box.selectionEnd], focused: document.activeElement === box };
      });
    for (const surface of surfacesWithText) {
      const { page, console, close } = await surface.open();
      await chooseTool(page, 'Select');
      // Time stands still from here, so every press below falls inside one double-click window.
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      for (const [name, end] of ends) {
        const label = `${surface.name}, after ${name}`;
        await end(page, surface);
        await page.clock.runFor(20);
        // The two presses of the double click, one by one.
        await clickAt(page, surface.at);
        await page.clock.runFor(20);
        assert.equal(await boxOf(page), null, `${label}: the first press opens nothing`);
        await clickAt(page, surface.at, 2);
        await page.clock.runFor(20);
        assert.deepEqual(await boxOf(page), { value: 'Hello world', selected: [0, 11], focused: true }, label);
      }
      await page.keyboard.type('Bye');
      await page.keyboard.press('Enter');
      await page.clock.runFor(20);
      assert.equal(await textOf(page), 'Bye', `${surface.name}: the whole text replaced`);
      assert.deepEqual(console, [], surface.name);
      await close();
    }
  });

  it('shows every control of both tool bars legibly on the theme', async () => {
    for (const [name, open] of [['editor', () => openEditor(pages)], ['canvas', () => openCanvas(pages)]]) {
      const { page, close } = await open();
      await page.mouse.move(0, 0);
      const bar = await page.$('.annotation-toolbar');
      const controls = await page.$$('.annotation-toolbar > button:not(.disabled), .annotation-toolbar > input, .annotation-toolbar > select');
      assert.ok(controls.length >= 6, `${name}: ${controls.length} controls`);
      for (const control of controls) {
        const title = await control.evaluate((element) => element.title || element.className);
        const text = await control.evaluate((element) => element.tagName === 'SELECT');
        // A swatch is its own colour throughout: it has to stand out from the bar.
        const swatch = await control.evaluate((element) => element.type === 'color');
        const pixels = await page.evaluate(async (bytes) => {
          const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext('2d');
          context.drawImage(bitmap, 0, 0);
          const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
          const all = [];
          for (let i = 0; i < data.length; i += 4) all.push([data[i], data[i + 1], data[i + 2]]);
          return all;
        }, [...(await (swatch ? bar : control).screenshot())]);
        const seen = legibilityOf(pixels, await control.evaluate(inkOf));
        const least = text ? TEXT_CONTRAST : GRAPHIC_CONTRAST;
        assert.ok(seen.ratio >= least, `${name}: ${title}: ${JSON.stringify(seen)}`);
      }
      await close();
    }
  });
});
