// The dashboard's Media Library in the real program, on a library of 4K screen
// captures (generated PNG files): the time from switching to the page until every
// card of the first screen shows its picture, the files read for it, and the peak
// resident memory of the dashboard's web process, against the floor: the same page
// with each card reading its file once as the card is built (every file at load,
// as each card's thumbnail was made before). Then a search keystroke with every
// card on the page. Run inside tools/with-display:
//   node bench/dashboard_bench.mjs <build> [--short]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';

import { sleep, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { settingsFor } from '../tests/fixtures/settings.mjs';
import { startWebService } from '../tests/fixtures/web-service/service.mjs';
import { pngChunk } from '../web/test/support/png.js';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const CAPTURES = short ? 60 : 500;
const RUNS = short ? 1 : 3;
const FIRST_SCREEN_RATIO_TARGET = 0.2;
const KEYSTROKE_TARGET_MS = 50;
const WIDTH = 3840;
const HEIGHT = 2160;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// --- Screens: lines of glyph-like strokes on white under a coloured title bar,
// which compress about as a screen of text does.
function screenPng(seed, bar) {
  let state = seed;
  const random = () => ((state = (state * 1103515245 + 12345) >>> 0) / 2 ** 32);
  const stride = WIDTH * 3 + 1;
  const rows = Buffer.alloc(stride * HEIGHT, 0xff);
  for (let y = 0; y < HEIGHT; y += 1) rows[y * stride] = 0;
  const paint = (x, y, [r, g, b]) => {
    const at = y * stride + 1 + x * 3;
    rows[at] = r;
    rows[at + 1] = g;
    rows[at + 2] = b;
  };
  for (let y = 0; y < 32; y += 1) for (let x = 0; x < WIDTH; x += 1) paint(x, y, bar);
  for (let line = 48; line + 12 < HEIGHT; line += 18) {
    for (let x = 12; x < WIDTH - 100; ) {
      const word = 20 + Math.floor(random() * 70);
      for (let column = x; column < x + word; column += 1) {
        const mask = Math.floor(random() * 512);
        for (let dy = 0; dy < 9; dy += 1) if (mask & (1 << dy)) paint(column, line + dy, [31, 41, 55]);
      }
      x += word + 8 + Math.floor(random() * 6);
      if (random() < 0.05) x += 400;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(WIDTH, 0);
  header.writeUInt32BE(HEIGHT, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 6 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const work = mkdtempSync(join(tmpdir(), 'vantrel-dashboard-bench-'));
const folder = join(work, 'captures');
mkdirSync(folder);
const bars = [[59, 130, 246], [229, 72, 77], [34, 197, 94], [234, 179, 8], [168, 85, 247], [20, 184, 166]];
const screens = bars.map((bar, i) => {
  const file = join(work, `screen-${i}.png`);
  writeFileSync(file, screenPng(i + 1, bar));
  return file;
});
const records = Array.from({ length: CAPTURES }, (_, i) => {
  const filepath = join(folder, `vantrel-bench-${String(i).padStart(3, '0')}.png`);
  copyFileSync(screens[i % screens.length], filepath);
  const seconds = CAPTURES - i;
  return {
    id: `bench-${i}`,
    filepath,
    thumbnail_path: null,
    width: WIDTH,
    height: HEIGHT,
    created_at: `2026-01-01 00:${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`,
    uploaded_media_id: null,
    annotations_json: null,
  };
});
const averageMiB = records.reduce((sum, r) => sum + statSync(r.filepath).size, 0) / CAPTURES / 1048576;

async function inPage(run, label, body, ...args) {
  const outcome = await run.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// The web processes of the program this script started (through the driver).
function webProcesses() {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,comm=']).toString().trim().split('\n')
    .map((row) => row.trim().split(/\s+/))
    .map(([pid, ppid, name]) => ({ pid: Number(pid), ppid: Number(ppid), name }));
  const below = (parents) => table.filter((row) => parents.includes(row.ppid));
  const programs = below(below([process.pid]).map((row) => row.pid)).map((row) => row.pid);
  return below(programs).filter((row) => row.name.startsWith('WebKitWebProces')).map((row) => row.pid);
}
const peakKiB = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// In the dashboard page: counts the files read over the bridge from now on; for
// the floor gives every card its picture as it is built, each reading its file
// once, the way a card's thumbnail was loaded before, while the page's own
// watcher is given an observer that never reports a card in view. Then waits for
// "bench-start" to switch to the Media Library. The floor's reads keep the
// program's main thread, and with it the driver, busy for minutes, so the page
// reports to the fake web service, which the page reaches on its own.
const prepare = `
  const floor = arguments[0];
  const paths = arguments[1];
  const reportsTo = arguments[2];
  const bridge = window.webkit.messageHandlers.vantrel;
  // The handler is the engine's own object: its method is replaced on its prototype.
  const handler = Object.getPrototypeOf(bridge);
  const postMessage = handler.postMessage;
  const post = (text) => postMessage.call(bridge, text);
  window.__reads = 0;
  window.__report = (name, payload) => fetch(reportsTo + '/bench/' + name, { method: 'POST', body: JSON.stringify(payload) });
  handler.postMessage = function (text) {
    if (text.includes('"read_file_bytes"')) window.__reads += 1;
    return postMessage.call(this, text);
  };
  if (floor) {
    window.IntersectionObserver = class { observe() {} unobserve() {} disconnect() {} };
    const grid = document.getElementById('media-grid');
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const card of change.addedNodes) {
          const filepath = paths[card.dataset?.id];
          if (!filepath) continue;
          const image = card.querySelector('.media-card-thumb img');
          const placeholder = card.querySelector('.media-card-thumb .placeholder');
          window.__reads += 1;
          post(JSON.stringify({ cmd: 'read_file_bytes', args: { filepath } })).then((text) => {
            const bytes = JSON.parse(text).ok;
            image.src = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
            image.classList.remove('hidden');
            placeholder.classList.add('hidden');
          });
        }
      }
    }).observe(grid, { childList: true });
  }
  const column = document.getElementById('main-content');
  const start = () => {
    const started = performance.now();
    document.querySelector('.nav-item[data-page="media"]').click();
    const check = () => {
      const view = column.getBoundingClientRect();
      const inView = [...document.querySelectorAll('#media-grid .media-card')].filter((card) => {
        const box = card.querySelector('.media-card-thumb').getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
      const done = inView.length > 0 && inView.every((card) => {
        const image = card.querySelector('img');
        return !image.classList.contains('hidden') && image.complete && image.naturalWidth > 0;
      });
      if (done) {
        window.__report('bench-first-screen', { ms: performance.now() - started, cards: inView.length, reads: window.__reads });
        if (floor) requestAnimationFrame(checkAll);
      } else {
        requestAnimationFrame(check);
      }
    };
    const checkAll = () => {
      const images = [...document.querySelectorAll('#media-grid img')];
      if (images.every((image) => !image.classList.contains('hidden') && image.complete)) {
        window.__report('bench-all-shown', { ms: performance.now() - started });
      } else {
        setTimeout(() => requestAnimationFrame(checkAll), 200);
      }
    };
    requestAnimationFrame(check);
  };
  const shell = window.__vantrelShell;
  const deliver = shell.deliver;
  shell.deliver = function (event, payload) {
    if (event === 'bench-start') start();
    else deliver.call(this, event, payload);
  };
  await post(JSON.stringify({ cmd: 'plugin:event|listen', args: { event: 'bench-start' } }));`;

const overviewShown = `
  const view = document.getElementById('main-content').getBoundingClientRect();
  return [...document.querySelectorAll('#overview-grid .media-card-thumb')]
    .filter((area) => area.getBoundingClientRect().top < view.bottom)
    .every((area) => !area.querySelector('img').classList.contains('hidden'));`;

// Keystrokes that keep every card, then one that leaves a few and its undoing:
// each timed to its layout done (the page's work) and to the next frame.
const measureKeystrokes = `
  const field = document.getElementById('media-search');
  const readsBefore = window.__reads;
  const work = [];
  const frame = [];
  for (const text of ['v', 'va', 'van', 'vant', 'vantr', 'vantre', 'vantrel', 'vantrel-bench-00', 'vantrel']) {
    const started = performance.now();
    field.value = text;
    field.dispatchEvent(new Event('input'));
    document.body.offsetHeight;
    work.push(performance.now() - started);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    frame.push(performance.now() - started);
  }
  return { work, frame, cards: document.querySelectorAll('#media-grid .media-card').length, reads: window.__reads - readsBefore };`;

async function oneRun(floor, service) {
  const run = await startProgram({
    binary: join(build, 'src', 'vantrel-desktop'),
    ownData: true,
    settings: settingsFor(service.url),
  });
  try {
    await waitFor('the toolbar page', async () => inPage(run, 'toolbar', 'return document.readyState === "complete";'));
    await inPage(run, 'toolbar', `
      const bridge = window.webkit.messageHandlers.vantrel;
      for (const record of arguments[0]) {
        const reply = JSON.parse(await bridge.postMessage(JSON.stringify({ cmd: 'add_capture_record', args: { record } })));
        if (reply.error) throw reply.error;
      }`, records);
    const before = new Set(webProcesses());
    await run.invoke('toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true },
    });
    await waitFor('the Overview', async () =>
      inPage(run, 'dashboard', 'return document.getElementById("stat-local")?.textContent === "50";'), 30000);
    const [pid] = webProcesses().filter((id) => !before.has(id));
    // The Overview's own pictures come first.
    await waitFor('the Overview\'s pictures', async () => inPage(run, 'dashboard', overviewShown), 120000);
    await sleep(500);
    const paths = Object.fromEntries(records.map((r) => [`local-${r.id}`, r.filepath]));
    await inPage(run, 'dashboard', prepare, floor, paths, service.url);
    const report = (name) =>
      service.waitForRequest((request) => request.path === `/bench/${name}` && request.startedAt > started, 1800000)
        .then((request) => JSON.parse(request.text));
    const started = performance.now();
    await run.invoke('toolbar', 'plugin:event|emit', { event: 'bench-start', payload: null });
    const first = await report('bench-first-screen');
    let keys = null;
    if (floor) {
      await report('bench-all-shown');
    } else {
      await sleep(1000);
      keys = await inPage(run, 'dashboard', measureKeystrokes);
    }
    const outcome = { ...first, peakMiB: pid ? peakKiB(pid) / 1024 : Number.NaN, keys };
    await run.stop();
    return outcome;
  } catch (error) {
    // The failure, not the stop of a program stuck in it, is what to report.
    await run.stop().catch(() => {});
    throw error;
  }
}

const service = await startWebService({ cors: true });
try {
  const ours = [];
  const floors = [];
  for (let i = 0; i < RUNS; i += 1) {
    ours.push(await oneRun(false, service));
    floors.push(await oneRun(true, service));
  }
  const of = (list, key) => median(list.map((run) => run[key]));
  const keyWork = ours.flatMap((run) => run.keys.work);
  const keyFrames = ours.flatMap((run) => run.keys.frame);
  const line = (name, value, unit, note = '') =>
    console.log(`  ${name.padEnd(56)} ${value.toFixed(1).padStart(9)} ${unit}${note}`);
  console.log(`Media Library, ${CAPTURES} captures of ${WIDTH}x${HEIGHT} (PNG, ${averageMiB.toFixed(2)} MiB each), median of ${RUNS}:`);
  const ratio = of(ours, 'ms') / of(floors, 'ms');
  line(`first screen of thumbnails (${of(ours, 'cards')} cards), read in view`, of(ours, 'ms'), 'ms');
  line('first screen, every file read at load (floor)', of(floors, 'ms'), 'ms');
  console.log(`  first screen / floor: ${ratio.toFixed(3)} (target <= ${FIRST_SCREEN_RATIO_TARGET})`);
  line('files read for the first screen, read in view', of(ours, 'reads'), 'files');
  line('web process peak memory, read in view', of(ours, 'peakMiB'), 'MiB');
  line('web process peak memory, every file read at load (floor)', of(floors, 'peakMiB'), 'MiB');
  console.log(`  peak memory / floor: ${(of(ours, 'peakMiB') / of(floors, 'peakMiB')).toFixed(3)}`);
  line(`search keystroke with ${ours[0].keys.cards} cards, to its layout, median`, median(keyWork), 'ms');
  line('search keystroke, to its layout, slowest', Math.max(...keyWork), 'ms', ` (target <= ${KEYSTROKE_TARGET_MS})`);
  line('search keystroke, to the next frame, median', median(keyFrames), 'ms');
  line('files read by the keystrokes', ours.reduce((sum, run) => sum + run.keys.reads, 0), 'files');
} finally {
  await service.close();
  rmSync(work, { recursive: true, force: true });
}
