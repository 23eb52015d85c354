// The toolbar on a desktop without a compositing manager, where a transparent pixel
// cannot be shown: around the bar, the mini icon and the delay menu the desktop shows
// and takes the clicks, never black, and a window the bar was dragged over shows all of
// itself again. Screens are read back from the X server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  mainLoopProbe,
  paintNoise,
  probeAnswers,
  rgb,
  shoot,
  sleep,
  startProgram,
  waitFor,
  windowBox,
  xWindow,
} from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args).toString();
const work = mkdtempSync(join(tmpdir(), 'vantrel-uncomposited-'));
const desktop = join(work, 'desktop.png');

before(() => paintNoise(desktop));
after(() => {
  execFileSync('xsetroot', ['-def']);
  rmSync(work, { recursive: true, force: true });
});

const startReal = (env = {}) =>
  startProgram({ binary: process.env.VANTREL_REAL_PROGRAM, ownData: true, env });

// A block of the screen, or of the desktop's picture, as RGB bytes.
const desktopBlock = ({ x, y, width, height }) =>
  rgb([desktop, '-crop', `${width}x${height}+${x}+${y}`, '+repage']);

// Pixels of the window outside every one of `painted` (boxes in the window's physical
// pixels) that do not show the desktop: a transparent pixel shown black is one.
function notDesktop(shot, wallpaper, width, painted) {
  let count = 0;
  for (let i = 0; i < shot.length; i += 3) {
    const x = (i / 3) % width, y = Math.floor(i / 3 / width);
    if (painted.some((b) => x >= b.left && x < b.right && y >= b.top && y < b.bottom)) continue;
    if (shot[i] !== wallpaper[i] || shot[i + 1] !== wallpaper[i + 1] || shot[i + 2] !== wallpaper[i + 2]) count += 1;
  }
  return count;
}

const samePixel = (a, b, width, [x, y]) =>
  [0, 1, 2].every((c) => a[(y * width + x) * 3 + c] === b[(y * width + x) * 3 + c]);

// The window under the pointer at x, y.
function windowAt(x, y) {
  return /WINDOW=(\d+)/.exec(xdotool('mousemove', String(x), String(y), 'getmouselocation', '--shell'))[1];
}

// The X window titled `title`, once it is there.
const mappedWindow = (title) =>
  waitFor(`the X window ${title}`, () => {
    try {
      return xWindow(title);
    } catch {
      return null; // not there yet
    }
  });

async function inPage(program, body) {
  const outcome = await program.script('toolbar', body);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// The toolbar window once it holds `size` (logical pixels) and its picture is still.
async function settled(id, scale, { width, height }) {
  return waitFor(`the toolbar at ${width}x${height}`, async () => {
    const box = windowBox(id);
    if (box.width !== width * scale || box.height !== height * scale) return null;
    const first = shoot(box);
    await sleep(300);
    return first.equals(shoot(box)) ? box : null;
  }, 15000);
}

// The toolbar's window once the page has fitted it to the bar, as it does at start.
const barFitted = (program) =>
  waitFor('the bar fitted', () => inPage(program, `
    const box = document.getElementById('toolbar').getBoundingClientRect();
    return box.width > 0 && window.innerWidth === Math.max(200, Math.ceil(box.width))
      ? { width: window.innerWidth, height: window.innerHeight } : null;`), 15000);

// Each state names the desktop pixels it must show (window pixels, physical).
const states = [
  {
    name: 'the bar',
    enter: () => "return true;",
    size: (bar) => bar,
    desktopAt: (box) => [[0, 0], [box.width - 1, 0], [0, box.height - 1], [box.width - 1, box.height - 1]],
  },
  {
    name: 'the bar with the delay menu open',
    enter: () => "document.getElementById('tb-delayed').click(); return true;",
    size: null,
    // Below the bar left of the menu, and right of the bar above it.
    desktopAt: (box) => [[1, box.height - 2], [box.width - 2, 1]],
    leave: () => "document.getElementById('tb-delayed').click(); return true;",
  },
  {
    name: 'the mini icon',
    enter: () => "document.getElementById('tb-collapse').click(); return true;",
    size: () => ({ width: 44, height: 44 }),
    desktopAt: (box) => [[0, 0], [box.width - 1, 0], [0, box.height - 1], [box.width - 1, box.height - 1]],
  },
];

test('without a compositor the desktop shows around the bar, the mini icon and the delay menu, and takes the clicks there', async () => {
  for (const scale of [1, 2]) {
    const program = await startReal({ GDK_SCALE: String(scale) });
    try {
      const id = await mappedWindow('Vantrel');
      const bar = await barFitted(program);
      // Away from the toolbar, so no hover or tooltip changes its picture.
      xdotool('mousemove', '5', '5');
      for (const state of states) {
        await inPage(program, state.enter());
        const size = state.size
          ? state.size(bar)
          : await waitFor('the menu open', () => inPage(program, `
              return document.querySelector('.delay-menu') && window.innerHeight > ${bar.height}
                ? { width: window.innerWidth, height: window.innerHeight } : null;`));
        const box = await settled(id, scale, size);
        const shot = shoot(box);
        const wallpaper = desktopBlock(box);
        const name = `scale ${scale}, ${state.name}`;
        // The page's boxes, a pixel wider each way for their soft edges.
        const painted = (await inPage(program, `
          return [...document.querySelectorAll('#toolbar, .delay-menu')].map((element) => element.getBoundingClientRect().toJSON());`))
          .map((b) => ({ left: Math.floor(b.left * scale) - 1, top: Math.floor(b.top * scale) - 1,
            right: Math.ceil(b.right * scale) + 1, bottom: Math.ceil(b.bottom * scale) + 1 }));
        assert.equal(notDesktop(shot, wallpaper, box.width, painted), 0, `${name}: pixels beside the page that hide the desktop`);
        for (const point of state.desktopAt(box)) {
          assert.ok(samePixel(shot, wallpaper, box.width, point), `${name}: the desktop at ${point}`);
          assert.notEqual(windowAt(box.x + point[0], box.y + point[1]), windowAt(box.x + box.width / 2, box.y + 6),
            `${name}: a click at ${point} goes to the desktop`);
        }
        xdotool('mousemove', '5', '5');
        if (state.leave) {
          await inPage(program, state.leave());
          await settled(id, scale, bar);
        }
      }
    } finally {
      await program.stop();
    }
  }
});

// The extents of an X window's bounding shape, which the program cuts its transparent
// windows to without a compositor; none while the window is whole.
function shapeExtents(id) {
  const found = /Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/
    .exec(execFileSync('xwininfo', ['-shape', '-id', id]).toString());
  return found ? found.slice(1).map(Number).join(' ') : 'none';
}

// The toolbar's window sized by a page, and its shape once the program has cut it so.
async function sizeAndShape(program, from, id, { width, height }, shape) {
  const sized = await program.invoke(from, 'plugin:window|set_size', { label: 'toolbar', width, height });
  assert.ok(!sized.error, `set_size from ${from}: ${sized.error}`);
  return waitFor(`the toolbar shaped ${shape} at ${width} x ${height}`, () => shapeExtents(id) === shape, 30000)
    .catch(() => assert.equal(shapeExtents(id), shape, `the shape at ${width} x ${height} (${JSON.stringify(windowBox(id))})`));
}

// The main loop's answers, in milliseconds, while the toolbar is sized to each of
// `widths` in turn and shaped as its page then paints.
async function answersWhileShaped(program, id, widths, shapeAt) {
  let shaping = true;
  const probed = (async () => {
    const answers = [];
    while (shaping) answers.push(await mainLoopProbe());
    return answers;
  })();
  try {
    for (const width of widths) await sizeAndShape(program, 'toolbar', id, { width, height: 300 }, shapeAt(width));
  } catch (error) {
    probed.catch(() => {}); // the probe under way fails once the program has ended
    throw error;
  } finally {
    shaping = false;
  }
  return probed;
}

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;

test('without a compositor a page painting a checkerboard of single pixels is shaped and the main loop goes on answering', async () => {
  const program = await startReal();
  try {
    const id = await mappedWindow('Vantrel');
    await barFitted(program);
    const idle = await probeAnswers(20);
    // A canvas 10 px inside the window's edges, wider than the window at first: the
    // page's shape is the canvas, which paints all its pixels at first and then every
    // other one, too many rectangles, so the shape is what bounds them.
    await inPage(program, `
      const [width, height] = [392, 280];
      const canvas = document.createElement('canvas');
      canvas.id = 'picture';
      canvas.width = width;
      canvas.height = height;
      canvas.style.cssText = 'position: fixed; left: 10px; top: 10px; width: ' + width + 'px; height: ' + height + 'px; z-index: 10';
      canvas.getContext('2d').fillRect(0, 0, width, height);
      document.body.append(canvas);
      document.getElementById('toolbar').style.visibility = 'hidden';
      return true;`);
    const widths = [400, 412, 400, 412, 400, 412, 400, 412];
    const shapeAt = (width) => `${Math.min(width, 402) - 10} 280 10 10`;
    const plain = await answersWhileShaped(program, id, widths, shapeAt);
    await inPage(program, `
      const canvas = document.getElementById('picture');
      const context = canvas.getContext('2d');
      const picture = context.createImageData(canvas.width, canvas.height);
      for (let y = 0; y < canvas.height; y += 1) {
        for (let x = y % 2; x < canvas.width; x += 2) picture.data.set([20, 20, 20, 255], (y * canvas.width + x) * 4);
      }
      context.putImageData(picture, 0, 0);
      return true;`);
    const checkerboard = await answersWhileShaped(program, id, widths, shapeAt);
    // Measured against the program idle and shaping a plain page at the same sizes,
    // whichever the machine made slower: a probe's answer is mostly its own start.
    const figures = `${mean(checkerboard).toFixed(1)} ms (slowest ${Math.round(Math.max(...checkerboard))}) shaping the checkerboard, ` +
      `${mean(plain).toFixed(1)} ms (slowest ${Math.round(Math.max(...plain))}) shaping a plain page, ${mean(idle).toFixed(1)} ms idle`;
    console.log(`the main loop's answers on average: ${figures}`);
    assert.ok(mean(checkerboard) <= 2 * Math.max(mean(idle), mean(plain)), `the main loop held up: ${figures}`);
  } finally {
    await program.stop();
  }
});

test('without a compositor a size change that comes while the shape is read is shaped too', async () => {
  const program = await startReal();
  try {
    const id = await mappedWindow('Vantrel');
    await barFitted(program);
    // One opaque block 10 px inside the window's edges.
    await inPage(program, `
      const block = document.createElement('div');
      block.style.cssText = 'position: fixed; inset: 10px; background: #345; z-index: 10';
      document.body.append(block);
      document.getElementById('toolbar').style.visibility = 'hidden';
      return true;`);
    await sizeAndShape(program, 'toolbar', id, { width: 300, height: 120 }, '280 100 10 10');
    // Two sizes asked for while the page holds its web process: the picture of the
    // shape asked for at the first waits until the second size has come too.
    await inPage(program, `
      const bridge = window.webkit.messageHandlers.vantrel;
      const size = (width, height) =>
        bridge.postMessage(JSON.stringify({ cmd: 'plugin:window|set_size', args: { label: 'toolbar', width, height } }));
      const hold = (ms) => { const end = performance.now() + ms; while (performance.now() < end); };
      size(320, 140);
      hold(600);
      size(360, 200);
      hold(600);
      return true;`);
    await waitFor('the shape of the last size', () => shapeExtents(id) === '340 180 10 10', 10000)
      .catch(() => assert.equal(shapeExtents(id), '340 180 10 10', 'the shape after two quick size changes'));
  } finally {
    await program.stop();
  }
});

// Drags the toolbar by its grip through `points` (screen pixels), a quick hand's steps
// between them, and lets go.
async function dragToolbar(program, id, points) {
  const grip = await inPage(program, `
    const box = document.getElementById('drag-handle').getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`);
  const start = windowBox(id);
  let at = [start.x + grip[0], start.y + grip[1]];
  xdotool('mousemove', ...at.map(String), 'mousedown', '1');
  for (const point of points) {
    for (let step = 1; step <= 8; step += 1) {
      xdotool('mousemove', String(Math.round(at[0] + ((point[0] - at[0]) * step) / 8)),
        String(Math.round(at[1] + ((point[1] - at[1]) * step) / 8)));
      await sleep(30);
    }
    at = point;
  }
  xdotool('mouseup', '1');
}

// Where the toolbar comes to rest.
function atRest(id) {
  let last = null;
  return waitFor('the toolbar at rest', async () => {
    await sleep(300);
    const box = windowBox(id);
    const still = last && box.x === last.x && box.y === last.y;
    last = box;
    return still ? box : null;
  });
}

test('without a compositor a window the toolbar is dragged over shows all of itself again', async () => {
  const program = await startReal();
  try {
    const id = await mappedWindow('Vantrel');
    await program.invoke('toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'editor-1', url: 'index.html', title: 'Vantrel — Annotate', width: 900, height: 700, center: true },
    });
    const editor = await mappedWindow('Vantrel — Annotate');
    // The toolbar into the top-left corner, off the editor.
    await dragToolbar(program, id, [[60, 60]]);
    await atRest(id);
    xdotool('mousemove', '5', '1070');
    const box = windowBox(editor);
    const before = await waitFor('the editor drawn and still', async () => {
      const first = shoot(box);
      await sleep(500);
      return first.equals(shoot(box)) ? first : null;
    }, 15000);
    await dragToolbar(program, id, [[box.x + box.width / 2, box.y + box.height / 2], [box.x + 200, box.y + 500], [60, 60]]);
    await atRest(id);
    xdotool('mousemove', '5', '1070');
    const differing = (now) => {
      let count = 0;
      for (let i = 0; i < now.length; i += 3) {
        if (now[i] !== before[i] || now[i + 1] !== before[i + 1] || now[i + 2] !== before[i + 2]) count += 1;
      }
      return count;
    };
    const left = await waitFor('the editor whole again', () => (differing(shoot(box)) === 0 ? 0 : null), 5000)
      .catch(() => differing(shoot(box)));
    assert.equal(left, 0, 'editor pixels the toolbar left behind');
  } finally {
    await program.stop();
  }
});
