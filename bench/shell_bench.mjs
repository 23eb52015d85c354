// Whole-program figures of the desktop shell, each against its floor:
//  (a) process start to the toolbar page's ready message, against a bare GTK window
//      with one WebKit view on a trivial page (bench/bare_webview);
//  (b) a small command's round trip through the pages' bridge module, against a bare
//      reply echo of the same text;
//  (c) a 5 MiB byte reply, (d) a 5 MiB byte argument and (e) a 5 MiB byte event to
//      another window, each invoke (or emit) to resolved promise (or listener), against
//      the page's own JSON.parse of the same bytes as JSON text;
//  (f) the resident memory (proportional set size) of the whole program, all its
//      processes, ten seconds after start with the toolbar page loaded, against the
//      bare window's, with and without accelerated compositing (the toolbar page is
//      painted with it). Shared libraries count in full here unless other
//      processes of the machine map them too, so compare figures of one run only.
// Each takes turns with its floor (bench/turns.mjs).
// Run inside tools/with-display:  node bench/shell_bench.mjs <build folder> [--short]
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { sleep, startProgram } from '../tests/e2e/harness.mjs';
import { LOAD_RETRY_MS, LOAD_TRIES } from '../web/src/pages/editor/page.js';
import { takeTurns } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const programPath = join(build, 'src', 'vantrel-desktop');
const barePath = join(build, 'bench', 'bare_webview');

const shown = (value) => value.toFixed(value < 10 ? 3 : 1).padStart(8);
// The medians of both sides and the median of the rounds' ratios, `side` against
// `floor` of the turns.
const report = (name, turns, side, floorName, floor, target, unit = 'ms') =>
  console.log(
    `${name.padEnd(46)} ${shown(turns.median(side))} ${unit}   ${floorName.padEnd(24)} ` +
      `${shown(turns.median(floor))} ${unit}   median ratio ${turns.ratio(side, floor).toFixed(2)} (target ${target})`,
  );

// Milliseconds from spawning `path` to the line that says its page is ready.
function timeToReady(path, readyLine) {
  return new Promise((resolvePromise, reject) => {
    const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-'));
    const started = performance.now();
    const child = spawn(path, [], {
      env: { ...process.env, XDG_CONFIG_HOME: home, G_MESSAGES_DEBUG: 'vantrel-shell' },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let output = '';
    const timer = setTimeout(() => child.kill(), 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (readyLine.test(output)) {
        const elapsed = performance.now() - started;
        clearTimeout(timer);
        child.kill();
        child.on('exit', () => {
          rmSync(home, { recursive: true, force: true });
          resolvePromise(elapsed);
        });
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      if (!readyLine.test(output)) reject(new Error(`${path} exited before its page was ready`));
    });
  });
}

async function startup(runs) {
  const turns = await takeTurns(runs, {
    program: () => timeToReady(programPath, /page of window toolbar ready/),
    floor: () => timeToReady(barePath, /^ready$/m),
  });
  console.log(`medians of ${turns.describe()}:`);
  report('(a) start to toolbar ready', turns, 'program', 'bare WebKit window', 'floor', '<= 1.3x');
}

// A process and everything it started, as process ids.
function processTree(pid) {
  const children = (parent) =>
    readdirSync('/proc')
      .filter((name) => /^\d+$/.test(name))
      .filter((name) => {
        try {
          return readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(parent);
        } catch {
          return false;
        }
      })
      .map(Number);
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]));
  return all;
}

// The proportional set size of those processes together, in MB.
function treePss(members) {
  let kilobytes = 0;
  for (const member of members) {
    try {
      kilobytes += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${member}/smaps_rollup`, 'utf8'))[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kilobytes / 1024;
}

async function idlePss(path, extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-'));
  const child = spawn(path, [], {
    env: { ...process.env, XDG_CONFIG_HOME: home, XDG_DATA_HOME: home, ...extraEnv },
    stdio: 'ignore',
  });
  await sleep(10000);
  const members = processTree(child.pid);
  const megabytes = treePss(members);
  // Its web processes outlive it for a while and go on writing their caches into
  // the home folder: all of them end before it is removed.
  const exited = new Promise((done) => child.on('exit', done));
  for (const member of members) {
    try {
      process.kill(member);
    } catch {
      // gone meanwhile
    }
  }
  await exited;
  for (let i = 0; i < 100 && members.some((member) => existsSync(`/proc/${member}`)); i++) await sleep(50);
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return megabytes;
}

async function residentMemory(runs) {
  const turns = await takeTurns(runs, {
    program: () => idlePss(programPath),
    floor: () => idlePss(barePath),
    flatFloor: () => idlePss(barePath, { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }),
  });
  console.log(`medians of ${turns.describe()}:`);
  report('(f) idle resident memory, all processes', turns, 'program', 'bare WebKit window', 'floor',
    '<= 140 MB', 'MB');
  report('    the same', turns, 'program', 'bare, no compositing', 'flatFloor', '<= 140 MB', 'MB');
}

// Runs `body` in the page and returns its value; the body times itself.
async function inPage(run, label, body, ...args) {
  const outcome = await run.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

const echoTrips = `
  const [count] = arguments;
  const bridge = window.webkit.messageHandlers.vantrel;
  const text = JSON.stringify({ cmd: 'get_pending_capture', args: {} });
  // The page's clock is coarse: time the whole series.
  const start = performance.now();
  for (let i = 0; i < count; i++) JSON.parse(await bridge.postMessage(text));
  return (performance.now() - start) / count;`;

const commandTrips = `
  const [count] = arguments;
  const { invoke } = window.__modules.core;
  const start = performance.now();
  for (let i = 0; i < count; i++) await invoke('get_pending_capture', {});
  return (performance.now() - start) / count;`;

const fiveMiB = `
  const bytes = new Uint8Array(5 * 1024 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) % 256;`;

// The floor: the same bytes as the JSON text of a reply, parsed by the page. Timed in
// a script of its own, so the garbage it leaves is no burden on the timed calls.
const parseFloor = `${fiveMiB}
  const text = JSON.stringify({ ok: Array.from(bytes) });
  const start = performance.now();
  JSON.parse(text);
  return performance.now() - start;`;

async function bridgeFigures(runs) {
  // The bare window is no instance of the program: both run at once and take turns.
  const floorRun = await startProgram({ binary: barePath });
  const run = await startProgram({ binary: programPath });
  try {
    // Each window runs only its page's commands: the toolbar parks a capture, an
    // editor takes it.
    await run.pageModules('toolbar');
    await inPage(
      run,
      'toolbar',
      `await window.__modules.core.invoke('plugin:webview|create_webview_window',
         { options: { label: 'editor-bench', url: 'index.html', width: 400, height: 300 } });`,
    );
    await run.pageModules('editor-bench');
    // An editor opened without a capture asks for the parked one a few times as it
    // starts; a capture parked meanwhile would be its, not the timed call's.
    await sleep(LOAD_TRIES * LOAD_RETRY_MS + 500);
    const trips = await takeTurns(runs * 3, {
      command: () => inPage(run, 'editor-bench', commandTrips, 100),
      echo: () => inPage(floorRun, null, echoTrips, 100),
    });
    console.log(`medians of ${trips.describe()}, 100 trips a round:`);
    report('(b) small command round trip', trips, 'command', 'bare reply echo', 'echo', '<= 1.5x');

    const bytes = await takeTurns(runs, {
      argument: () => inPage(
        run,
        'toolbar',
        `${fiveMiB}
         const start = performance.now();
         await window.__modules.ipc.setPendingCapture(bytes);
         return performance.now() - start;`,
      ),
      reply: () => inPage(
        run,
        'editor-bench',
        `const start = performance.now();
         const value = await window.__modules.ipc.getPendingCapture();
         const ms = performance.now() - start;
         if (!(value instanceof Uint8Array) || value.length !== 5 * 1024 * 1024) throw 'wrong reply';
         return ms;`,
      ),
      parse: () => inPage(run, 'toolbar', parseFloor),
    });
    console.log(`medians of ${bytes.describe()}:`);
    report('(c) 5 MiB byte reply, invoke to value', bytes, 'reply', 'JSON.parse of the text', 'parse', '<= 0.25x');
    report('(d) 5 MiB byte argument, invoke to resolved', bytes, 'argument', 'JSON.parse of the text', 'parse',
      '<= 0.25x');

    await inPage(
      run,
      'editor-bench',
      `window.__received = [];
       await window.__modules.event.listen('bench-bytes', ({ payload }) =>
         window.__received.push({ at: Date.now(), size: payload.bytes.length }));`,
    );
    const events = await takeTurns(runs, {
      event: async (round) => {
        const sentAt = await inPage(
          run,
          'toolbar',
          `${fiveMiB}
           const at = Date.now();
           await window.__modules.event.emit('bench-bytes', { bytes });
           return at;`,
        );
        const received = await run.received('editor-bench', round + 1);
        return received[round].at - sentAt;
      },
      parse: () => inPage(run, 'editor-bench', parseFloor),
    });
    console.log(`medians of ${events.describe()}:`);
    report('(e) 5 MiB byte event, emit to listener', events, 'event', 'JSON.parse of the text', 'parse', '<= 0.35x');
  } finally {
    // The floor's stop waits for the program's name to be free on the bus.
    await run.stop();
    await floorRun.stop();
  }
}

const runs = short ? 2 : 7;
if (!process.argv.includes('--no-start')) await startup(runs);
await bridgeFigures(short ? 2 : 5);
await residentMemory(short ? 1 : 3);
