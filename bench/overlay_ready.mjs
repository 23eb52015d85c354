// Ctrl+Shift+S in the real program to the selection overlay viewable and taking input,
// against a bare WebKitGTK window of ours (bench/bare_webview --on-request) from its
// creation to its first frame on screen, taking turns in the same run (bench/turns.mjs):
// one that starts its own web process, and one whose page runs in a web process
// already there, as the overlay's runs in the toolbar's. An Escape is sent within a
// millisecond of the overlay becoming viewable; the overlay taking it (and closing) is
// what "taking input" means. tests/support/window_watch presses the keys and sees the
// windows appear, for both sides alike.
// Then, on the desktop as it is and under each compositing manager installed (xcompmgr,
// picom with its xrender and its glx backend): a drag pressed the moment the overlay is
// viewable to the first dimmed frame on screen, read back from the screen, the press of
// Ctrl+Shift+S to the overlay viewable there (the screen is taken before it maps on every
// desktop), and the X server's share of a core while the overlay then sits idle.
// Run inside tools/with-display [--screen WxH], GDK_SCALE in the environment; with
// --layout, the screen (of the layout's size) is first split into the monitors of that
// layout of tests/e2e/capture-rows.mjs, and the overlay opens on its primary:
//   node bench/overlay_ready.mjs <build> [--layout NAME] [--short]
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { layouts, splitScreen } from '../tests/e2e/capture-rows.mjs';
import { paintNoise, sleep, startProgram, startWindowWatch, waitFor } from '../tests/e2e/harness.mjs';
import { startBareWindow } from './bare_window.mjs';
import { median, takeTurns } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const layoutName = process.argv.includes('--layout') ? process.argv[process.argv.indexOf('--layout') + 1] : null;
if (layoutName) {
  if (!layouts[layoutName]) throw new Error(`no layout called ${layoutName}: ${Object.keys(layouts).join(', ')}`);
  splitScreen(layouts[layoutName]);
}
const runs = short ? 3 : 9;
const TARGET_RATIO = 1.1;

const milliseconds = (reply, word) => {
  const match = new RegExp(`^${word} ([\\d.]+)$`).exec(reply);
  if (!match) throw new Error(`window_watch: ${reply}`);
  return Number(match[1]);
};

// The program: each call presses Ctrl+Shift+S, sends an Escape as the overlay shows
// and notes when it closed.
async function startOverlay(watch) {
  const run = await startProgram({ binary: join(build, 'src', 'vantrel-desktop'), ownData: true });
  const closed = [];
  try {
    await waitFor('the toolbar page', async () =>
      (await run.script('toolbar', 'return document.readyState === "complete";')).value);
    await sleep(300);
    const monitor = (await run.invoke('toolbar', 'plugin:window|primary_monitor')).ok;
    const show = async () => {
      const visible = async () =>
        (await run.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' })).ok;
      await waitFor('the toolbar back', visible);
      await sleep(300);
      await watch.order('press ctrl+shift+s');
      const viewable = milliseconds(await watch.order('await overlay Escape'), 'viewable');
      const gone = await watch.order('gone overlay');
      closed.push(/^gone /.test(gone) ? milliseconds(gone, 'gone') : null);
      if (!/^gone /.test(gone)) {
        await run.invoke('toolbar', 'plugin:window|close', { label: 'overlay' });
      }
      return viewable;
    };
    return { monitor, show, closed, stop: () => run.stop() };
  } catch (error) {
    await run.stop();
    throw error;
  }
}

const COMPOSITORS = [
  { name: 'no compositing manager', command: null },
  { name: 'xcompmgr', command: ['xcompmgr'] },
  { name: 'picom, xrender backend', command: ['picom', '--backend', 'xrender'] },
  { name: 'picom, glx backend', command: ['picom', '--backend', 'glx'] },
];
const installed = (command) => {
  try {
    execFileSync('which', [command], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

// The X server of this display session: tools/with-display starts it beside this script.
function serverCpuTicks() {
  try {
    const pid = execFileSync('pgrep', ['-P', String(process.ppid), 'Xvfb']).toString().trim().split('\n')[0];
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

async function onCompositor(watch, command, body) {
  const manager = command ? spawn(command[0], command.slice(1), { stdio: 'ignore' }) : null;
  try {
    if (manager) await waitFor('the compositing manager', async () => (await watch.order('composited')) === 'composited yes');
    return await body();
  } finally {
    manager?.kill();
    if (manager) await waitFor('the compositing manager gone', async () => (await watch.order('composited')) === 'composited no');
  }
}

// The drag starts at (600, 400) physical pixels of the primary monitor; the screen is
// checked just above and left of it, where the overlay dims.
async function dimRuns(watch) {
  const run = await startProgram({ binary: join(build, 'src', 'vantrel-desktop'), ownData: true });
  const pressToDimmed = [];
  const pressToViewable = [];
  let idleServer = null;
  try {
    await waitFor('the toolbar page', async () =>
      (await run.script('toolbar', 'return document.readyState === "complete";')).value);
    const { position } = (await run.invoke('toolbar', 'plugin:window|primary_monitor')).ok;
    const overlayShown = async () => {
      await waitFor('the toolbar back', async () =>
        (await run.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' })).ok);
      await sleep(300);
      await watch.order('press ctrl+shift+s');
      return milliseconds(await watch.order('await overlay -'), 'viewable');
    };
    const cancel = async () => {
      await watch.order('press Escape');
      await watch.order('release');
      await watch.order('gone overlay');
    };
    for (let i = 0; i < runs; i++) {
      pressToViewable.push(await overlayShown());
      pressToDimmed.push(milliseconds(await watch.order(`drag ${position.x + 600} ${position.y + 400} 300 200`), 'dimmed'));
      await cancel();
    }
    await overlayShown();
    await sleep(1000);
    const before = serverCpuTicks();
    const started = Date.now();
    await sleep(3000);
    const after = serverCpuTicks();
    // Ticks of 10 ms (USER_HZ 100), as a percentage of the time passed.
    if (before !== null && after !== null) idleServer = ((after - before) * 10 * 100) / (Date.now() - started);
    await cancel();
  } finally {
    await run.stop();
  }
  return { dimmed: median(pressToDimmed), viewable: median(pressToViewable), idleServer };
}

const watch = await startWindowWatch();
try {
  const overlay = await startOverlay(watch);
  const { monitor } = overlay;
  const scale = monitor.scaleFactor;
  const logical = `${monitor.size.width / scale}x${monitor.size.height / scale}`;
  const sides = [overlay];
  let turns;
  try {
    const bare = await startBareWindow(watch, build, logical);
    sides.push(bare);
    const shared = await startBareWindow(watch, build, logical, { shared: true });
    sides.push(shared);
    turns = await takeTurns(runs, { overlay: overlay.show, bare: () => bare.show(), shared: () => shared.show() });
  } finally {
    for (const side of sides.reverse()) await side.stop();
  }
  const taken = overlay.closed.filter((closed) => closed !== null);
  const line = (name, ms, note = '') =>
    console.log(`  ${name.padEnd(56)} ${ms.toFixed(1).padStart(8)} ms${note}`);
  const on = layoutName ? `, on the primary at ${monitor.position.x},${monitor.position.y} of layout ${layoutName}` : '';
  console.log(`Ctrl+Shift+S to the overlay at ${monitor.size.width}x${monitor.size.height}, scale ${scale}${on}, ` +
    `medians of ${turns.describe()}:`);
  line('press to the overlay viewable (and holding the keyboard)', turns.median('overlay'));
  if (taken.length > 0) {
    line('press to the overlay closed by an Escape sent at viewable', median(taken));
  }
  console.log(`  Escapes sent at viewable that the overlay took: ${taken.length} of ${overlay.closed.length}`);
  line('bare WebKit window: creation to viewable after its first frame', turns.median('bare'));
  line('  the same, its page in a web process already running', turns.median('shared'));
  console.log(`  overlay / bare window, median of the rounds' ratios: ${turns.ratio('overlay', 'bare').toFixed(2)} ` +
    `(target <= ${TARGET_RATIO}); against the one in a running process: ${turns.ratio('overlay', 'shared').toFixed(2)}`);

  const noise = join(tmpdir(), `overlay-ready-noise-${process.pid}.png`);
  paintNoise(noise);
  rmSync(noise);
  console.log(`A drag pressed as the overlay shows, to its first dimmed frame on screen, median of ${runs}:`);
  let uncomposited = null;
  for (const { name, command } of COMPOSITORS) {
    if (command && !installed(command[0])) {
      console.log(`  ${name}: not installed`);
      continue;
    }
    const { dimmed, viewable, idleServer } = await onCompositor(watch, command, () => dimRuns(watch));
    uncomposited ??= dimmed;
    const server = idleServer === null ? '' : `; X server idle under the overlay ${idleServer.toFixed(0)}% of a core`;
    const shownAfter = `; Ctrl+Shift+S to the overlay viewable ${viewable.toFixed(1)} ms`;
    line(`  ${name}`, dimmed, ` (${(dimmed / uncomposited).toFixed(2)} x without one)${shownAfter}${server}`);
  }
} finally {
  await watch.stop();
}
