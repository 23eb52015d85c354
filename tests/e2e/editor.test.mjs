// The editor in the real program: a hotkey capture opens it on the capture, the user
// draws an arrow and types a text with the real mouse and keyboard, saves, exports
// through the real save dialog and copies to the clipboard.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { GRAPHIC_CONTRAST, inkOf, legibilityOf, TEXT_CONTRAST } from '../fixtures/legibility.mjs';
import { libraryRows, paintNoise, paintRoot, sleep, startProgram, waitFor, xWindow, xwininfo } from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args).toString();
const work = mkdtempSync(join(tmpdir(), 'vantrel-editor-'));

before(() => paintNoise(join(work, 'pattern.png')));
after(() => {
  execFileSync('xsetroot', ['-def']);
  rmSync(work, { recursive: true, force: true });
});

const captureRows = (program) => libraryRows(program, 'SELECT id, width, height, annotations_json FROM captures');

function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// The colour of one pixel of a PNG file, as [r, g, b].
function pixel(file, x, y) {
  const text = execFileSync('convert', [file, '-crop', `1x1+${x}+${y}`, '+repage', '-depth', '8',
    'txt:-']).toString();
  const [, r, g, b] = /\((\d+),(\d+),(\d+)/.exec(text.split('\n')[1]);
  return [Number(r), Number(g), Number(b)];
}

const differingPixels = (a, b) => {
  const compared = spawnSync('compare', ['-metric', 'AE', '-alpha', 'off', a, b, 'null:']);
  return Number.parseFloat(compared.stderr.toString());
};

async function inPage(program, label, body) {
  const outcome = await program.script(label, body);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// Where an action-bar button is at the moment it is pressed.
const buttonCentre = (program, label, id) => inPage(program, label, `
  const box = document.getElementById('${id}').getBoundingClientRect();
  return [box.x + box.width / 2, box.y + box.height / 2];`);

// A full-screen capture by its hotkey, and the editor it opens, with the toolbar
// out of its way (the editor opens centred below it).
async function openEditorOnFullScreen(program) {
  await waitFor('the toolbar page', async () =>
    (await program.script('toolbar', 'return document.readyState === "complete";')).value);
  await sleep(300);
  xdotool('key', 'ctrl+shift+f');
  const [row] = await waitFor('the capture record', () => {
    const rows = captureRows(program);
    return rows.length > 0 ? rows : null;
  });
  const label = await waitFor('the editor window', async () =>
    (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.find((name) => name.startsWith('editor-')));
  await waitFor('the toolbar back', async () =>
    (await program.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' })).ok);
  await program.invoke('toolbar', 'plugin:window|hide', { label: 'toolbar' });
  return { row, label };
}

// One export through the save dialog: Return takes the proposed name where the
// dialog starts, unless a path is typed over it first.
async function exportThroughDialog(program, label, typed) {
  const editor = xWindow('Vantrel — Annotate');
  xdotool('windowactivate', '--sync', editor);
  await sleep(200);
  const [, left] = /Absolute upper-left X:\s+(-?\d+)/.exec(xwininfo(editor));
  const [, top] = /Absolute upper-left Y:\s+(-?\d+)/.exec(xwininfo(editor));
  const [x, y] = await buttonCentre(program, label, 'btn-save');
  xdotool('mousemove', String(Math.round(Number(left) + x)), String(Math.round(Number(top) + y)), 'click', '1');
  const dialog = await waitFor('the save dialog', () => {
    try {
      return xWindow('Save File');
    } catch {
      return null;
    }
  });
  await sleep(500);
  xdotool('windowactivate', '--sync', dialog);
  if (typed) {
    xdotool('key', 'ctrl+a');
    xdotool('type', '--delay', '10', typed);
  }
  xdotool('key', 'Return');
  await waitFor('the save dialog to close', () => {
    try {
      xWindow('Save File');
      return false;
    } catch {
      return true;
    }
  });
}

// The exports that took the proposed name, in a folder.
const proposedIn = (folder) => readdirSync(folder).filter((name) => /^vantrel-capture-\d+\.png$/.test(name));

test('a capture annotated with the mouse and keyboard is saved, exported and copied as drawn', async () => {
  const program = await startProgram({ binary: process.env.VANTREL_REAL_PROGRAM, ownData: true });
  try {
    const { row, label } = await openEditorOnFullScreen(program);

    // The editor shows the capture: its canvas holds the noise of the screen.
    const layout = await waitFor('the editor showing the capture', async () => inPage(program, label, `
      const canvas = document.querySelector('#editor-root canvas');
      if (!canvas || !window.__vantrelExportRaw) return null;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, 40).data;
      const colours = new Set();
      for (let i = 0; i < data.length; i += 4 * 97) colours.add(data[i] * 65536 + data[i + 1] * 256 + data[i + 2]);
      const stage = document.querySelector('#editor-root > div').getBoundingClientRect();
      const tool = (title) => {
        const box = document.querySelector('.annotation-toolbar button[title="' + title + '"]').getBoundingClientRect();
        return [box.x + box.width / 2, box.y + box.height / 2];
      };
      return { colours: colours.size, stage: [stage.x, stage.y, stage.width], arrow: tool('Arrow'),
               text: tool('Text') };`));
    assert.ok(layout.colours > 50, `the canvas is not blank: ${layout.colours} colours`);
    const scale = layout.stage[2] / row.width;

    const id = xWindow('Vantrel — Annotate');
    const [, left] = /Absolute upper-left X:\s+(-?\d+)/.exec(xwininfo(id));
    const [, top] = /Absolute upper-left Y:\s+(-?\d+)/.exec(xwininfo(id));
    const screen = ([x, y]) => [String(Math.round(Number(left) + x)), String(Math.round(Number(top) + y))];
    const onStage = ([x, y]) => screen([layout.stage[0] + x, layout.stage[1] + y]);
    xdotool('windowactivate', '--sync', id);
    await sleep(200);

    const from = [100, 150];
    const to = [400, 150];
    xdotool('mousemove', ...screen(layout.arrow), 'click', '1');
    await sleep(100);
    xdotool('mousemove', ...onStage(from), 'mousedown', '1', 'mousemove', ...onStage([250, 150]),
      'mousemove', ...onStage(to), 'mouseup', '1');
    await sleep(200);
    xdotool('mousemove', ...screen(layout.text), 'click', '1');
    await sleep(100);
    xdotool('mousemove', ...onStage([120, 300]), 'click', '1');
    await sleep(300);
    xdotool('mousemove', ...onStage([124, 303]), 'click', '--repeat', '2', '--delay', '80', '1');
    await waitFor('the text box', async () => inPage(program, label, 'return !!document.querySelector("textarea");'));
    xdotool('type', '--delay', '30', 'Hello');
    xdotool('key', 'Return');
    await sleep(200);

    xdotool('key', 'ctrl+s');
    const saved = await waitFor('the saved annotations', () => {
      const found = captureRows(program).find((r) => r.id === row.id);
      return found?.annotations_json ? JSON.parse(found.annotations_json) : null;
    });
    assert.deepEqual(saved.map((item) => item.type), ['arrow', 'text']);
    const [arrow, text] = saved.map((item) => item.props);
    const near = (value, expected) => Math.abs(value - expected) <= 1.5 / scale;
    assert.ok(near(arrow.x, from[0] / scale) && near(arrow.y, from[1] / scale), JSON.stringify(arrow));
    assert.ok(near(arrow.points[2], (to[0] - from[0]) / scale) && near(arrow.points[3], 0), JSON.stringify(arrow));
    assert.equal(arrow.strokeWidth, 2);
    assert.ok(near(text.x, 120 / scale) && near(text.y, 300 / scale), JSON.stringify(text));
    assert.equal(text.text, 'Hello');

    // Export through the save dialog, to a path typed over the proposed name.
    const exported = join(work, 'exported.png');
    await exportThroughDialog(program, label, exported);
    await waitFor('the exported file', () => existsSync(exported) && readFileSync(exported).length > 1000);
    await sleep(300);
    assert.deepEqual(pngSize(readFileSync(exported)), { width: row.width, height: row.height });
    const middle = [Math.round((from[0] + to[0]) / 2 / scale), Math.round(from[1] / scale)];
    const [r, g, b] = pixel(exported, ...middle);
    assert.ok(r > 200 && g < 60 && b < 60, `red on the arrow at ${middle}: ${[r, g, b]}`);

    xdotool('windowactivate', '--sync', id);
    await sleep(300);
    xdotool('mousemove', ...screen(await buttonCentre(program, label, 'btn-copy')), 'click', '1');
    const copied = join(work, 'copied.png');
    await waitFor('the picture on the clipboard', () => {
      const taken = spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'],
        { maxBuffer: 1 << 28 });
      if (taken.status !== 0 || taken.stdout.length < 1000) return false;
      writeFileSync(copied, taken.stdout);
      return true;
    });
    assert.deepEqual(pngSize(readFileSync(copied)), { width: row.width, height: row.height });
    assert.equal(differingPixels(copied, exported), 0, 'the clipboard holds the exported picture');
  } finally {
    await program.stop();
  }
});

// A region enlarged to fill the editor lies whole between its tool bar and its action
// bar, as a screenshot of the window shows it, and a rectangle dragged on it lands
// under the pointer. The region's corners are marked on the wallpaper.
test('a 700 x 500 region opens whole between the editor\'s bars and is drawn on under the pointer', async () => {
  const region = { x: 300, y: 200, width: 700, height: 500 };
  const mark = 24;
  const corners = [
    ['red', [255, 0, 0], region.x, region.y],
    ['lime', [0, 255, 0], region.x + region.width - mark, region.y],
    ['blue', [0, 0, 255], region.x, region.y + region.height - mark],
    ['yellow', [255, 255, 0], region.x + region.width - mark, region.y + region.height - mark],
  ];
  paintRoot(join(work, 'corners.png'), ['xc:gray50', ...corners.flatMap(([name, , x, y]) =>
    ['-fill', name, '-draw', `rectangle ${x},${y} ${x + mark - 1},${y + mark - 1}`])]);
  const program = await startProgram({ binary: process.env.VANTREL_REAL_PROGRAM, ownData: true });
  try {
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    await sleep(300);
    xdotool('key', 'ctrl+shift+s');
    await waitFor('the overlay', async () =>
      (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.includes('overlay'));
    await sleep(800);
    xdotool('mousemove', String(region.x), String(region.y), 'mousedown', '1',
      'mousemove', String(region.x + 300), String(region.y + 200),
      'mousemove', String(region.x + region.width), String(region.y + region.height), 'mouseup', '1');
    const [row] = await waitFor('the region recorded', () => {
      const rows = captureRows(program);
      return rows.length > 0 ? rows : null;
    }, 15000);
    assert.deepEqual([row.width, row.height], [region.width, region.height]);
    const label = await waitFor('the editor window', async () =>
      (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.find((name) => name.startsWith('editor-')));
    await waitFor('the toolbar back', async () =>
      (await program.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' })).ok);
    await program.invoke('toolbar', 'plugin:window|hide', { label: 'toolbar' });
    const layout = await waitFor('the editor showing the capture', async () => inPage(program, label, `
      if (!document.querySelector('#editor-root canvas') || !window.__vantrelExportRaw) return null;
      const box = (element) => element.getBoundingClientRect().toJSON();
      const rectangle = document.querySelector('.annotation-toolbar button[title="Rectangle"]').getBoundingClientRect();
      return { stage: box(document.querySelector('#editor-root > div')),
               toolbar: box(document.getElementById('toolbar-container')),
               actions: box(document.getElementById('action-bar')),
               rectangle: [rectangle.x + rectangle.width / 2, rectangle.y + rectangle.height / 2] };`), 15000);
    const { stage } = layout;
    assert.ok(stage.top >= layout.toolbar.bottom && stage.bottom <= layout.actions.top,
      `the capture ${JSON.stringify(stage)} lies between the bars ${layout.toolbar.bottom} and ${layout.actions.top}`);

    const id = xWindow('Vantrel — Annotate');
    xdotool('windowactivate', '--sync', id);
    await sleep(300);
    const shot = join(work, 'editor.png');
    const inset = 4;
    const far = (a, b) => a.some((value, i) => Math.abs(value - b[i]) > 40);
    // What the window shows at the capture's four corners, once it has drawn them.
    const cornersShown = () => {
      execFileSync('import', ['-window', id, shot]);
      const seen = [[stage.left + inset, stage.top + inset], [stage.right - inset, stage.top + inset],
        [stage.left + inset, stage.bottom - inset], [stage.right - inset, stage.bottom - inset]]
        .map(([x, y]) => pixel(shot, Math.round(x), Math.round(y)));
      return corners.every(([, colour], index) => !far(seen[index], colour)) ? true : seen;
    };
    let seen = null;
    await waitFor('the four corners of the capture on screen', () => (seen = cornersShown()) === true, 5000)
      .catch(() => {});
    assert.equal(seen, true, `the capture's red, lime, blue and yellow corners on screen, not ${JSON.stringify(seen)}`);

    const [, left] = /Absolute upper-left X:\s+(-?\d+)/.exec(xwininfo(id));
    const [, top] = /Absolute upper-left Y:\s+(-?\d+)/.exec(xwininfo(id));
    const screen = ([x, y]) => [String(Math.round(Number(left) + x)), String(Math.round(Number(top) + y))];
    const press = [stage.left + stage.width / 4, stage.top + stage.height / 4];
    const release = [stage.left + (stage.width * 3) / 4, stage.top + (stage.height * 3) / 4];
    xdotool('mousemove', ...screen(layout.rectangle), 'click', '1');
    await sleep(100);
    xdotool('mousemove', ...screen(press), 'mousedown', '1', 'mousemove', ...screen([stage.left + stage.width / 2, stage.top + stage.height / 2]),
      'mousemove', ...screen(release), 'mouseup', '1');
    await sleep(200);
    xdotool('key', 'ctrl+s');
    const [drawn] = await waitFor('the saved rectangle', () => {
      const found = captureRows(program).find((r) => r.id === row.id);
      return found?.annotations_json ? JSON.parse(found.annotations_json) : null;
    });
    const scale = stage.width / region.width;
    const onScreen = [stage.left + drawn.props.x * scale, stage.top + drawn.props.y * scale,
      stage.left + (drawn.props.x + drawn.props.width) * scale, stage.top + (drawn.props.y + drawn.props.height) * scale];
    [...press, ...release].forEach((wanted, i) => assert.ok(Math.abs(onScreen[i] - Math.round(wanted)) <= 1.5,
      `the rectangle ${JSON.stringify(onScreen)} under the drag from ${press} to ${release}`));
    execFileSync('import', ['-window', id, shot]);
    const [r, g, b] = pixel(shot, Math.round(press[0]), Math.round((press[1] + release[1]) / 2));
    assert.ok(r > 200 && g < 80 && b < 80, `the rectangle's left side red on screen under the drag: ${[r, g, b]}`);
  } finally {
    await program.stop();
  }
});

test('Export starts in the pictures folder with the proposed name, then where the last export went', async () => {
  const pictures = join(work, 'Pictures');
  const elsewhere = join(work, 'elsewhere');
  mkdirSync(pictures);
  mkdirSync(elsewhere);
  const started = Date.now();
  const program = await startProgram({
    binary: process.env.VANTREL_REAL_PROGRAM,
    ownData: true,
    beforeStart: ({ configHome }) => writeFileSync(join(configHome, 'user-dirs.dirs'), `XDG_PICTURES_DIR="${pictures}"\n`),
  });
  try {
    const { label } = await openEditorOnFullScreen(program);
    await waitFor('the editor showing the capture', async () => inPage(program, label, 'return !!window.__vantrelExportRaw?.();'));
    await exportThroughDialog(program, label, null);
    const [first] = await waitFor('the export in the pictures folder', () => proposedIn(pictures).length === 1 && proposedIn(pictures));
    const stamp = Number(/\d+/.exec(first)[0]);
    assert.ok(stamp >= started && stamp <= Date.now(), first);

    const chosen = join(elsewhere, 'chosen.png');
    await exportThroughDialog(program, label, chosen);
    await waitFor('the export to the typed path', () => existsSync(chosen));
    await exportThroughDialog(program, label, null);
    await waitFor('the next export where the last went', () => proposedIn(elsewhere).length === 1);
    assert.equal(proposedIn(pictures).length, 1, 'nothing more in the pictures folder');
  } finally {
    await program.stop();
  }
});

test('Export starts at home when the pictures folder is not set up', async () => {
  const home = join(work, 'home');
  mkdirSync(home);
  const program = await startProgram({
    binary: process.env.VANTREL_REAL_PROGRAM,
    ownData: true,
    env: { HOME: home },
    beforeStart: ({ configHome }) => writeFileSync(join(configHome, 'user-dirs.dirs'), 'XDG_PICTURES_DIR="$HOME/Pictures"\n'),
  });
  try {
    const { label } = await openEditorOnFullScreen(program);
    await waitFor('the editor showing the capture', async () => inPage(program, label, 'return !!window.__vantrelExportRaw?.();'));
    await exportThroughDialog(program, label, null);
    await waitFor('the export at home', () => proposedIn(home).length === 1);
  } finally {
    await program.stop();
  }
});

// The pixels of a rectangle of the screen, as [r, g, b] each.
function screenPixels(file, [x, y, width, height]) {
  const raw = execFileSync('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-'],
    { maxBuffer: 1 << 26 });
  const pixels = [];
  for (let i = 0; i + 2 < raw.length; i += 3) pixels.push([raw[i], raw[i + 1], raw[i + 2]]);
  return pixels;
}

test('every control of the editor tool bar is legible on the theme, drawn by the platform web view', async () => {
  const program = await startProgram({ binary: process.env.VANTREL_REAL_PROGRAM, ownData: true });
  try {
    const { label } = await openEditorOnFullScreen(program);
    const controls = await waitFor('the tool bar', async () => inPage(program, label, `
      const all = [...document.querySelectorAll('.annotation-toolbar > button:not(.disabled), .annotation-toolbar > input, .annotation-toolbar > select')];
      const bar = document.querySelector('.annotation-toolbar');
      // A swatch is its own colour throughout: it has to stand out from the bar.
      return all.length === 0 ? null : all.map((element) => {
        const box = (element.type === 'color' ? bar : element).getBoundingClientRect();
        return { title: element.title || element.className, text: element.tagName === 'SELECT',
                 ink: (${inkOf})(element), box: [box.x, box.y, box.width, box.height].map(Math.round) };
      });`));
    const id = xWindow('Vantrel — Annotate');
    const [, left] = /Absolute upper-left X:\s+(-?\d+)/.exec(xwininfo(id));
    const [, top] = /Absolute upper-left Y:\s+(-?\d+)/.exec(xwininfo(id));
    const onScreen = ([x, y, width, height]) => [Number(left) + x, Number(top) + y, width, height];
    const screen = join(work, 'toolbar-screen.png');
    // The web view paints a moment after its page is ready: the active Select tool shows when it has.
    const accent = [59, 130, 246];
    await waitFor('the tool bar on the screen', () => {
      execFileSync('import', ['-window', 'root', `PNG24:${screen}`]);
      return screenPixels(screen, onScreen(controls[0].box)).some((pixel) => pixel.every((v, i) => Math.abs(v - accent[i]) <= 2));
    });
    assert.ok(controls.length >= 6, JSON.stringify(controls));
    for (const { title, text, ink, box } of controls) {
      const seen = legibilityOf(screenPixels(screen, onScreen(box)), ink);
      assert.ok(seen.ratio >= (text ? TEXT_CONTRAST : GRAPHIC_CONTRAST), `${title}: ${JSON.stringify(seen)}`);
    }
  } finally {
    await program.stop();
  }
});

test('a hotkey capture that a broken library cannot record opens with its picture and says why', async () => {
  const program = await startProgram({
    binary: process.env.VANTREL_REAL_PROGRAM,
    ownData: true,
    beforeStart: ({ dataHome }) => {
      mkdirSync(join(dataHome, 'vantreldesktop'), { recursive: true });
      writeFileSync(join(dataHome, 'vantreldesktop', 'captures.db'), 'no database at all\n'.repeat(100));
    },
  });
  try {
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    await sleep(300);
    xdotool('key', 'ctrl+shift+f');
    const label = await waitFor('the editor window', async () =>
      (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.find((name) => name.startsWith('editor-')));
    const shown = await waitFor('the picture and the toast', async () => {
      const { value } = await program.script(label, `
        const toast = [...document.querySelectorAll('.vantrel-toast.error')].map((t) => t.textContent);
        const picture = typeof window.__vantrelExportRaw === 'function' ? window.__vantrelExportRaw() : null;
        return toast.length > 0 && picture ? { toast, picture: picture.slice(0, 22) } : null;`);
      return value;
    });
    assert.deepEqual(shown.toast,
      ['Capture not saved to the library: Failed to create table: file is not a database. Save to try again.']);
    assert.equal(shown.picture, 'data:image/png;base64,');
  } finally {
    await program.stop();
  }
});
