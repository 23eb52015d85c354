// The dashboard's Media Library in the real program, on a library of 4K screen
// captures (generated PNG files): the time from switching to the page until every
// card of the first screen shows its picture and the pictures made for it, against
// the floor: the same files decoded and scaled with gdk-pixbuf in one process
// (build/bench/thumbnail_floor), measured in the same run. Then search keystrokes
// with every card on the page, a second visit of the page, and the peak resident
// memory of the dashboard's web process, beside that of the page on an empty
// library (mostly the engine's own libraries) and that of the program, which makes
// the thumbnails. Run inside tools/with-display:
//   node bench/dashboard_bench.mjs <build> [--short]
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { sleep, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { settingsFor } from '../tests/fixtures/settings.mjs';
import { startWebService } from '../tests/fixtures/web-service/service.mjs';
import { addRecordsInPage, chooseLibraryFolder, makeLibrary } from './library_fixture.mjs';
import { load, median } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const CAPTURES = short ? 60 : 500;
const RUNS = short ? 1 : 3;
const TARGETS = { firstScreenMs: 500, firstScreenRatio: 2, peakMiB: 200, keystrokeLayoutMs: 33, keystrokeFrameMs: 20 };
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

const service = await startWebService({ cors: true });
try {
  const runs = [];
  const loads = [load()];
  for (let i = 0; i < RUNS; i += 1) runs.push(await oneRun(service));
  const of = (pick) => median(runs.map(pick));
  const keyLayout = runs.flatMap((run) => run.keys.layout);
  const keyFrames = runs.flatMap((run) => run.keys.frame);
  const line = (name, value, unit, target) =>
    console.log(`  ${name.padEnd(60)} ${value.toFixed(1).padStart(9)} ${unit}${target === undefined ? '' : ` (target <= ${target})`}`);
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
} finally {
  await service.close();
  rmSync(work, { recursive: true, force: true });
}
