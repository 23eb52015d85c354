// The capture road in the real program with its shipped pages: a hotkey, the overlay
// and the tray start captures; the library, the capture files and the editor window
// are what the user then finds.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  applicationNameTaken,
  paintNoise,
  sleep,
  startProgram,
  trayIcon,
  waitFor,
  xWindow,
  xwininfo,
} from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;
const xdotool = (...args) => execFileSync('xdotool', args).toString();
const work = mkdtempSync(join(tmpdir(), 'vantrel-capture-'));
const pattern = join(work, 'pattern.png');

// Noise on the root window: every pixel differs from its neighbours, so a capture
// shifted by one pixel, a dimmed one or one with a window in it shows.
before(() => {
  const { width, height } = paintNoise(pattern);
  const screen = join(work, 'screen.png');
  execFileSync('import', ['-window', 'root', `PNG24:${screen}`]);
  assert.equal(differingPixels(screen, { x: 0, y: 0, width, height }), 0, 'the pattern on screen');
});
after(() => {
  execFileSync('xsetroot', ['-def']);
  rmSync(work, { recursive: true, force: true });
});

// How many pixels of `file` differ from the pattern's `width`x`height` block at x, y.
function differingPixels(file, { x, y, width, height }) {
  const expected = join(work, 'expected.png');
  execFileSync('convert', [pattern, '-crop', `${width}x${height}+${x}+${y}`, '+repage',
    `PNG24:${expected}`]);
  const compared = spawnSync('compare', ['-metric', 'AE', '-alpha', 'off', file, expected,
    'null:']);
  const count = Number.parseFloat(compared.stderr.toString());
  assert.ok(Number.isFinite(count), compared.stderr.toString());
  return count;
}

function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

function captureRows(program) {
  const db = join(program.dataFolder, 'captures.db');
  if (!existsSync(db)) return [];
  // The program may be writing at that moment: wait for its lock as it waits for ours.
  const text = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', db,
    'SELECT id, filepath, width, height, annotations_json FROM captures']).toString();
  return text.trim() ? JSON.parse(text) : [];
}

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

// The editor window the capture opened: its address, its X title, and the picture its
// page shows, as the editor's bare export.
async function editorOf(program) {
  const label = await waitFor('the editor window', async () =>
    (await windows(program)).find((name) => name.startsWith('editor-')));
  const { value: address } = await program.script(label, 'return location.pathname + location.search;');
  const titled = xdotool('search', '--name', '^Vantrel — Annotate$').trim().split('\n');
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
async function startReal() {
  const program = await startProgram({ binary: real, ownData: true });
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
      // The editor would be in the next capture.
      const editor = `editor-${index + 1}`;
      assert.ok((await windows(program)).includes(editor));
      await program.invoke('toolbar', 'plugin:window|close', { label: editor });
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
    assert.deepEqual(await program.invoke('toolbar', 'get_pending_capture'), { ok: null });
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
