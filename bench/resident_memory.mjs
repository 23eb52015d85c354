// What the resident program holds when idle, after start and after a working session,
// summed over the program and every process it started (its web processes, the
// network process): the proportional set size (PSS), and the memory no other process
// shares (private), since the PSS of shared libraries moves with whatever else on the
// machine maps them. The session: captures taken with the full-screen trigger, each
// shown in its editor and the editor closed; then the dashboard on a library of 4K
// captures opened, its Media Library scrolled to the end, and closed, three times.
// Prints both idle figures and their ratio (target <= 1.1), and the idle figure after
// start against a bare WebKit window of ours without compositing, taken just before
// the program starts (target <= 1.0). Run inside
// tools/with-display:
//   node bench/resident_memory.mjs <build> [--short]
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { sleep, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { settingsFor } from '../tests/fixtures/settings.mjs';
import { startWebService } from '../tests/fixtures/web-service/service.mjs';
import { addRecordsInPage, chooseLibraryFolder, makeLibrary } from './library_fixture.mjs';
import { load } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const CAPTURES = short ? 60 : 500;
const EDITORS = short ? 4 : 12;
const VISITS = short ? 1 : 3;
const SETTLE_MS = short ? 10000 : 30000;
const TARGET_RATIO = 1.1;

async function inPage(run, label, body, ...args) {
  const outcome = await run.script(label, body, ...args);
  if (outcome.error) throw new Error(`${label}: ${outcome.error}`);
  return outcome.value;
}

async function command(run, label, cmd, args = {}) {
  const reply = await run.invoke(label, cmd, args);
  if (Object.hasOwn(reply, 'error')) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}

const windowLabels = (run) => command(run, 'toolbar', 'plugin:window|get_all_windows');

// The program this script started (through the driver) and every process below it.
function programProcesses() {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,comm=']).toString().trim().split('\n')
    .map((row) => row.trim().split(/\s+/))
    .map(([pid, ppid, name]) => ({ pid: Number(pid), ppid: Number(ppid), name }));
  const below = (parents) => table.filter((row) => parents.includes(row.ppid));
  const found = below(below([process.pid]).map((row) => row.pid)).filter((row) => row.name.startsWith('vantrel'));
  for (let level = found; level.length; ) {
    level = below(level.map((row) => row.pid));
    found.push(...level);
  }
  return found;
}

// A process and every process below it.
function processTree(pid) {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,comm=']).toString().trim().split('\n')
    .map((row) => row.trim().split(/\s+/))
    .map(([id, ppid, name]) => ({ pid: Number(id), ppid: Number(ppid), name }));
  const found = table.filter((row) => row.pid === pid);
  for (let level = found; level.length; ) {
    level = table.filter((row) => level.some((parent) => parent.pid === row.ppid));
    found.push(...level);
  }
  return found;
}

function memoryMiB(rows = programProcesses()) {
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0) / 1024;
  const processes = rows.map((row) => {
    let text = '';
    try {
      text = readFileSync(`/proc/${row.pid}/smaps_rollup`, 'utf8');
    } catch {
      // Gone between the listing and the read.
    }
    return { name: row.name, pss: field(text, 'Pss'), own: field(text, 'Private_Clean') + field(text, 'Private_Dirty') };
  });
  const sum = (pick) => processes.reduce((total, p) => total + pick(p), 0);
  return { pss: sum((p) => p.pss), own: sum((p) => p.own), processes };
}

const describe = (m) =>
  `${m.pss.toFixed(1)} MiB PSS, ${m.own.toFixed(1)} MiB private ` +
  `(${m.processes.map((p) => `${p.name} ${p.pss.toFixed(1)}/${p.own.toFixed(1)}`).join(', ')})`;

const dashboardOptions = { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true };

// Only the dashboard may add records: a run of its own fills the library first.
async function fillLibrary(service, dataHome, records) {
  const run = await startProgram({ binary: join(build, 'src', 'vantrel-desktop'), settings: settingsFor(service.url), env: { XDG_DATA_HOME: dataHome } });
  try {
    await waitFor('the toolbar page', () => inPage(run, 'toolbar', 'return document.readyState === "complete";'));
    await command(run, 'toolbar', 'plugin:webview|create_webview_window', { options: dashboardOptions });
    await waitFor('the dashboard', () => inPage(run, 'dashboard', 'return document.readyState === "complete";'), 30000);
    await chooseLibraryFolder(run, work);
    await inPage(run, 'dashboard', addRecordsInPage, records);
  } finally {
    await run.stop();
  }
}

async function captureThroughEditor(run, n) {
  const label = `editor-${n}`;
  await command(run, 'toolbar', 'plugin:event|emit', { event: 'capture-trigger', payload: 'fullscreen' });
  await waitFor(`${label} showing its capture`, () =>
    inPage(run, label, 'return Boolean(window.__vantrelExportRaw && window.__vantrelExportRaw());').catch(() => false), 60000);
  await run.closeWindow(label);
  await waitFor(`${label} closed`, async () => !(await windowLabels(run)).includes(label), 30000);
}

async function visitDashboard(run) {
  await command(run, 'toolbar', 'plugin:event|emit', { event: 'open-dashboard', payload: null });
  await waitFor('the Overview', () =>
    inPage(run, 'dashboard', 'return Number(document.getElementById("stat-local")?.textContent) > 0;').catch(() => false), 60000);
  // Down the Media Library a screen at a time, each screen's pictures shown first.
  await inPage(run, 'dashboard', `
    document.querySelector('.nav-item[data-page="media"]').click();
    const column = document.getElementById('main-content');
    const shown = () => {
      const view = column.getBoundingClientRect();
      return [...document.querySelectorAll('#media-grid .media-card:not(.hidden)')]
        .filter((card) => {
          const box = card.getBoundingClientRect();
          return box.bottom > view.top && box.top < view.bottom;
        })
        .every((card) => card.querySelector('img')?.complete && card.querySelector('img').naturalWidth > 0);
    };
    const settle = async () => {
      for (let i = 0; i < 600 && !shown(); i += 1) await new Promise((r) => setTimeout(r, 50));
    };
    await settle();
    while (column.scrollTop + column.clientHeight < column.scrollHeight - 2) {
      column.scrollTop += column.clientHeight;
      await new Promise((r) => setTimeout(r, 30));
      await settle();
    }`);
  await run.closeWindow('dashboard');
  await waitFor('the dashboard closed', async () => !(await windowLabels(run)).includes('dashboard'), 30000);
}

// The floor: a bare WebKit window of ours without compositing, idle as long, alone
// on the machine's share of libraries as the program is after it.
async function bareFloor() {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-resident-bare-'));
  const bare = spawn(join(build, 'bench', 'bare_webview'), [], {
    env: { ...process.env, XDG_CONFIG_HOME: home, XDG_DATA_HOME: home, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    stdio: 'ignore',
  });
  try {
    await sleep(SETTLE_MS);
    return memoryMiB(processTree(bare.pid));
  } finally {
    const members = processTree(bare.pid);
    const exited = once(bare, 'exit');
    for (const member of members) process.kill(member.pid);
    await exited;
    await sleep(500);
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const service = await startWebService({ cors: true });
const { work, records } = makeLibrary({ count: CAPTURES, width: 3840, height: 2160 });
const dataHome = mkdtempSync(join(tmpdir(), 'vantrel-resident-bench-'));
try {
  await fillLibrary(service, dataHome, records);
  const loadBefore = load();
  const floor = await bareFloor();
  const run = await startProgram({ binary: join(build, 'src', 'vantrel-desktop'), settings: settingsFor(service.url), env: { XDG_DATA_HOME: dataHome } });
  try {
    await waitFor('the toolbar page', () => inPage(run, 'toolbar', 'return document.readyState === "complete";'));
    await sleep(SETTLE_MS);
    const start = memoryMiB();
    for (let n = 1; n <= EDITORS; n += 1) await captureThroughEditor(run, n);
    for (let visit = 0; visit < VISITS; visit += 1) await visitDashboard(run);
    await sleep(SETTLE_MS);
    const after = memoryMiB();
    console.log(`resident memory of the program and its processes: ${EDITORS} editors, ${VISITS} dashboard visits over ${CAPTURES} 4K captures, idle ${SETTLE_MS / 1000} s`);
    console.log(`  after start        ${describe(start)}`);
    console.log(`  after the session  ${describe(after)}`);
    console.log(`  ratio              ${(after.pss / start.pss).toFixed(2)}x PSS, ${(after.own / start.own).toFixed(2)}x private  (target <= ${TARGET_RATIO})`);
    console.log(`  a bare window without compositing, idle as long, just before: ${describe(floor)}`);
    console.log(`  after start / that bare window: ${(start.pss / floor.pss).toFixed(2)}x PSS, ` +
      `${(start.own / floor.own).toFixed(2)}x private (target <= 1.0); load ${loadBefore} before the bare window, ${load()} now`);
  } finally {
    await run.stop();
  }
} finally {
  await service.close();
  rmSync(work, { recursive: true, force: true });
  rmSync(dataHome, { recursive: true, force: true });
}
