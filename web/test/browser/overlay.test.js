import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';

const BYTES = [137, 80, 78, 71, 9];

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());

// Counts what the page draws on any canvas, in window.__canvasDrawings.
function countCanvasDrawing() {
  window.__canvasDrawings = 0;
  for (const name of ['clearRect', 'fillRect', 'strokeRect']) {
    const own = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function (...args) {
      window.__canvasDrawings += 1;
      return own.apply(this, args);
    };
  }
}

async function openOverlay({ mode = 'region', deviceScaleFactor = 1, replies = {} } = {}) {
  const opened = await pages.open(
    `overlay.html?mode=${mode}`,
    {
      label: 'overlay',
      windows: { overlay: { x: 0, y: 0, width: 800, height: 600, visible: true } },
      replies: { capture_region: { ok: BYTES }, ...replies },
    },
    { viewport: { width: 800, height: 600 }, deviceScaleFactor, init: { script: countCanvasDrawing } },
  );
  await opened.page.clock.runFor(20);
  return opened;
}

async function drag(page, from, to) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
  await page.mouse.move(to[0], to[1]);
  await page.mouse.up();
}

const overlayCalls = (page) =>
  commandsOf(page, ['plugin:window|hide', 'capture_region', 'plugin:event|emit', 'plugin:window|close']);

// Alpha of the canvas at a few points: outside and inside the selection.
const alphaAt = (page, points) =>
  page.evaluate((all) => {
    const context = document.getElementById('overlay-canvas').getContext('2d');
    return all.map(([x, y]) => context.getImageData(x, y, 1, 1).data[3]);
  }, points);

describe('selection overlay', () => {
  it('hides, waits 200 ms, captures the physical rectangle, announces it and closes', async () => {
    const { page, console, close } = await openOverlay({ deviceScaleFactor: 1.5 });
    await drag(page, [10, 10], [110, 60]);
    await waitForCommand(page, 'plugin:window|hide');
    const hiddenAt = await page.evaluate(() => Date.now());
    await page.clock.runFor(199);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('capture_region')), 0);
    await page.clock.runFor(1);
    await waitForCommand(page, 'plugin:window|close');
    const calls = await overlayCalls(page);
    assert.deepEqual(
      calls.map((c) => [c.cmd, c.at - hiddenAt, c.args]),
      [
        ['plugin:window|hide', 0, { label: 'overlay' }],
        ['capture_region', 200, { x: 15, y: 15, width: 150, height: 75 }],
        ['plugin:event|emit', 200, { event: 'capture-complete', payload: { bytes: BYTES } }],
        ['plugin:window|close', 200, { label: 'overlay' }],
      ],
    );
    assert.deepEqual(console, []);
    await close();
  });

  it('captures the same rectangle for a drag from the lower right to the upper left', async () => {
    const { page, close } = await openOverlay({ deviceScaleFactor: 1.5 });
    await drag(page, [110, 60], [10, 10]);
    await waitForCommand(page, 'plugin:window|hide');
    await page.clock.runFor(200);
    await waitForCommand(page, 'capture_region');
    const [capture] = await commandsOf(page, ['capture_region']);
    assert.deepEqual(capture.args, { x: 15, y: 15, width: 150, height: 75 });
    await close();
  });

  it('ignores a click and a selection under 10 px, and takes 10 x 10', async () => {
    const { page, close } = await openOverlay();
    await drag(page, [300, 300], [300, 300]);
    await drag(page, [100, 100], [109, 300]);
    await page.clock.runFor(300);
    assert.deepEqual(await overlayCalls(page), []);
    assert.deepEqual(await alphaAt(page, [[5, 5]]), [0], 'not dimmed once released');
    await drag(page, [100, 100], [110, 110]);
    await waitForCommand(page, 'plugin:window|hide');
    await page.clock.runFor(200);
    await waitForCommand(page, 'capture_region');
    const [capture] = await commandsOf(page, ['capture_region']);
    assert.deepEqual(capture.args, { x: 100, y: 100, width: 10, height: 10 });
    await close();
  });

  it('dims around the selection in region mode and labels its size', async () => {
    const { page, close } = await openOverlay();
    assert.equal(await page.$eval('#mode-label', (l) => l.textContent), 'Click and drag to select region. Press ESC to cancel.');
    assert.deepEqual(await alphaAt(page, [[5, 5]]), [0], 'clear before the first press');
    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(220, 180);
    await page.clock.runFor(20);
    const [outside, inside] = await alphaAt(page, [[5, 5], [160, 140]]);
    assert.ok(Math.abs(outside - 102) <= 1, `dimmed outside: ${outside}`);
    assert.equal(inside, 0);
    const label = await page.$eval('#dimensions-tooltip', (t) => ({
      text: t.textContent,
      hidden: t.hidden,
      left: t.style.left,
      top: t.style.top,
    }));
    assert.deepEqual(label, { text: '120 x 80', hidden: false, left: '130px', top: '190px' });
    assert.equal(await page.$eval('#mode-label', (l) => l.hidden), true);
    await close();
  });

  // Every drawing is a whole frame of the screen for the web process and a compositor.
  it('draws only when the selection changes, and never on a clear canvas while idle', async () => {
    const { page, close } = await openOverlay();
    const drawings = () => page.evaluate(() => window.__canvasDrawings);
    const idle = async (what) => {
      const before = await drawings();
      await page.clock.runFor(1000);
      assert.equal(await drawings(), before, `nothing drawn ${what}`);
    };
    assert.equal(await drawings(), 0, 'the clear canvas is left alone at load');
    await idle('before the first press');
    await page.mouse.move(300, 300);
    await page.mouse.move(320, 330);
    await idle('while the pointer moves without a press');
    await page.mouse.down();
    await page.mouse.move(340, 350);
    await page.clock.runFor(20);
    const dragged = await drawings();
    assert.ok(dragged > 0, 'the selection is drawn');
    await idle('while the button is held still');
    await page.mouse.move(350, 360);
    await page.clock.runFor(20);
    assert.ok((await drawings()) > dragged, 'a move draws the selection again');
    await page.mouse.up();
    await page.clock.runFor(20);
    assert.deepEqual(await alphaAt(page, [[5, 5]]), [0], 'not dimmed once released');
    await idle('after a too small selection was released');
    await close();
  });

  it('draws nothing in freeform mode and captures the rectangle of press and release', async () => {
    const { page, close } = await openOverlay({ mode: 'freeform' });
    assert.equal(await page.$eval('#mode-label', (l) => l.textContent), 'Draw a shape to capture. Press ESC to cancel.');
    await page.mouse.move(300, 200);
    await page.mouse.down();
    await page.mouse.move(50, 400);
    await page.mouse.move(200, 40);
    await page.clock.runFor(20);
    assert.deepEqual(await alphaAt(page, [[5, 5], [250, 100]]), [0, 0]);
    assert.equal(await page.$eval('#dimensions-tooltip', (t) => t.hidden), true);
    await page.mouse.up();
    await waitForCommand(page, 'plugin:window|hide');
    await page.clock.runFor(200);
    await waitForCommand(page, 'capture_region');
    const [capture] = await commandsOf(page, ['capture_region']);
    assert.deepEqual(capture.args, { x: 200, y: 40, width: 100, height: 160 });
    await close();
  });

  it('closes on Escape before, during and after a too small drag, without capturing', async () => {
    for (const before of ['nothing', 'pressed', 'small drag']) {
      const { page, close } = await openOverlay();
      if (before === 'pressed') {
        await page.mouse.move(100, 100);
        await page.mouse.down();
        await page.mouse.move(200, 200);
      }
      if (before === 'small drag') await drag(page, [100, 100], [105, 300]);
      await page.keyboard.press('Escape');
      await waitForCommand(page, 'plugin:window|close');
      assert.deepEqual((await overlayCalls(page)).map((c) => c.cmd), ['plugin:window|close'], before);
      await close();
    }
  });

  it('writes a failed capture to the console and still closes', async () => {
    const { page, console, close } = await openOverlay({ replies: { capture_region: { error: 'No monitor found' } } });
    await drag(page, [10, 10], [200, 200]);
    await waitForCommand(page, 'plugin:window|hide');
    await page.clock.runFor(200);
    await waitForCommand(page, 'plugin:window|close');
    assert.deepEqual((await overlayCalls(page)).map((c) => c.cmd), ['plugin:window|hide', 'capture_region', 'plugin:window|close']);
    assert.deepEqual(console, ['Region capture failed: No monitor found']);
    await close();
  });
});
