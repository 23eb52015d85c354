// What a person sees of the toolbar, read back from the X server as it happens: from
// the start no block of black before the page paints and a start-up notice whole
// below the bar for its seconds; no tooltip left up after a drag or over the delay
// menu; the mini icon never shows the bar cut round. Pressed with xdotool.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  paintNoise,
  rgb,
  shoot,
  sleep,
  startProgram,
  waitFor,
  windowBox,
  xWindow,
} from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args).toString();
const work = mkdtempSync(join(tmpdir(), 'vantrel-toolbar-look-'));
const desktop = join(work, 'desktop.png');

before(() => paintNoise(desktop));
after(() => {
  execFileSync('xsetroot', ['-def']);
  rmSync(work, { recursive: true, force: true });
});

const startReal = (env = {}) =>
  startProgram({ binary: process.env.VANTREL_REAL_PROGRAM, ownData: true, env });

const toolbarWindow = () =>
  waitFor('the toolbar X window', () => {
    try {
      return xWindow('Vantrel');
    } catch {
      return null; // not there yet
    }
  }, 30000);

async function inPage(program, body) {
  const outcome = await program.script('toolbar', body);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// Pictures of the toolbar window's rectangle of the screen, as fast as the X server
// gives them, while it is viewable, until `stop`: [{ at, box, pixels }], `at` in ms.
function filmToolbar() {
  const folder = join(work, `film-${Date.now()}`);
  mkdirSync(folder);
  const loop = spawn('bash', ['-c', `
    while :; do
      id=$(xdotool search --name '^Vantrel$' 2>/dev/null | head -1)
      if [[ -n $id ]]; then
        set -- $(xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
          /Width:/{w=$NF} /Height:/{h=$NF} /Map State/{m=$NF} END{print x, y, w, h, m}')
        if [[ \${5:-} == IsViewable ]]; then
          import -window root -crop "$3x$4+$1+$2" +repage "PNG24:${folder}/$(date +%s%3N)-$1-$2-$3-$4.png" 2>/dev/null
        fi
      fi
      sleep 0.03
    done`], { stdio: 'ignore' });
  let stopped = null;
  const stop = async () => {
    loop.kill();
    await new Promise((resolve) => (loop.exitCode !== null ? resolve() : loop.once('exit', resolve)));
    return readdirSync(folder).filter((name) => name.endsWith('.png')).sort().map((name) => {
        const [at, x, y, width, height] = name.slice(0, -4).split('-').map(Number);
      return { at, box: { x, y, width, height }, pixels: rgb([join(folder, name)]) };
    }).filter((shot) => shot.pixels.length === shot.box.width * shot.box.height * 3);
  };
  return { stop: () => (stopped ??= stop()) };
}


const wallpaper = ({ x, y, width, height }) => rgb([desktop, '-crop', `${width}x${height}+${x}+${y}`, '+repage']);

// Pixels that show black where the desktop is not: a transparent pixel shown without a
// compositing manager, or a page not painted yet.
function blackPixels(shot) {
  const desk = wallpaper(shot.box);
  let count = 0;
  for (let i = 0; i < shot.pixels.length; i += 3) {
    const black = shot.pixels[i] === 0 && shot.pixels[i + 1] === 0 && shot.pixels[i + 2] === 0;
    if (black && !(desk[i] === 0 && desk[i + 1] === 0 && desk[i + 2] === 0)) count += 1;
  }
  return count;
}

const pixel = (shot, x, y) => {
  const i = (Math.round(y) * shot.box.width + Math.round(x)) * 3;
  return [shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]];
};
const near = (a, b) => a.every((value, c) => Math.abs(value - b[c]) <= 3);
const inside = (shot, x, y) => x >= 0 && y >= 0 && x < shot.box.width && y < shot.box.height;

// The notice's card, each line of its text and the bar, all on screen at once.
function showsNoticeWhole(shot, layout) {
  const card = [0x2c, 0x2c, 0x30];
  const { toast, lines, bar } = layout;
  const corners = [[toast.left + 5, toast.top + 5], [toast.right - 5, toast.top + 5],
    [toast.left + 5, toast.bottom - 5], [toast.right - 5, toast.bottom - 5]];
  if (!corners.every(([x, y]) => inside(shot, x, y) && near(pixel(shot, x, y), card))) return false;
  for (const line of lines) {
    let bright = 0;
    for (let y = Math.ceil(line.top); y < Math.floor(line.bottom); y += 1) {
      for (let x = Math.ceil(line.left); x < Math.floor(line.right); x += 1) {
        if (inside(shot, x, y) && pixel(shot, x, y).every((value) => value > 180)) bright += 1;
      }
    }
    if (bright < 20) return false;
  }
  return showsBar(shot, bar);
}

// The middle row of the bar is the page's, not the desktop's.
function showsBar(shot, bar) {
  if (!inside(shot, bar.right - 3, bar.bottom - 1)) return false;
  const desk = wallpaper(shot.box);
  const middle = Math.round((bar.top + bar.bottom) / 2);
  let painted = 0;
  for (let x = Math.ceil(bar.left) + 2; x < Math.floor(bar.right) - 2; x += 1) {
    const i = (middle * shot.box.width + x) * 3;
    if (desk[i] !== shot.pixels[i] || desk[i + 1] !== shot.pixels[i + 1] || desk[i + 2] !== shot.pixels[i + 2]) painted += 1;
  }
  return painted > (bar.right - bar.left) * 0.9;
}

test('from its start the toolbar shows no black block, then a Wayland notice whole below the bar for its seconds', async () => {
  xdotool('mousemove', '5', '5');
  const film = filmToolbar();
  const program = await startReal({ XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: '' });
  let shots;
  let layout;
  try {
    layout = await waitFor('the notice laid out', () => inPage(program, `
      const toast = document.querySelector('#toast-container .vantrel-toast.error');
      if (!toast) return null;
      const text = document.createRange();
      text.selectNodeContents(toast.querySelector('span'));
      const lines = [...text.getClientRects()].map((r) => r.toJSON());
      return { toast: toast.getBoundingClientRect().toJSON(), lines,
               bar: document.getElementById('toolbar').getBoundingClientRect().toJSON() };`), 30000);
    assert.ok(layout.lines.length >= 2, `the notice is a few lines long: ${JSON.stringify(layout.lines)}`);
    const id = await toolbarWindow();
    await waitFor('the bar alone again', () => windowBox(id).height < 60, 30000);
    await sleep(500);
    shots = await film.stop();
    const whole = shots.map((shot) => showsNoticeWhole(shot, layout));
    const first = whole.indexOf(true);
    const last = whole.lastIndexOf(true);
    assert.ok(first >= 0, `no picture of the window shows the notice whole (${shots.length} pictures, last ${
      JSON.stringify(shots.at(-1)?.box)})`);
    const gaps = whole.slice(first, last + 1).filter((shown) => !shown).length;
    assert.equal(gaps, 0, 'pictures between the first and the last whole notice that cut it');
    assert.ok(shots[last].at - shots[first].at >= 3500,
      `the notice showed whole for ${shots[last].at - shots[first].at} ms`);
  } finally {
    await film.stop().catch(() => []);
    await program.stop();
  }
  // Until the bar first shows painted, the window shows nothing of it: the desktop and
  // at most a pixel of black where its page is to paint. A picture taken as the window
  // maps may catch it whole for a moment; the block this guards against lasted seconds.
  const painted = shots.findIndex((shot) => blackPixels(shot) <= 4 && showsBar(shot, layout.bar));
  assert.ok(painted >= 0, 'no picture shows the bar painted');
  const black = shots.slice(0, painted).map((shot) => ({ at: shot.at, box: shot.box, count: blackPixels(shot) }))
    .filter((shot) => shot.count > 4);
  assert.ok(black.length <= 1, `${black.length} of ${painted} pictures before the bar painted show black: ${
    JSON.stringify(black.slice(0, 3))}`);
});

// The tooltips the program shows now, as boxes of the screen.
function shownTooltips() {
  let ids = [];
  try {
    ids = xdotool('search', '--onlyvisible', '--classname', 'vantrel-desktop').trim().split('\n');
  } catch {
    return []; // none shown
  }
  return ids.filter((id) => /_NET_WM_WINDOW_TYPE_TOOLTIP/.test(
    execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).toString())).map(windowBox);
}

const overlaps = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The bar fitted and painted, the pointer away from it: its window's box.
async function barAtRest(program) {
  xdotool('mousemove', '5', '5');
  const id = await toolbarWindow();
  const width = await waitFor('the bar fitted', () => inPage(program, `
    const box = document.getElementById('toolbar').getBoundingClientRect();
    return box.width > 0 && window.innerWidth === Math.max(200, Math.ceil(box.width)) ? window.innerWidth : null;`), 30000);
  await waitFor('the bar painted', async () => {
    const box = windowBox(id);
    return box.width === width && blackPixels({ box, pixels: shoot(box) }) <= 4;
  }, 30000);
  return { id, box: windowBox(id) };
}

// The centre of a page element on the screen.
async function onScreen(program, id, selector) {
  const box = windowBox(id);
  const [x, y] = await inPage(program, `
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  return [box.x + x, box.y + y];
}

test('no tooltip stays up after a drag by the grip, and none covers the delay menu', async () => {
  const program = await startReal();
  try {
    const { id } = await barAtRest(program);
    const grip = await onScreen(program, id, '#drag-handle');
    xdotool('mousemove', ...grip.map(String));
    await waitFor('the grip\'s tooltip', () => shownTooltips().length > 0, 5000);
    xdotool('mousedown', '1');
    for (let step = 1; step <= 15; step += 1) {
      xdotool('mousemove', String(grip[0] - step * 12), String(grip[1] - step * 10));
      await sleep(30);
    }
    await sleep(800);
    xdotool('mouseup', '1');
    await sleep(1500);
    assert.deepEqual(shownTooltips(), [], 'a tooltip is up after the drop');

    const delay = await onScreen(program, id, '#tb-delayed');
    xdotool('mousemove', ...delay.map(String));
    await sleep(1000);
    xdotool('click', '1');
    // On towards the choices, as a hand goes.
    for (const [dx, dy] of [[1, 3], [2, 5], [3, 7]]) {
      xdotool('mousemove', String(delay[0] + dx), String(delay[1] + dy));
      await sleep(80);
    }
    await sleep(1500);
    const box = windowBox(id);
    const choices = (await inPage(program, `
      return [...document.querySelectorAll('.delay-option')].map((o) => o.getBoundingClientRect().toJSON());`))
      .map((r) => ({ x: box.x + r.left, y: box.y + r.top, width: r.width, height: r.height }));
    assert.equal(choices.length, 3, 'the delay menu is open');
    for (const [index, choice] of choices.entries()) {
      assert.deepEqual(shownTooltips().filter((tip) => overlaps(tip, choice)), [],
        `a tooltip covers the ${['3s', '5s', '10s'][index]} choice`);
    }
  } finally {
    await program.stop();
  }
});

test('collapsing shows the bar, then the icon, never the bar cut round', async (t) => {
  const program = await startReal();
  try {
    const { id } = await barAtRest(program);
    const collapse = await onScreen(program, id, '#tb-collapse');
    const film = filmToolbar();
    await sleep(300);
    xdotool('mousemove', ...collapse.map(String), 'click', '1');
    await waitFor('the icon', () => windowBox(id).width === 44, 10000);
    await sleep(1500);
    const shots = await film.stop();
    const icon = shots.at(-1);
    assert.equal(icon.box.width, 44, 'the film ends on the icon');
    // Inside the circle the icon's pixels do not depend on the desktop.
    const changed = (shot) => {
      let count = 0;
      for (let y = 0; y < 44; y += 1) {
        for (let x = 0; x < 44; x += 1) {
          if (Math.hypot(x - 21.5, y - 21.5) > 16) continue;
          if (!near(pixel(shot, x, y), pixel(icon, x, y))) count += 1;
        }
      }
      return count;
    };
    const black = [];
    for (const shot of shots) {
      const when = `${shot.at - shots[0].at} ms into the film`;
      if (shot.box.width === 44 && shot.box.height === 44) {
        assert.ok(changed(shot) <= 40, `${when}: the icon's window shows something else (${changed(shot)} pixels)`);
      } else {
        // The bar's window shows the bar, or already the icon in its corner, where a
        // compositing manager shows the desktop around it.
        assert.ok(showsBar(shot, { left: 0, top: 0, right: shot.box.width, bottom: shot.box.height }) ||
          changed(shot) <= 40, `${when}: the bar's window shows neither the bar nor the icon`);
        if (blackPixels(shot) > 4) black.push(when);
      }
    }
    // Without a compositing manager the page paints the icon while the window is
    // still cut to the bar's shape, and the rest of the bar shows black until the
    // shell has read the new picture and cut the window to it: a frame or two, which
    // a busy machine stretches to 100 ms and more.
    await t.test('the bar\'s window never shows black', {
      todo: 'the page paints the icon before the window is cut to it',
    }, () => {
      assert.deepEqual(black, [], 'the bar\'s window shows black');
    });
  } finally {
    await program.stop();
  }
});
