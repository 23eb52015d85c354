// The capture road in the real program with its shipped pages: a hotkey, the overlay
// and the tray start captures; the library, the capture files and the editor window
// are what the user then finds.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { CAPTURE_READY_DELAY_MS, EDITOR_TITLE } from '../../web/src/shared/windows.js';
import { currentRow, rowStoryPrefix, splitScreen } from './capture-rows.mjs';
import {
  applicationNameTaken,
  libraryRows,
  paintNoise,
  sleep,
  startProgram,
  startWindowWatch,
  trayIcon,
  waitFor,
  windowBox,
  xWindow,
  xwininfo,
} from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;
const xdotool = (...args) => execFileSync('xdotool', args).toString();
const work = mkdtempSync(join(tmpdir(), 'vantrel-capture-'));
const pattern = join(work, 'pattern.png');

// Noise on the root window: every pixel differs from its neighbours, so a capture
// shifted by one pixel, a dimmed one or one with a window in it shows.
// A compositing manager shows it a moment later; one that had only just started may
// miss it and keep its first wallpaper, and then sees it set again.
before(async () => {
  const screen = join(work, 'screen.png');
  let differing = null;
  for (let attempt = 1; attempt <= 3 && differing !== 0; attempt += 1) {
    const { width, height } = paintNoise(pattern);
    const look = () => {
      execFileSync('import', ['-window', 'root', `PNG24:${screen}`]);
      differing = differingPixels(screen, { x: 0, y: 0, width, height });
      return differing === 0;
    };
    await waitFor('the pattern on screen', look, 3000).catch(() => {});
  }
  assert.equal(differing, 0, 'the pattern on screen');
});
after(() => {
  execFileSync('xsetroot', ['-def']);
  rmSync(work, { recursive: true, force: true });
});

// The overlay's scrim, rgba(0, 0, 0, 0.4), over a pixel leaves 0.6 of it.
const SCRIM_LEAVES = 0.6;

// How many pixels of `file` differ from the pattern's `width`x`height` block at x, y,
// or from that block under the overlay's scrim when `dimmed`: the page's blending
// rounds its own way, one level either side.
function differingPixels(file, { x, y, width, height }, { dimmed = false } = {}) {
  const expected = join(work, 'expected.png');
  execFileSync('convert', [pattern, '-crop', `${width}x${height}+${x}+${y}`, '+repage',
    ...(dimmed ? ['-evaluate', 'multiply', String(SCRIM_LEAVES)] : []), `PNG24:${expected}`]);
  return differingFrom(file, expected, dimmed ? '0.5%' : '0');
}

function differingFrom(file, expected, fuzz = '0') {
  const compared = spawnSync('compare', ['-metric', 'AE', '-fuzz', fuzz, '-alpha', 'off', file,
    expected, 'null:']);
  const count = Number.parseFloat(compared.stderr.toString());
  assert.ok(Number.isFinite(count), compared.stderr.toString());
  return count;
}

function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

const captureRows = (program) =>
  libraryRows(program, 'SELECT id, filepath, width, height, annotations_json FROM captures');

const oneRow = (program) =>
  waitFor('the capture record', () => {
    const rows = captureRows(program);
    return rows.length > 0 ? rows : null;
  });

const visible = async (program, label) =>
  (await program.invoke('toolbar', 'plugin:window|is_visible', { label })).ok;

async function windows(program) {
  return (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok;
}

// The toolbar takes the next capture's press once the last capture's editor has been
// told of its capture, which it is a moment after the editor exists.
async function editorTold(program, label) {
  await waitFor(`the editor ${label}`, async () => (await windows(program)).includes(label));
  await sleep(CAPTURE_READY_DELAY_MS + 200);
}

// The editor window the capture opened: its address, its X title, and the picture its
// page shows, as the editor's bare export.
async function editorOf(program) {
  const label = await waitFor('the editor window', async () =>
    (await windows(program)).find((name) => name.startsWith('editor-')));
  const { value: address } = await program.script(label, 'return location.pathname + location.search;');
  // The X window appears only once the editor's page is ready, which may come after its label.
  const titled = await waitFor('the editor titled on screen', () => {
    try {
      return xdotool('search', '--name', '^Vantrel — Annotate$').trim().split('\n');
    } catch {
      return null;
    }
  });
  const shown = await waitFor('the editor showing the capture', async () =>
    (await program.script(label, 'return window.__vantrelExportRaw ? window.__vantrelExportRaw() : null;')).value);
  return { label, address, titled, shown: Buffer.from(shown.slice(shown.indexOf(',') + 1), 'base64') };
}

// The file a record names, checked against where the library keeps its files.
function captureFile(program, row) {
  assert.equal(row.filepath, join(program.dataFolder, 'captures', `vantrel-${row.id}.png`));
  return readFileSync(row.filepath);
}

// The hotkeys are grabbed with the toolbar window's creation; the toolbar page listens
// for triggers a few bridge round trips after it has loaded, which the pause covers.
async function startReal(env = {}) {
  const program = await startProgram({ binary: real, ownData: true, env });
  await waitFor('the toolbar page', async () =>
    (await program.script('toolbar', 'return document.readyState === "complete";')).value);
  await sleep(300);
  return program;
}

test('Ctrl+Shift+F records the screen as it was, without the toolbar, and opens its editor', async () => {
  const program = await startReal();
  try {
    await waitFor('the toolbar on screen', () => visible(program, 'toolbar'));
    xdotool('key', 'ctrl+shift+f');
    const [row] = await oneRow(program);
    const { width, height } = (await program.invoke('toolbar', 'plugin:window|primary_monitor')).ok.size;
    assert.deepEqual([row.width, row.height], [width, height]);
    const file = captureFile(program, row);
    assert.deepEqual(pngSize(file), { width, height });
    const written = join(work, 'fullscreen.png');
    writeFileSync(written, file);
    assert.equal(differingPixels(written, { x: 0, y: 0, width, height }), 0,
      'the capture equals the screen behind the hidden toolbar');

    const editor = await editorOf(program);
    assert.equal(editor.label, 'editor-1');
    assert.equal(editor.address, `/index.html?captureId=${encodeURIComponent(row.id)}`);
    assert.equal(editor.titled.length, 1);
    const shown = join(work, 'shown.png');
    writeFileSync(shown, editor.shown);
    assert.deepEqual(pngSize(editor.shown), { width, height });
    assert.equal(differingPixels(shown, { x: 0, y: 0, width, height }), 0,
      'the editor shows the recorded picture');
    assert.deepEqual(await program.invoke(editor.label, 'get_pending_capture'), { ok: null },
      'the editor took the parked bytes');
    await waitFor('the toolbar back', () => visible(program, 'toolbar'));
  } finally {
    await program.stop();
  }
});

// Started without the driver, which would wait for the toolbar's page: the hotkey
// comes while that page is still loading, before it listens for triggers.
test('Ctrl+Shift+F pressed as the toolbar appears is acted on once its page listens', async () => {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-early-'));
  const child = spawn(real, [], {
    env: { ...process.env, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data') },
    stdio: 'ignore',
  });
  try {
    await waitFor('the toolbar on screen', () => {
      try {
        return /Map State: IsViewable/.test(xwininfo(xWindow('Vantrel')));
      } catch {
        return false;
      }
    });
    xdotool('key', 'ctrl+shift+f');
    const [row] = await oneRow({ dataFolder: join(home, 'data', 'vantreldesktop') });
    assert.ok(row.width > 0 && row.height > 0, JSON.stringify(row));
    await waitFor('the editor window', () => {
      try {
        return xWindow('Vantrel — Annotate');
      } catch {
        return null;
      }
    });
  } finally {
    child.kill();
    await waitFor('the program to end', () => !applicationNameTaken(), 15000);
    rmSync(home, { recursive: true, force: true });
  }
});

// Waits for the overlay's page to hold the keyboard, as it does once the window
// manager has given it the focus.
async function overlayFocused(program) {
  await waitFor('the overlay window', async () => (await windows(program)).includes('overlay'));
  await waitFor('the overlay focused', async () =>
    (await program.script('overlay', 'return document.readyState === "complete" && document.hasFocus();')).value);
}

test('a region dragged on the overlay is captured exactly, whichever way it is dragged', async () => {
  const program = await startReal();
  try {
    const drags = [
      { from: [300, 200], to: [701, 457], rect: { x: 300, y: 200, width: 401, height: 257 } },
      { from: [1200, 900], to: [1011, 615], rect: { x: 1011, y: 615, width: 189, height: 285 } },
    ];
    for (const [index, { from, to, rect }] of drags.entries()) {
      xdotool('key', 'ctrl+shift+s');
      await overlayFocused(program);
      assert.equal(await visible(program, 'toolbar'), false, 'the toolbar hides for the overlay');
      xdotool('mousemove', ...from.map(String), 'mousedown', '1',
        'mousemove', String((from[0] + to[0]) >> 1), String((from[1] + to[1]) >> 1),
        'mousemove', ...to.map(String), 'mouseup', '1');
      const rows = await waitFor('the region record', () => {
        const found = captureRows(program);
        return found.length > index ? found : null;
      });
      const row = rows.find((r) => r.width === rect.width && r.height === rect.height);
      assert.ok(row, `a ${rect.width} x ${rect.height} record in ${JSON.stringify(rows)}`);
      const written = join(work, `region-${index}.png`);
      writeFileSync(written, captureFile(program, row));
      assert.deepEqual(pngSize(readFileSync(written)), { width: rect.width, height: rect.height });
      assert.equal(differingPixels(written, rect), 0, 'the dragged rectangle, undimmed');
      await waitFor('the overlay gone and the toolbar back', async () =>
        !(await windows(program)).includes('overlay') && (await visible(program, 'toolbar')));
      await editorTold(program, `editor-${index + 1}`);
      // The editor would be in the next capture.
      const editor = `editor-${index + 1}`;
      assert.ok((await windows(program)).includes(editor));
      await program.closeWindow(editor);
    }
  } finally {
    await program.stop();
  }
});

test('Escape on the overlay records nothing and brings the toolbar back', async () => {
  const program = await startReal();
  try {
    xdotool('key', 'ctrl+shift+s');
    await overlayFocused(program);
    xdotool('key', 'Escape');
    await waitFor('the overlay gone', async () => !(await windows(program)).includes('overlay'));
    await waitFor('the toolbar back', () => visible(program, 'toolbar'));
    await sleep(500);
    assert.deepEqual(captureRows(program), []);
    assert.deepEqual(await windows(program), ['toolbar'], 'no editor');
    // Only an editor window may take the parked capture: one opened now finds none,
    // and so makes no annotation editor.
    await program.invoke('toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'editor-probe', url: 'index.html', width: 300, height: 200 } });
    await waitFor('the editor page', async () =>
      (await program.script('editor-probe', 'return document.readyState === "complete";')).value);
    await sleep(1500);
    assert.equal((await program.script('editor-probe', 'return typeof window.__vantrelExport;')).value, 'undefined');
    assert.deepEqual(await program.invoke('editor-probe', 'get_pending_capture'), { ok: null });
  } finally {
    await program.stop();
  }
});

test("the tray's 3 seconds captures the full screen after the delay", async () => {
  const trayHost = spawn('trayer', ['--edge', 'top', '--align', 'left'], { stdio: 'ignore' });
  const program = await startReal();
  try {
    const icon = await trayIcon();
    xdotool('mousemove', '--window', icon, '8', '8', 'click', '3');
    await sleep(300);
    // Down to "Delayed Capture", then into its menu, whose first item is "3 seconds".
    xdotool('key', ...Array(7).fill('Down'), 'Right');
    await sleep(300);
    xdotool('key', 'Return');
    const chosen = Date.now();
    await sleep(1500);
    assert.deepEqual(captureRows(program), [], 'nothing yet, half way through the delay');
    assert.equal(await visible(program, 'toolbar'), false, 'the toolbar stays hidden while waiting');
    const [row] = await oneRow(program);
    assert.ok(Date.now() - chosen >= 3000, 'recorded after the 3 seconds');
    const { width, height } = (await program.invoke('toolbar', 'plugin:window|primary_monitor')).ok.size;
    assert.deepEqual([row.width, row.height], [width, height]);
    const editor = await editorOf(program);
    assert.equal(editor.address, `/index.html?captureId=${encodeURIComponent(row.id)}`);
    await waitFor('the toolbar back', () => visible(program, 'toolbar'));
  } finally {
    await program.stop();
    trayHost.kill();
  }
});

// What the screen shows in `rect` now, against the pattern there.
function screenDiffers(rect, options) {
  const shot = join(work, 'shot.png');
  execFileSync('import', ['-window', 'root', '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`,
    '+repage', `PNG24:${shot}`]);
  return differingPixels(shot, rect, options);
}

function compositorOwnsTheScreen() {
  try {
    return xdotool('search', '--name', '^xcompmgr$').trim() !== '';
  } catch {
    return false;
  }
}

// Runs `body` on a desktop with or without a compositing manager; the manager is gone
// again before the next case starts.
async function onDesktop(compositor, body) {
  const manager = compositor ? spawn('xcompmgr', [], { stdio: 'ignore' }) : null;
  try {
    if (manager) await waitFor('the compositing manager', compositorOwnsTheScreen);
    await body();
  } finally {
    manager?.kill();
    if (manager) await waitFor('the compositing manager gone', () => !compositorOwnsTheScreen());
  }
}

// Both kinds of desktop at both scales.
const desktops = [
  { compositor: true, scale: 1 },
  { compositor: false, scale: 1 },
  { compositor: true, scale: 2 },
  { compositor: false, scale: 2 },
].map((desktop) => ({
  ...desktop,
  name: `${desktop.compositor ? 'with' : 'without'} a compositor, scale ${desktop.scale}`,
}));

// The screen while the button is held, on desktops with and without a compositing
// manager, at both scales. The drag goes out far and comes back: what the larger
// selection left must be gone. Without a compositor the whole screen must be what it
// was with one. Physical pixels throughout; the points are even, so they are whole
// CSS pixels at scale 2 too.
test('while a region is dragged the overlay shows the screen dimmed around it', async () => {
  const composited = new Map();
  const press = [400, 300];
  const far = [1500, 900];
  const held = [900, 600];
  // Clear of the outline (2 CSS pixels on the edge) and of the size label below.
  const inside = { x: 410, y: 310, width: 480, height: 280 };
  const leftBehind = { x: 1000, y: 650, width: 450, height: 200 };
  const neverSelected = { x: 40, y: 700, width: 300, height: 300 };
  for (const { compositor, scale, name } of desktops) {
    await onDesktop(compositor, async () => {
      const program = await startReal({ GDK_SCALE: String(scale) });
      try {
        xdotool('key', 'ctrl+shift+s');
        await overlayFocused(program);
        const sized = (point) => `${(point[0] - press[0]) / scale} x ${(point[1] - press[1]) / scale}`;
        const labelled = (text) => waitFor(`the size label at ${text}`, async () =>
          (await program.script('overlay', "return document.getElementById('dimensions-tooltip').textContent;"))
            .value === text);
        xdotool('mousemove', ...press.map(String), 'mousedown', '1');
        xdotool('mousemove', ...far.map(String));
        await labelled(sized(far));
        xdotool('mousemove', ...held.map(String));
        await labelled(sized(held));
        const shows = () => ({
          inside: screenDiffers(inside),
          leftBehind: screenDiffers(leftBehind, { dimmed: true }),
          neverSelected: screenDiffers(neverSelected, { dimmed: true }),
        });
        // The frame reaches the screen a moment after the page drew it.
        const screen = await waitFor(`the held selection on screen (${name})`, () => {
          const now = shows();
          return Object.values(now).every((count) => count === 0) ? now : null;
        }, 5000).catch(() => shows());
        assert.equal(screen.inside, 0, `${name}: the selection shows the screen as it is`);
        assert.equal(screen.leftBehind, 0,
          `${name}: where the selection was, the screen is dimmed once, as everywhere`);
        assert.equal(screen.neverSelected, 0, `${name}: the screen dimmed around the selection`);
        const shot = join(work, `held-${compositor}-${scale}.png`);
        execFileSync('import', ['-window', 'root', `PNG24:${shot}`]);
        if (compositor) {
          composited.set(scale, shot);
        } else {
          assert.equal(differingFrom(shot, composited.get(scale)), 0,
            `${name}: the screen looks as it does with a compositor`);
        }
        // The capture after the overlay hides is the story above; this one ends here.
        xdotool('key', 'Escape', 'mouseup', '1');
      } finally {
        await program.stop();
      }
    });
  }
});

// The overlay's X window once it is on screen, polled as fast as a person reacts.
function overlayViewable() {
  let shown = [];
  try {
    shown = xdotool('search', '--onlyvisible', '--classname', 'vantrel-desktop').trim().split('\n');
  } catch {
    return null;
  }
  return shown.find((id) => /WM_WINDOW_ROLE\(STRING\) = "overlay"/.test(
    execFileSync('xprop', ['-id', id, 'WM_WINDOW_ROLE']).toString())) ?? null;
}

// A quick hand acts the moment the overlay appears: its page listens and it holds the
// keyboard from its first frame.
test('the overlay takes a drag or an Escape from the moment it shows', async () => {
  const program = await startReal();
  try {
    // what the hand does, and the sizes of the records it adds
    const acts = [
      {
        name: 'a drag',
        act: () => xdotool('mousemove', '500', '400', 'mousedown', '1', 'mousemove', '650', '480',
          'mousemove', '800', '600', 'mouseup', '1'),
        adds: [[300, 200]],
      },
      { name: 'Escape', act: () => xdotool('key', 'Escape'), adds: [] },
    ];
    for (const { name, act, adds } of acts) {
      const before = captureRows(program).map((row) => row.id);
      xdotool('key', 'ctrl+shift+s');
      await waitFor('the overlay on screen', overlayViewable, 10000);
      act();
      await waitFor(`the overlay gone after ${name}`, async () => !(await windows(program)).includes('overlay'));
      await waitFor('the toolbar back', () => visible(program, 'toolbar'));
      await waitFor('the records', () => captureRows(program).length >= before.length + adds.length);
      // A record that comes late is as wrong as one that comes at once.
      await sleep(1000);
      const added = captureRows(program).filter((row) => !before.includes(row.id));
      assert.deepEqual(added.map((row) => [row.width, row.height]), adds, `${name}: ${JSON.stringify(added)}`);
      for (const label of (await windows(program)).filter((w) => w.startsWith('editor-'))) {
        await program.closeWindow(label);
      }
    }
  } finally {
    await program.stop();
  }
});

// The Escape comes within a millisecond of the overlay becoming viewable, before a
// window manager could have handed it the focus; each time it must close the overlay.
// At scale 2 the focus came late often enough to lose the Escape.
test('an Escape sent the moment the overlay is viewable always cancels', async () => {
  const watch = await startWindowWatch();
  try {
    for (const { compositor, scale, name } of desktops) {
      await onDesktop(compositor, async () => {
        const program = await startReal({ GDK_SCALE: String(scale) });
        try {
          for (let attempt = 1; attempt <= 3; attempt += 1) {
            await waitFor('the toolbar on screen', () => visible(program, 'toolbar'));
            assert.equal(await watch.order('press ctrl+shift+s'), 'pressed');
            assert.match(await watch.order('await overlay Escape'), /^viewable /, `${name}: the overlay shown`);
            const closed = await waitFor('the overlay window gone', async () =>
              !(await windows(program)).includes('overlay'), 3000).catch(() => false);
            assert.ok(closed, `${name}, attempt ${attempt}: the overlay closed on the Escape`);
          }
          await waitFor('the toolbar back', () => visible(program, 'toolbar'));
          assert.deepEqual(captureRows(program), [], `${name}: nothing recorded`);
        } finally {
          await program.stop();
        }
      });
    }
  } finally {
    await watch.stop();
  }
});

function toolbarPlace() {
  const { x, y } = windowBox(xWindow('Vantrel'));
  return { x, y };
}

// The window the manager frames `id` in: its ancestor that is a child of the root.
function topLevelOf(id) {
  for (let window = id; ;) {
    const tree = execFileSync('xwininfo', ['-tree', '-id', window]).toString();
    const root = /Root window id: (0x[0-9a-f]+)/.exec(tree)[1];
    const parent = /Parent window id: (0x[0-9a-f]+)/.exec(tree)[1];
    if (parent === root) return Number(window);
    window = parent;
  }
}

// Watches every top-level window's moves and maps from now on (xev on the root).
// `placesOf(id)` ends the watch and tells every place the frame of the program's
// window `id` was seen at: where it was as it mapped, and each place it moved to while
// mapped. `stop()` ends a watch that is not read.
function startFrameWatch() {
  const xev = spawn('xev', ['-root', '-event', 'substructure'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let log = '';
  xev.stdout.on('data', (chunk) => { log += chunk; });
  const stop = () => xev.kill();
  async function placesOf(id) {
    // Whatever xev has yet to report of the last move.
    await sleep(200);
    stop();
    const frame = topLevelOf(id);
    const seen = [];
    let mapped = false;
    let place = null;
    for (const event of log.split('\n\n')) {
      const found = /^(\w+) event[\s\S]*?event 0x[0-9a-f]+, window (0x[0-9a-f]+)(?:, \((-?\d+),(-?\d+)\))?/.exec(event.trim());
      if (!found || Number(found[2]) !== frame) continue;
      const [, kind, , x, y] = found;
      if (kind === 'ConfigureNotify') place = { x: Number(x), y: Number(y) };
      if (kind === 'MapNotify') mapped = true;
      if (kind === 'UnmapNotify') mapped = false;
      if (mapped && (kind === 'ConfigureNotify' || kind === 'MapNotify')) seen.push(place);
    }
    return seen;
  }
  return { placesOf, stop };
}

// Drags the bar by its grip to `to` (screen pixels, far from every corner so that it
// does not snap) and answers where it comes to rest.
async function dragToolbar(program, to) {
  const { value: grip } = await program.script('toolbar', `
    const box = document.getElementById('drag-handle').getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`);
  const { scaleFactor } = (await program.invoke('toolbar', 'plugin:window|primary_monitor')).ok;
  const start = toolbarPlace();
  const from = [start.x + grip.x * scaleFactor, start.y + grip.y * scaleFactor];
  // Without a compositing manager the window takes the pointer only once its page's
  // first frame is on screen, as a person sees the bar only then; and the bar is
  // fitted first.
  const id = `0x${Number(xWindow('Vantrel')).toString(16)}`;
  await waitFor('the toolbar fitted to the bar', async () => (await program.script('toolbar', `
    const box = document.getElementById('toolbar').getBoundingClientRect();
    return box.width > 0 && window.innerWidth === Math.max(200, Math.ceil(box.width));`)).value, 30000);
  await waitFor('the toolbar under the pointer', () => {
    const under = /WINDOW=(\d+)/.exec(xdotool('mousemove', ...from.map(String), 'getmouselocation', '--shell'))[1];
    return execFileSync('xwininfo', ['-tree', '-id', under]).toString().includes(id);
  }, 30000);
  // A press in the first moments after the bar appears was no drag on a busy machine.
  await sleep(1000);
  xdotool('mousemove', ...from.map(String), 'mousedown', '1');
  for (let step = 1; step <= 10; step += 1) {
    xdotool('mousemove', String(Math.round(from[0] + ((to[0] - from[0]) * step) / 10)),
      String(Math.round(from[1] + ((to[1] - from[1]) * step) / 10)));
    await sleep(20);
  }
  xdotool('mouseup', '1');
  // Where the bar ends up once the page has followed the pointer and left it there.
  let last = start;
  let steady = 0;
  return waitFor('the toolbar dragged and at rest', async () => {
    await sleep(100);
    const place = toolbarPlace();
    steady = place.x === last.x && place.y === last.y ? steady + 1 : 0;
    last = place;
    return steady >= 5 && (place.x !== start.x || place.y !== start.y) ? place : null;
  });
}

test('the toolbar comes back where the user dragged it, capture after capture', async () => {
  const program = await startReal();
  try {
    await waitFor('the toolbar on screen', () => visible(program, 'toolbar'));
    const dragged = await dragToolbar(program, [700, 500]);
    assert.ok(dragged.x > 100 && dragged.y > 100, `dragged off every edge: ${JSON.stringify(dragged)}`);
    for (const capture of [1, 2]) {
      xdotool('key', 'ctrl+shift+f');
      await waitFor(`capture ${capture}`, () => captureRows(program).length >= capture ? true : null);
      await editorTold(program, `editor-${capture}`);
      await waitFor('the toolbar back', () => visible(program, 'toolbar'));
      await waitFor('the toolbar mapped', () => /IsViewable/.test(xwininfo(xWindow('Vantrel'))));
      assert.deepEqual(toolbarPlace(), dragged, `after capture ${capture}`);
      for (const label of (await windows(program)).filter((w) => w.startsWith('editor-'))) {
        await program.closeWindow(label);
      }
    }
  } finally {
    await program.stop();
  }
});

// The grip stays under the pointer however quickly the bar is dragged, at both scales:
// the bar ends where the pointer left it, less where the grip was taken. A quick hand
// after a first drag overshot by the whole way it went.
test('the toolbar follows the pointer that drags it', async () => {
  for (const scale of [1, 2]) {
    const program = await startReal({ GDK_SCALE: String(scale) });
    try {
      await waitFor('the toolbar on screen', () => visible(program, 'toolbar'));
      await waitFor('the toolbar mapped', () => /IsViewable/.test(xwininfo(xWindow('Vantrel'))));
      const { value: grip } = await program.script('toolbar', `
        const box = document.getElementById('drag-handle').getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`);
      // Far from every corner, so the bar does not snap; 40 moves without a pause
      // are a quick hand.
      const drags = [
        { to: [900, 560], steps: 12, pause: ['sleep', '0.01'] },
        { to: [500, 400], steps: 40, pause: [] },
      ];
      for (const { to, steps, pause } of drags) {
        const start = toolbarPlace();
        const from = [start.x + grip.x * scale, start.y + grip.y * scale];
        const moves = [];
        for (let step = 1; step <= steps; step += 1) {
          moves.push('mousemove', String(Math.round(from[0] + ((to[0] - from[0]) * step) / steps)),
            String(Math.round(from[1] + ((to[1] - from[1]) * step) / steps)), ...pause);
        }
        xdotool('mousemove', ...from.map(String), 'mousedown', '1', ...moves, 'sleep', '0.3', 'mouseup', '1');
        const place = await waitFor(`the toolbar at rest (scale ${scale})`, async () => {
          const before = toolbarPlace();
          await sleep(500);
          const now = toolbarPlace();
          return now.x === before.x && now.y === before.y && (now.x !== start.x || now.y !== start.y)
            ? now : null;
        });
        assert.deepEqual(place, { x: to[0] - grip.x * scale, y: to[1] - grip.y * scale },
          `scale ${scale}, ${steps} moves: the grip under the pointer`);
      }
    } finally {
      await program.stop();
    }
  }
});

// The toolbar's picture once the pointer has passed over every button and left: the
// same as before, with and without a compositing manager.
test('the toolbar keeps no trace of the buttons the pointer passed over', async () => {
  for (const compositor of [true, false]) {
    const name = compositor ? 'with a compositor' : 'without a compositor';
    await onDesktop(compositor, async () => {
      const program = await startReal();
      try {
        await waitFor('the toolbar on screen', () => visible(program, 'toolbar'));
        const { value: buttons } = await program.script('toolbar', `
          return [...document.querySelectorAll('.tb-btn')].filter((button) => button.offsetParent)
            .map((button) => {
              const box = button.getBoundingClientRect();
              return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
            });`);
        const place = toolbarPlace();
        const { width, height } = (await program.invoke('toolbar', 'plugin:window|outer_size', { label: 'toolbar' })).ok;
        const shoot = (file) => execFileSync('import', ['-window', 'root', '-crop',
          `${width}x${height}+${place.x}+${place.y}`, '+repage', `PNG24:${file}`]);
        const untouched = join(work, 'toolbar-untouched.png');
        const passed = join(work, 'toolbar-passed.png');
        // Away from the bar, which is drawn and holds still.
        xdotool('mousemove', '5', String(place.y + height + 200));
        await waitFor('the bar drawn and at rest', async () => {
          shoot(untouched);
          await sleep(300);
          shoot(passed);
          return differingFrom(passed, untouched) === 0 &&
            differingPixels(untouched, { ...place, width, height }) > width * height / 2;
        });
        for (const [x, y] of buttons) {
          xdotool('mousemove', String(place.x + x), String(place.y + y));
          await sleep(100);
        }
        xdotool('mousemove', '5', String(place.y + height + 200));
        const left = await waitFor(`the hover gone (${name})`, () => {
          shoot(passed);
          return differingFrom(passed, untouched) === 0 ? 0 : null;
        }, 5000).catch(() => differingFrom(passed, untouched));
        assert.equal(left, 0, `${name}: pixels left by the hover`);
      } finally {
        await program.stop();
      }
    });
  }
});

// The primary monitor as the X server has it, in physical pixels: the one marked
// primary, else the first.
function primaryMonitor() {
  const monitors = [...execFileSync('xrandr', ['--listmonitors']).toString()
    .matchAll(/^\s*\d+: \+?(\*?)\S+ (\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/gm)]
    .map(([, primary, width, height, x, y]) =>
      ({ primary, x: Number(x), y: Number(y), width: Number(width), height: Number(height) }));
  const { primary, ...monitor } = monitors.find((m) => m.primary) ?? monitors[0];
  return monitor;
}

// One row of the tables of desktops and of monitor layouts (capture-rows.mjs): what
// a user of that desktop, those monitors and that scale meets on the front door. The
// overlay covers the primary monitor; a drag made the moment it shows is taken; the
// capture is the dragged pixels of the screen as the overlay showed it, also when the
// screen beneath changed meanwhile; the toolbar comes back where the user dragged it,
// capture after capture.
const row = currentRow();
test(`${rowStoryPrefix}: a quick drag on the overlay is captured and the toolbar stays put`,
  { skip: row ? false : 'runs in a session of its own row (tests/e2e/capture-rows.mjs)' }, async () => {
    splitScreen(row);
    const monitor = primaryMonitor();
    const { x, y, width, height } = row.monitors.find((m) => m.primary) ??
      { x: 0, y: 0, ...pngSize(readFileSync(pattern)) };
    assert.deepEqual(monitor, { x, y, width, height }, `${row.name}: the X server has the layout's primary`);
    const program = await startReal({ GDK_SCALE: String(row.scale) });
    let frameWatch = null;
    try {
      await waitFor('the toolbar on screen', () => visible(program, 'toolbar'));
      await waitFor('the toolbar mapped', () => /IsViewable/.test(xwininfo(xWindow('Vantrel'))));
      await dragToolbar(program, [monitor.x + 700, monitor.y + 500]);
      // Monitor-relative physical pixels, one drag each way; even, so whole CSS pixels
      // at scale 2 too. The second comes once the screen beneath has changed.
      const drags = [
        { from: [300, 200], to: [700, 460], rect: { x: 300, y: 200, width: 400, height: 260 } },
        { from: [1200, 900], to: [1010, 616], rect: { x: 1010, y: 616, width: 190, height: 284 },
          changed: true },
      ];
      // Clear of the instruction at the top.
      const belowInstruction = { ...monitor, y: monitor.y + 160, height: monitor.height - 160 };
      for (const [index, { from, to, rect, changed }] of drags.entries()) {
        const place = toolbarPlace();
        const at = ([x, y]) => [String(monitor.x + x), String(monitor.y + y)];
        frameWatch = startFrameWatch();
        xdotool('key', 'ctrl+shift+s');
        const overlay = await waitFor('the overlay on screen', overlayViewable, 10000);
        assert.deepEqual(windowBox(overlay), monitor, `${row.name}: the overlay covers the primary monitor`);
        if (changed) {
          await waitFor(`the overlay showing the screen beneath it (${row.name})`, () =>
            screenDiffers(belowInstruction) === 0, 5000).catch(() => {});
          assert.equal(screenDiffers(belowInstruction), 0, `${row.name}: the overlay shows the screen beneath it`);
          paintNoise(join(work, 'changed.png'), 9);
          // Time for a compositing manager to show the new wallpaper, were it not covered.
          await sleep(500);
          assert.equal(screenDiffers(belowInstruction), 0,
            `${row.name}: the overlay still shows the screen as it was when it appeared`);
        }
        xdotool('mousemove', ...at(from), 'mousedown', '1', 'mousemove', ...at(to), 'mouseup', '1');
        const rows = await waitFor('the region record', () => {
          const found = captureRows(program);
          return found.length > index ? found : null;
        });
        const taken = rows.find((r) => r.width === rect.width && r.height === rect.height);
        assert.ok(taken, `${row.name}: a ${rect.width} x ${rect.height} record in ${JSON.stringify(rows)}`);
        const written = join(work, `row-${index}.png`);
        writeFileSync(written, captureFile(program, taken));
        assert.equal(differingPixels(written, { ...rect, x: monitor.x + rect.x, y: monitor.y + rect.y }), 0,
          `${row.name}: the capture is the dragged pixels of the screen the overlay showed`);
        await waitFor('the overlay gone and the toolbar back', async () =>
          !(await windows(program)).includes('overlay') && (await visible(program, 'toolbar')));
        await waitFor('the toolbar mapped', () => /IsViewable/.test(xwininfo(xWindow('Vantrel'))));
        await editorTold(program, `editor-${index + 1}`);
        const editorId = await waitFor('the editor on screen', () => {
          try {
            const id = xWindow(EDITOR_TITLE);
            return /IsViewable/.test(xwininfo(id)) ? id : null;
          } catch {
            return null;
          }
        });
        // The window manager may still be placing them.
        await sleep(300);
        // The editor opens where the user just captured, whichever monitor is at the origin.
        const editor = windowBox(editorId);
        const onMonitor = (px, py) => px >= monitor.x && px < monitor.x + monitor.width &&
          py >= monitor.y && py < monitor.y + monitor.height;
        assert.ok(onMonitor(editor.x, editor.y) && onMonitor(editor.x + editor.width - 1, editor.y + editor.height - 1),
          `${row.name}: the editor whole on the primary monitor ${JSON.stringify(monitor)}, not at ${JSON.stringify(editor)}`);
        assert.deepEqual(toolbarPlace(), place, `${row.name}: the toolbar back in its place after capture ${index + 1}`);
        // It is not seen elsewhere first. Only from the second return on: i3 maps a
        // window shown again a frame's width from where it was asked, which the first
        // return shows the program.
        const shownAt = await frameWatch.placesOf(xWindow('Vantrel'));
        if (index > 0) {
          assert.ok(shownAt.length > 0, `${row.name}: the toolbar's frame was seen mapping`);
          assert.deepEqual(shownAt.filter((p) => p.x !== place.x || p.y !== place.y), [],
            `${row.name}: the toolbar shown only in its place on its way back after capture ${index + 1}`);
        }
        for (const label of (await windows(program)).filter((w) => w.startsWith('editor-'))) {
          await program.closeWindow(label);
        }
      }
    } finally {
      frameWatch?.stop();
      await program.stop();
    }
  });
