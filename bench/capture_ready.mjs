// A full-screen capture by hotkey in the real program, from the press of Ctrl+Shift+F
// to "capture-ready" (bytes parked, record written, editor window created), split
// into the two fixed waits of the road (200 ms for the screen to settle after the
// toolbar hides, 300 ms between the editor's creation and "capture-ready") and the
// rest. The toolbar page's own event delivery is watched, so the times are the
// page's. The commands of the rest are then timed alone in the same page, through the
// pages' own bridge modules. Each screen and scene has its target beyond the waits.
// Then the press to the editor showing its picture, what the user waits for. The
// floor takes turns with the road (bench/turns.mjs): a bare WebKit window of ours
// of the editor's size asked to show the bytes of the capture just made, from the
// request to viewable with the picture decoded.
// --busy: the same with a load of the benchmark's own, one busy loop per core for as
// long as it runs, as `stress --cpu` gives; the output states it.
// Run inside tools/with-display [--screen WxH]:
//   node bench/capture_ready.mjs <build> [--short] [--noise] [--busy]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { paintNoise, sleep, startProgram, startWindowWatch, waitFor } from '../tests/e2e/harness.mjs';
import { startBareWindow } from './bare_window.mjs';
import { median, takeTurns } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const runs = short ? 2 : 9;
const SETTLE_MS = 200;
const READY_DELAY_MS = 300;
const TARGETS_MS = {
  '1920x1080 text': 100,
  '1920x1080 noise': 200,
  '3840x2160 text': 150,
  '3840x2160 noise': 500,
};

async function inPage(run, body, ...args) {
  const outcome = await run.script('toolbar', body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// Notes the time of every event the toolbar page is given, then hands it on to the
// page's own module; the page also listens for "capture-ready", which it sends.
const watch = `
  const shell = window.__vantrelShell;
  const deliver = shell.deliver;
  window.__heard = [];
  shell.deliver = function (event, payload) {
    window.__heard.push({ event, payload, at: Date.now() });
    return deliver.call(this, event, payload);
  };
  await window.webkit.messageHandlers.vantrel.postMessage(
    JSON.stringify({ cmd: 'plugin:event|listen', args: { event: 'capture-ready' } }));`;

// The toolbar page numbers its editors from 1: the road's nth capture opens editor-n.
async function oneCapture(run, presser, editor) {
  await inPage(run, 'window.__heard = [];');
  const pressed = Date.now();
  const said = await presser.order('press ctrl+shift+f');
  if (said !== 'pressed') throw new Error(`window_watch: ${said}`);
  // Leave the pages alone until the editor is on screen; polling them would be timed
  // too. Then the editor has shown its picture once its stage canvas is in the page.
  const viewable = /^viewable /.test(await presser.order(`await ${editor} -`));
  if (!viewable) throw new Error(`${editor} did not show`);
  await waitFor('the editor showing its capture', async () =>
    (await run.script(editor, 'return !!document.querySelector("#editor-root canvas");')).value, 30000);
  const shown = Date.now();
  const heard = await waitFor('capture-ready', async () => {
    const events = await inPage(run, 'return window.__heard;');
    return events.some(({ event }) => event === 'capture-ready') ? events : null;
  });
  const at = (name, match = () => true) => {
    const found = heard.find(({ event, payload }) => event === name && match(payload));
    if (!found) throw new Error(`no ${name} in ${JSON.stringify(heard)}`);
    return found.at;
  };
  const trigger = at('capture-trigger');
  const created = at('shell://created', (payload) => payload.label.startsWith('editor-'));
  const ready = at('capture-ready');
  const label = heard.find(({ event }) => event === 'shell://created').payload.label;
  await run.closeWindow(label);
  await waitFor('the toolbar back', async () =>
    (await run.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' })).ok);
  await sleep(300);
  return {
    shown: shown - pressed,
    toTrigger: trigger - pressed,
    toCreated: created - trigger,
    toReady: ready - created,
    total: ready - pressed,
  };
}

// The backend commands of the road, each timed alone from the same page.
const commands = `
  const { ipc, images } = window.__modules;
  const timed = async (body) => {
    const start = performance.now();
    const value = await body();
    return [performance.now() - start, value];
  };
  const [capture, bytes] = await timed(() => ipc.captureFullscreen());
  const [park] = await timed(() => ipc.setPendingCapture(bytes));
  const [decode, size] = await timed(async () => images.decodePngSize(bytes));
  const [record] = await timed(() =>
    ipc.createCaptureFromBytes(bytes, size.width, size.height, null));
  return { capture, park, decode, record, size: bytes.length };`;

// Two screens: text on white, as an editor or a browser shows it (the usual case),
// and noise, the hard case for the PNG encoder, as a photograph on the desktop is.
function paintText(file) {
  const size = /dimensions:\s+(\d+x\d+) pixels/.exec(execFileSync('xdpyinfo').toString())[1];
  const source = readFileSync(new URL('../README.md', import.meta.url), 'utf8').split('\n');
  const lines = Array.from({ length: 160 }, (_, i) => source[i % source.length]).join('\n');
  execFileSync('convert', ['-size', size, 'xc:white', '-fill', '#1f2937', '-pointsize', '13',
    '-annotate', '+12+16', lines, '-fill', '#3b82f6', '-draw', 'rectangle 0,0 4000,8', '-depth', '8',
    `PNG24:${file}`]);
  spawnSync('display', ['-window', 'root', file]);
}
const scene = process.argv.includes('--noise') ? 'noise' : 'text';
const work = mkdtempSync(join(tmpdir(), 'vantrel-bench-'));
(scene === 'noise' ? paintNoise : paintText)(join(work, 'screen.png'));

// The capture the road just made, as it was written for the editor.
function lastCapture(run) {
  const folder = join(run.dataFolder, 'captures');
  const [newest] = readdirSync(folder).map((name) => join(folder, name))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
  const copy = join(work, 'capture.png');
  copyFileSync(newest, copy);
  return copy;
}

const busyLoops = process.argv.includes('--busy')
  ? Array.from({ length: availableParallelism() }, () =>
    spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }))
  : [];
const presser = await startWindowWatch();
const run = await startProgram({ binary: join(build, 'src', 'vantrel-desktop'), ownData: true });
const bare = await startBareWindow(presser, build, '900x700');
try {
  await waitFor('the toolbar page', async () =>
    inPage(run, 'return document.readyState === "complete";'));
  await sleep(300);
  await inPage(run, watch);
  const monitor = (await run.invoke('toolbar', 'plugin:window|primary_monitor')).ok;
  const screen = `${monitor.size.width}x${monitor.size.height}`;
  const fixed = SETTLE_MS + READY_DELAY_MS;
  const figures = [];
  const turns = await takeTurns(runs, {
    road: async () => {
      const figure = await oneCapture(run, presser, `editor-${figures.length + 1}`);
      figures.push(figure);
      return figure.total - fixed;
    },
    floor: () => bare.show(lastCapture(run)),
  });
  // The pages' modules take over the toolbar page's deliveries: the road is done.
  await run.pageModules('toolbar');
  const parts = [];
  for (let i = 0; i < runs; i++) parts.push(await inPage(run, commands));

  const of = (key, list = figures) => median(list.map((figure) => figure[key]));
  const rest = turns.median('road');
  const line = (name, ms, note = '') =>
    console.log(`  ${name.padEnd(52)} ${ms.toFixed(1).padStart(8)} ms${note}`);
  const busy = busyLoops.length ? `, with ${busyLoops.length} busy loops of its own` : '';
  console.log(`hotkey to capture-ready at ${screen}, a screen of ${scene}${busy}, medians of ${turns.describe()}:`);
  line('press to the trigger heard by the toolbar page', of('toTrigger'));
  line(`trigger to the editor created (incl. ${SETTLE_MS} ms settle)`, of('toCreated'));
  line(`created to capture-ready (incl. ${READY_DELAY_MS} ms)`, of('toReady'));
  line('press to capture-ready', of('total'));
  line('fixed waits', fixed);
  const target = TARGETS_MS[`${screen} ${scene}`];
  line('beyond the fixed waits', rest, target ? `   (target <= ${target})` : '');
  line('press to the editor showing its picture', of('shown'));
  const shownBeyond = figures.map(({ shown }) => shown - fixed);
  line('  beyond the fixed waits', median(shownBeyond));
  line('bare window of ours showing the same bytes (floor)', turns.median('floor'));
  console.log(`  beyond the fixed waits / floor, median of the rounds' ratios: to capture-ready ` +
    `${turns.ratio('road', 'floor').toFixed(2)}, to the editor showing its picture ` +
    `${median(shownBeyond.map((ms, round) => ms / turns.figures.floor[round])).toFixed(2)} (target <= 1.1)`);
  console.log(`  of which, timed alone (a ${(of('size', parts) / 1048576).toFixed(1)} MiB PNG):`);
  line('  capture_fullscreen (grab, encode, bytes to page)', of('capture', parts));
  line('  set_pending_capture (bytes parked)', of('park', parts));
  line("  the picture's size, from its header", of('decode', parts));
  line('  create_capture_from_bytes (file and record)', of('record', parts));
  if (target) console.log(`  beyond the fixed waits / target: ${(rest / target).toFixed(2)}`);
} finally {
  for (const loop of busyLoops) loop.kill();
  await bare.stop();
  await run.stop();
  await presser.stop();
  rmSync(work, { recursive: true, force: true });
}
