// The dashboard's Media Library in the real program, on a library of 4K screen
// captures (generated PNG files): the time from switching to the page until every
// card of the first screen shows its picture and the pictures made for it, against
// the floor: the same files decoded and scaled with gdk-pixbuf in one process
// (build/bench/thumbnail_floor), measured in the same run. Then search keystrokes
// with every card on the page, a second visit of the page, and the peak resident
// memory of the dashboard's web process, beside that of the page on an empty
// library (mostly the engine's own libraries) and that of the program, which makes
// the thumbnails. The full run then grows the library to 50,000 captures and times
// search keystrokes to the frame showing what the library found, taking turns with
// the floor: sqlite3 running the same searches as a raw LIKE on the same file.
// Run inside tools/with-display:
//   node bench/dashboard_bench.mjs <build> [--short | --search]
// (--short: 60 captures, one round, no large library; --search: the large library alone)
import { execFileSync } from 'node:child_process';
import { linkSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';

import { chooseInDialog, sleep, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { settingsFor } from '../tests/fixtures/settings.mjs';
import { startWebService } from '../tests/fixtures/web-service/service.mjs';
import { addRecordsInPage, chooseLibraryFolder, makeLibrary } from './library_fixture.mjs';
import { load, median, takeTurns } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const searchOnly = process.argv.includes('--search');
const CAPTURES = short ? 60 : 500;
const RUNS = short ? 1 : 3;
const TARGETS = { firstScreenMs: 500, firstScreenRatio: 2, peakMiB: 200, keystrokeLayoutMs: 33, keystrokeFrameMs: 20 };
const LARGE_LIBRARY = short ? 0 : 50000;
const LARGE_ROUNDS = 5;
const WIDTH = 3840;
const HEIGHT = 2160;


const { work, records, averageMiB } = makeLibrary({ count: CAPTURES, width: WIDTH, height: HEIGHT });

async function inPage(run, label, body, ...args) {
  const outcome = await run.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// The web processes of the program this script started (through the driver).
function programAndWebProcesses() {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,comm=']).toString().trim().split('\n')
    .map((row) => row.trim().split(/\s+/))
    .map(([pid, ppid, name]) => ({ pid: Number(pid), ppid: Number(ppid), name }));
  const below = (parents) => table.filter((row) => parents.includes(row.ppid));
  const programs = below(below([process.pid]).map((row) => row.pid)).map((row) => row.pid);
  const web = below(programs).filter((row) => row.name.startsWith('WebKitWebProces')).map((row) => row.pid);
  return { programs, web };
}
const webProcesses = () => programAndWebProcesses().web;
const peakKiB = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// In the dashboard page: counts the pictures the page receives from now on (each
// becomes an object URL; the bridge's carrier cannot be wrapped), and times a visit
// of the Media Library when "bench-visit" arrives: from the click on its navigation
// button until every card in view shows its picture. The page reports to the fake
// web service, which it reaches on its own, so a page that keeps the program's main
// thread busy cannot hold the report back.
const prepare = `
  const reportsTo = arguments[0];
  window.__decodes = 0;
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = function (...picture) {
    window.__decodes += 1;
    return createObjectURL.apply(this, picture);
  };
  const report = (name, payload) => fetch(reportsTo + '/bench/' + name, { method: 'POST', body: JSON.stringify(payload) });
  const column = document.getElementById('main-content');
  const visit = (name) => {
    document.querySelector('.nav-item[data-page="overview"]').click();
    const decodesBefore = window.__decodes;
    const started = performance.now();
    document.querySelector('.nav-item[data-page="media"]').click();
    const check = () => {
      const view = column.getBoundingClientRect();
      // A card not yet filled has no thumbnail area yet: its own box stands for it.
      const inView = [...document.querySelectorAll('#media-grid .media-card:not(.hidden)')].filter((card) => {
        const box = (card.querySelector('.media-card-thumb') ?? card).getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
      const done = inView.length > 0 && inView.every((card) => {
        const image = card.querySelector('img');
        return image && !image.classList.contains('hidden') && image.complete && image.naturalWidth > 0;
      });
      if (!done) return requestAnimationFrame(check);
      report(name, {
        ms: performance.now() - started,
        cards: inView.map((card) => card.dataset.id),
        decodes: window.__decodes - decodesBefore,
        box: (({ naturalWidth, naturalHeight }) => [naturalWidth, naturalHeight])(inView[0].querySelector('img')),
      });
    };
    requestAnimationFrame(check);
  };
  const shell = window.__vantrelShell;
  const deliver = shell.deliver;
  shell.deliver = function (event, payload) {
    if (event === 'bench-visit') visit(payload);
    else deliver.call(this, event, payload);
  };
  await window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify({ cmd: 'plugin:event|listen', args: { event: 'bench-visit' } }));`;

// Keystrokes that keep every card, then one that leaves a few and its undoing, each
// timed from the keystroke to the layout of its results and to the next frame
// drawn; then the search is emptied again.
const measureKeystrokes = `
  const field = document.getElementById('media-search');
  const decodesBefore = window.__decodes;
  const type = (text) => {
    field.value = text;
    field.dispatchEvent(new Event('input'));
  };
  const layout = [];
  const frame = [];
  const cards = [];
  for (const text of ['v', 'va', 'van', 'vant', 'vantr', 'vantre', 'vantrel', 'vantrel-bench-00', 'vantrel']) {
    const started = performance.now();
    type(text);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    document.body.offsetHeight;
    layout.push(performance.now() - started);
    await new Promise((resolve) => setTimeout(resolve, 0));
    frame.push(performance.now() - started);
    cards.push(document.querySelectorAll('#media-grid .media-card:not(.hidden)').length);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  type('');
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return { layout, frame, cards, decodes: window.__decodes - decodesBefore };`;

// The first screen's files decoded and scaled with gdk-pixbuf, to the size of the
// page's thumbnails.
function floorMs(files, box) {
  return Number(execFileSync(join(build, 'bench', 'thumbnail_floor'), [...box.map(String), ...files]).toString());
}

async function oneRun(service) {
  const run = await startProgram({
    binary: join(build, 'src', 'vantrel-desktop'),
    ownData: true,
    settings: settingsFor(service.url),
  });
  try {
    await waitFor('the toolbar page', async () => inPage(run, 'toolbar', 'return document.readyState === "complete";'));
    // Only the dashboard may add records. It adds them on its Overview of the empty
    // library, which gives the peak memory of the page alone and has made no picture
    // yet: the Media Library's first screen is then timed with none made before it.
    const options = { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true };
    const before = new Set(webProcesses());
    await run.invoke('toolbar', 'plugin:webview|create_webview_window', { options });
    await waitFor('the empty Overview', async () =>
      inPage(run, 'dashboard', 'return document.getElementById("stat-local")?.textContent === "0";'), 30000);
    await sleep(500);
    const [pid] = webProcesses().filter((id) => !before.has(id));
    const emptyPeakMiB = pid ? peakKiB(pid) / 1024 : Number.NaN;
    await chooseLibraryFolder(run, work);
    await inPage(run, 'dashboard', addRecordsInPage, records);
    await inPage(run, 'dashboard', prepare, service.url);
    const visit = async (name) => {
      const started = performance.now();
      await run.invoke('toolbar', 'plugin:event|emit', { event: 'bench-visit', payload: name });
      const request = await service.waitForRequest(
        (r) => r.path === `/bench/${name}` && r.startedAt > started,
        300000,
      );
      return JSON.parse(request.text);
    };
    const first = await visit('first');
    const paths = new Map(records.map((r) => [`local-${r.id}`, r.filepath]));
    const floor = floorMs(first.cards.map((id) => paths.get(id)), first.box);
    await sleep(1000);
    const keys = await inPage(run, 'dashboard', measureKeystrokes);
    const second = await visit('second');
    const [program] = programAndWebProcesses().programs;
    const outcome = {
      first, floor, keys, second, emptyPeakMiB,
      peakMiB: pid ? peakKiB(pid) / 1024 : Number.NaN,
      programPeakMiB: program ? peakKiB(program) / 1024 : Number.NaN,
    };
    await run.stop();
    return outcome;
  } catch (error) {
    // The failure, not the stop of a program stuck in it, is what to report.
    await run.stop().catch(() => {});
    throw error;
  }
}

// The large library: `LARGE_LIBRARY` records of hard links to the generated files in
// a folder of their own, the newest first, named vantrel-bench-00000.png and on.
function largeLibrary() {
  const folder = join(work, 'large');
  mkdirSync(folder);
  const records = Array.from({ length: LARGE_LIBRARY }, (_, i) => {
    const filepath = join(folder, `vantrel-bench-${String(i).padStart(5, '0')}.png`);
    linkSync(join(work, `screen-${i % 6}.png`), filepath);
    const seconds = LARGE_LIBRARY - i;
    const two = (n) => String(n).padStart(2, '0');
    return {
      id: `large-${i}`,
      filepath,
      thumbnail_path: null,
      width: WIDTH,
      height: HEIGHT,
      created_at: `2026-02-01 ${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`,
      uploaded_media_id: null,
      annotations_json: null,
    };
  });
  return { folder, records };
}

// Keystrokes of a user narrowing a search, twice; each finds captures the page does
// not hold yet, so each waits for the library's answer (a narrower text whose matches
// the page already holds shows them at once, without it).
const LARGE_TEXTS = ['1', '12', '123', 'bench-3', 'bench-38', 'bench-387'];

// How many cards each keystroke leaves shown once the library has answered: the page
// holds the newest 500 captures (what a load asks for) and keeps, for the rest of the visit, the
// up to as many newest matches each search brings.
function shownAfterEachText(names, asked) {
  const held = new Set(names.slice(0, asked));
  return LARGE_TEXTS.map((text) => {
    const matches = (name) => name.toLowerCase().includes(text.toLowerCase());
    const before = [...held].filter(matches).length;
    for (const name of names.filter(matches).slice(0, asked)) held.add(name);
    const after = [...held].filter(matches).length;
    if (after === before) throw new Error(`"${text}" finds nothing the page does not hold`);
    return after;
  });
}

// In the dashboard's Media Library, visited afresh: each text typed into the search
// field, timed from the keystroke to the first frame that shows as many cards as the
// library's answer leaves.
const measureLargeKeystrokes = `
  const [texts, shown, asked] = arguments;
  const field = document.getElementById('media-search');
  const visible = () => document.querySelectorAll('#media-grid .media-card:not(.hidden)').length;
  const type = (text) => {
    field.value = text;
    field.dispatchEvent(new Event('input'));
  };
  const until = (what, count) => new Promise((resolve, reject) => {
    const started = performance.now();
    const check = () => {
      if (visible() === count) resolve(performance.now() - started);
      else if (performance.now() - started > 60000) reject(new Error(what + ': ' + visible() + ' cards shown, not ' + count));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
  type('');
  document.querySelector('.nav-item[data-page="overview"]').click();
  document.querySelector('.nav-item[data-page="media"]').click();
  await until('the page', asked);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const frame = [];
  for (let k = 0; k < texts.length; k += 1) {
    const started = performance.now();
    type(texts[k]);
    await until('"' + texts[k] + '"', shown[k]);
    frame.push(performance.now() - started);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  type('');
  return frame;`;

// The same searches as a raw LIKE in sqlite3 on the program's own captures.db, each
// run three times; sqlite3's own timer gives each query's time, without its start.
function rawSearchesMs(database) {
  const query = (text) =>
    'SELECT id, filepath, thumbnail_path, width, height, created_at, uploaded_media_id, annotations_json ' +
    `FROM captures WHERE filepath LIKE '%${text}%' ORDER BY julianday(CASE WHEN lower(created_at) = 'now' ` +
    'THEN NULL ELSE created_at END) DESC, created_at DESC LIMIT 500;\n';
  const script = '.timer on\n.output /dev/null\n' + LARGE_TEXTS.flatMap((text) => [query(text), query(text), query(text)]).join('');
  const output = execFileSync('sqlite3', ['-readonly', database], { input: script }).toString();
  const times = [...output.matchAll(/Run Time: real ([\d.]+)/g)].map((match) => Number(match[1]) * 1000);
  if (times.length !== LARGE_TEXTS.length * 3) throw new Error(`sqlite3 timed ${times.length} queries: ${output}`);
  return median(times);
}

async function largeLibraryTurns(service) {
  const { folder, records } = largeLibrary();
  const run = await startProgram({
    binary: join(build, 'src', 'vantrel-desktop'),
    ownData: true,
    settings: settingsFor(service.url),
  });
  try {
    await waitFor('the toolbar page', async () => inPage(run, 'toolbar', 'return document.readyState === "complete";'));
    const options = { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true };
    await run.invoke('toolbar', 'plugin:webview|create_webview_window', { options });
    await waitFor('the empty Overview', async () =>
      inPage(run, 'dashboard', 'return document.getElementById("stat-local")?.textContent === "0";'), 30000);
    await chooseInDialog(run, 'dashboard', 'plugin:dialog|open', { directory: true, title: 'Select folder to import' }, folder);
    await inPage(run, 'dashboard', addRecordsInPage, records);
    const names = records.map((record) => basename(record.filepath));
    const shown = shownAfterEachText(names, 500);
    const database = join(run.dataFolder, 'captures.db');
    return await takeTurns(LARGE_ROUNDS, {
      program: async () => median(await inPage(run, 'dashboard', measureLargeKeystrokes, LARGE_TEXTS, shown, 500)),
      floor: async () => rawSearchesMs(database),
    });
  } finally {
    await run.stop().catch(() => {});
  }
}

const service = await startWebService({ cors: true });
try {
  const runs = [];
  const loads = [load()];
  for (let i = 0; i < (searchOnly ? 0 : RUNS); i += 1) runs.push(await oneRun(service));
  const of = (pick) => median(runs.map(pick));
  const keyLayout = runs.flatMap((run) => run.keys.layout);
  const keyFrames = runs.flatMap((run) => run.keys.frame);
  const line = (name, value, unit, target) =>
    console.log(`  ${name.padEnd(60)} ${value.toFixed(1).padStart(9)} ${unit}${target === undefined ? '' : ` (target <= ${target})`}`);
  if (runs.length) {
    console.log(`Media Library, ${CAPTURES} captures of ${WIDTH}x${HEIGHT} (PNG, ${averageMiB.toFixed(2)} MiB each), ` +
      `medians of ${RUNS} rounds in turns (a program run, then its floor), load ${loads[0]} at the start, ${load()} at the end:`);
    const cards = of((run) => run.first.cards.length);
    line(`first screen of thumbnails (${cards} cards)`, of((run) => run.first.ms), 'ms', TARGETS.firstScreenMs);
    line('the same files decoded and scaled with gdk-pixbuf (floor)', of((run) => run.floor), 'ms');
    line('first screen / floor, median of the rounds\' ratios', of((run) => run.first.ms / run.floor), '', TARGETS.firstScreenRatio);
    line('pictures made for the first screen', of((run) => run.first.decodes), 'files');
    line('second visit, first screen', of((run) => run.second.ms), 'ms');
    line('pictures made for the second visit', of((run) => run.second.decodes), 'files', 0);
    line('web process peak memory', of((run) => run.peakMiB), 'MiB', TARGETS.peakMiB);
    line('web process peak memory, the page on an empty library', of((run) => run.emptyPeakMiB), 'MiB');
    line('program process peak memory (where the thumbnails are made)', of((run) => run.programPeakMiB), 'MiB');
    line(`search keystroke with ${runs[0].keys.cards[0]} cards, to its layout, median`, median(keyLayout), 'ms');
    line('search keystroke, to its layout, slowest', Math.max(...keyLayout), 'ms', TARGETS.keystrokeLayoutMs);
    line('search keystroke, to the next frame, median', median(keyFrames), 'ms', TARGETS.keystrokeFrameMs);
    line('search keystroke, to the next frame, slowest', Math.max(...keyFrames), 'ms');
    line('pictures made for the keystrokes', runs.reduce((sum, run) => sum + run.keys.decodes, 0), 'files', 0);
  }
  if (LARGE_LIBRARY) {
    const turns = await largeLibraryTurns(service);
    console.log(`Media Library, ${LARGE_LIBRARY} captures, the search keystrokes ${LARGE_TEXTS.map((text) => `"${text}"`).join(', ')}, ` +
      `medians of ${turns.describe()}:`);
    line('search keystroke to the frame showing the library\'s answer, median', turns.median('program'), 'ms', TARGETS.keystrokeFrameMs);
    line('the same searches as a raw LIKE in sqlite3 (floor)', turns.median('floor'), 'ms');
    line('keystroke to frame / floor, median of the rounds\' ratios', turns.ratio('program', 'floor'), '');
  }
} finally {
  await service.close();
  rmSync(work, { recursive: true, force: true });
}
