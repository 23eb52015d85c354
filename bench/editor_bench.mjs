// The editor window in the real program, against bare pages of ours doing the least
// the same job needs:
//  (a) "capture-ready" to the capture on screen in an editor waiting for it, against a
//      bare page (the fixture program's) that takes the same parked bytes and draws
//      them into a canvas of the same area, at 1080p and 4K;
//  (b) __vantrelExport of a 4K capture with 20 items, against a bare canvas export of
//      the same picture at the same size.
// Both times are taken by the page itself, from the event's arrival to the end of the
// drawing; the program and its floor take turns (bench/turns.mjs). Run inside tools/with-display:
//   node bench/editor_bench.mjs <build> [--short]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { sleep, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { load, privateSessionBus, takeTurns } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const runs = short ? 2 : 7;
const TARGET = 1.3;
// Five empty tries 200 ms apart, and some room: the editor has given up by then.
const GIVE_UP_MS = 1400;

const report = (name, value, floorName, floor, ratio) =>
  console.log(`  ${name.padEnd(40)} ${value.toFixed(1).padStart(8)} ms   ${floorName.padEnd(30)} ` +
    `${floor.toFixed(1).padStart(8)} ms   median ratio ${ratio.toFixed(2)} (target <= ${TARGET})`);

// A capture like a screen of text, as PNG bytes.
function screenOfText(width, height) {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-editor-bench-'));
  const file = join(folder, 'screen.png');
  const source = readFileSync(new URL('../README.md', import.meta.url), 'utf8').split('\n');
  const lines = Array.from({ length: Math.ceil(height / 15) }, (_, i) => source[i % source.length]).join('\n');
  execFileSync('convert', ['-size', `${width}x${height}`, 'xc:white', '-fill', '#1f2937',
    '-pointsize', '13', '-annotate', '+12+16', lines, '-fill', '#3b82f6', '-draw',
    `rectangle 0,0 ${width},8`, '-depth', '8', `PNG24:${file}`]);
  const bytes = [...readFileSync(file)];
  rmSync(folder, { recursive: true, force: true });
  return bytes;
}

async function inPage(run, label, body, ...args) {
  const outcome = await run.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// Notes when "capture-ready" arrives; the page's own handlers still get the event.
const hearReady = `
  window.__bench = {};
  const shell = window.__vantrelShell;
  const deliver = shell.deliver;
  shell.deliver = function (event, payload) {
    if (event === 'capture-ready') window.__bench.heard = performance.now();
    return deliver.call(this, event, payload);
  };`;

// The editor has drawn the capture once its stage canvas is in the page: the stage
// is made and its image drawn in one task, after which observers run.
const editorDrawn = `
  new MutationObserver((changes, observer) => {
    if (document.querySelector('#editor-root canvas')) {
      window.__bench.shown = performance.now();
      observer.disconnect();
    }
  }).observe(document.getElementById('editor-root'), { childList: true, subtree: true });`;

// The bare page: the parked bytes into an image, the image into a canvas that fits
// the editor's area, as the editor fits its stage.
const bareDrawing = `
  await window.__fixture.listen('capture-ready', async () => {
    const bytes = await window.__fixture.invoke('get_pending_capture');
    const url = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
    const image = new Image();
    image.onload = () => {
      const scale = Math.min(900 / image.naturalWidth, 590 / image.naturalHeight);
      const canvas = document.createElement('canvas');
      canvas.width = Math.round(image.naturalWidth * scale);
      canvas.height = Math.round(image.naturalHeight * scale);
      canvas.getContext('2d').drawImage(image, 0, 0, canvas.width, canvas.height);
      document.body.appendChild(canvas);
      window.__bench.shown = performance.now();
    };
    image.src = url;
  });`;

let windowCount = 0;
async function openWindow(run, url) {
  windowCount += 1;
  const label = `editor-${windowCount}`;
  await run.invoke('toolbar', 'plugin:webview|create_webview_window', {
    options: { label, url, title: 'Vantrel — Annotate', width: 900, height: 700, center: true },
  });
  await waitFor(`the page of ${label}`, async () =>
    (await run.script(label, 'return document.readyState === "complete";')).value);
  return label;
}

// One capture handed over: parked, then announced to a window that waits for it.
async function shownAfterReady(run, bytes, url, drawing) {
  const label = await openWindow(run, url);
  await sleep(GIVE_UP_MS);
  await inPage(run, label, hearReady + drawing);
  await run.invoke('toolbar', 'set_pending_capture', { data: bytes });
  await run.invoke('toolbar', 'plugin:event|emit', { event: 'capture-ready', payload: { captureId: null } });
  const { heard, shown } = await waitFor('the capture on screen', async () => {
    const figures = await inPage(run, label, 'return window.__bench;');
    return figures.shown !== undefined ? figures : null;
  }, 60000);
  await run.closeWindow(label);
  return shown - heard;
}

// Both programs run side by side, the floor's on a bus of its own, and take turns.
async function readyFigures(captures, run) {
  const bus = await privateSessionBus();
  const floorRun = await startProgram({ binary: join(build, 'src', 'vantrel-desktop-fixture'), ownData: true,
    env: bus.env });
  try {
    const figures = {};
    for (const [name, bytes] of captures) {
      figures[name] = await takeTurns(runs, {
        editor: () => shownAfterReady(run, bytes, 'index.html', editorDrawn),
        floor: () => shownAfterReady(floorRun, bytes, 'index.html', bareDrawing),
      });
    }
    return figures;
  } finally {
    await floorRun.stop();
    await bus.stop();
  }
}

// Twenty items spread over the picture: arrows, rectangles and texts.
function twentyItems(width, height) {
  return Array.from({ length: 20 }, (_, i) => {
    const x = ((i % 5) + 0.5) * (width / 5);
    const y = (Math.floor(i / 5) + 0.5) * (height / 4);
    const id = `ann_1_${i}`;
    const createdAt = '2026-01-01T00:00:00.000Z';
    if (i % 3 === 0) return { id, type: 'arrow', props: { x, y, points: [0, 0, 200, 80], stroke: '#ff0000', strokeWidth: 3 }, createdAt };
    if (i % 3 === 1) return { id, type: 'rect', props: { x, y, width: 300, height: 160, stroke: '#ff0000', strokeWidth: 2 }, createdAt };
    return { id, type: 'text', props: { x, y, text: `Note ${i}`, fill: '#ff0000', fontSize: 40 }, createdAt };
  });
}

async function exportFigures(run, bytes, width, height) {
  const record = await run.invoke('toolbar', 'create_capture_from_bytes', {
    pngBytes: bytes, width, height, annotationsJson: JSON.stringify(twentyItems(width, height)),
  });
  await run.invoke('toolbar', 'set_pending_capture', { data: bytes });
  const label = await openWindow(run, `index.html?captureId=${encodeURIComponent(record.ok.id)}`);
  await waitFor('the editor with its items', async () =>
    (await run.script(label, 'return !!document.querySelector("#editor-root canvas");')).value, 60000);
  const [exportMs, floorMs, ratio] = await inPage(run, label, `
    const [count, bytes] = arguments;
    const image = new Image();
    image.src = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
    await image.decode();
    window.__vantrelExport();
    const times = { editor: [], floor: [] };
    for (let i = 0; i < count; i++) {
      let start = performance.now();
      window.__vantrelExport();
      times.editor.push(performance.now() - start);
      start = performance.now();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      canvas.getContext('2d').drawImage(image, 0, 0);
      canvas.toDataURL('image/png');
      times.floor.push(performance.now() - start);
    }
    const middle = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    return [middle(times.editor), middle(times.floor), middle(times.editor.map((ms, i) => ms / times.floor[i]))];`, runs, bytes);
  await run.closeWindow(label);
  return [exportMs, floorMs, ratio];
}

const captures = [['1920x1080', screenOfText(1920, 1080)], ['3840x2160', screenOfText(3840, 2160)]];
const run = await startProgram({ binary: join(build, 'src', 'vantrel-desktop'), ownData: true });
try {
  const figures = await readyFigures(captures, run);
  for (const [name, bytes] of captures) {
    const turns = figures[name];
    console.log(`editor window, a screen of text, ${name}, medians of ${turns.describe()}:`);
    report(`(a) capture-ready to shown, ${name}`, turns.median('editor'),
      `bare page (${(bytes.length / 1048576).toFixed(1)} MiB PNG)`, turns.median('floor'), turns.ratio('editor', 'floor'));
  }
  const started = load();
  const [exportMs, floorMs, ratio] = await exportFigures(run, captures[1][1], 3840, 2160);
  console.log(`export, medians of ${runs} rounds in turns in one page, load ${started} at the start, ${load()} at the end:`);
  report('(b) __vantrelExport, 4K with 20 items', exportMs, 'bare canvas export, 4K', floorMs, ratio);
} finally {
  await run.stop();
}
