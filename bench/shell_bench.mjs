// Whole-program figures of the desktop shell, each against its floor:
//  (a) process start to the toolbar page's ready message, against a bare GTK window
//      with one WebKit view on a trivial page (bench/bare_webview);
//  (b) a small command's round trip, against a bare reply echo of the same text;
//  (c) a 5 MiB byte reply, invoke to parsed value, against the page's own JSON.parse;
//  (d) a 5 MiB byte event to one listening window, emit to listener, against the same.
// Run inside tools/with-display:  node bench/shell_bench.mjs <build folder> [--short]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { startProgram } from '../tests/e2e/harness.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const programPath = join(build, 'src', 'vantrel-desktop');
const barePath = join(build, 'bench', 'bare_webview');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const report = (name, value, floorName, floor, target) =>
  console.log(
    `${name.padEnd(44)} ${value.toFixed(value < 10 ? 3 : 1).padStart(8)} ms   ${floorName.padEnd(22)} ` +
      `${floor.toFixed(floor < 10 ? 3 : 1).padStart(8)} ms   ratio ${(value / floor).toFixed(2)} (target <= ${target})`,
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
  const program = [];
  const floor = [];
  for (let i = 0; i < runs; i++) {
    floor.push(await timeToReady(barePath, /^ready$/m));
    program.push(await timeToReady(programPath, /page of window toolbar ready/));
  }
  report('(a) start to toolbar ready', median(program), 'bare WebKit window', median(floor), 1.3);
}

// Runs `body` in the page and returns its value; the body times itself.
async function inPage(run, label, body, ...args) {
  const outcome = await run.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

const roundTrips = `
  const [cmd, count] = arguments;
  const bridge = window.webkit.messageHandlers.vantrel;
  const text = JSON.stringify({ cmd, args: {} });
  // The page's clock is coarse: time the whole series.
  const start = performance.now();
  for (let i = 0; i < count; i++) JSON.parse(await bridge.postMessage(text));
  return (performance.now() - start) / count;`;

const fiveMiB = `
  const bytes = new Array(5 * 1024 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) % 256;`;

async function bridgeFigures(runs) {
  const floorRun = await startProgram({ binary: barePath });
  const echo = await inPage(floorRun, null, roundTrips, 'get_pending_capture', runs * 200);
  await floorRun.stop();

  const run = await startProgram({ binary: programPath });
  try {
    const command = await inPage(run, 'toolbar', roundTrips, 'get_pending_capture', runs * 200);
    report('(b) small command round trip', command, 'bare reply echo', echo, 1.5);

    const reply = [];
    const parse = [];
    for (let i = 0; i < runs; i++) {
      const [invokeMs, parseMs] = await inPage(
        run,
        'toolbar',
        `${fiveMiB}
         const bridge = window.webkit.messageHandlers.vantrel;
         const call = (cmd, args) => bridge.postMessage(JSON.stringify({ cmd, args }));
         await call('set_pending_capture', { data: bytes });
         const start = performance.now();
         const value = JSON.parse(await call('get_pending_capture', {})).ok;
         const invokeMs = performance.now() - start;
         if (value.length !== bytes.length) throw 'wrong reply';
         const text = JSON.stringify({ ok: bytes });
         const parseStart = performance.now();
         JSON.parse(text);
         return [invokeMs, performance.now() - parseStart];`,
      );
      reply.push(invokeMs);
      parse.push(parseMs);
    }
    report('(c) 5 MiB byte reply, invoke to value', median(reply), 'JSON.parse of the text',
           median(parse), 1.3);

    await inPage(
      run,
      'toolbar',
      `await window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify({
         cmd: 'plugin:webview|create_webview_window',
         args: { options: { label: 'editor-bench', url: 'index.html', width: 400, height: 300 } },
       }));`,
    );
    await run.record('editor-bench');
    await inPage(
      run,
      'editor-bench',
      `const bridge = window.webkit.messageHandlers.vantrel;
       await bridge.postMessage(JSON.stringify({ cmd: 'plugin:event|listen',
                                                  args: { event: 'bench-bytes' } }));
       window.__vantrelShell.deliverStored = async (event, id) => {
         const reply = JSON.parse(await bridge.postMessage(
           JSON.stringify({ cmd: '__event_payload', args: { id } })));
         window.__received.push({ at: Date.now(), size: reply.ok.bytes.length });
       };`,
    );
    const event = [];
    const eventParse = [];
    for (let i = 0; i < runs; i++) {
      const sentAt = await inPage(
        run,
        'toolbar',
        `${fiveMiB}
         const text = JSON.stringify({ cmd: 'plugin:event|emit',
                                       args: { event: 'bench-bytes', payload: { bytes } } });
         const at = Date.now();
         await window.webkit.messageHandlers.vantrel.postMessage(text);
         return at;`,
      );
      const received = await run.received('editor-bench', i + 1);
      event.push(received[i].at - sentAt);
      eventParse.push(
        await inPage(
          run,
          'editor-bench',
          `${fiveMiB}
           const text = JSON.stringify({ ok: { bytes } });
           const start = performance.now();
           JSON.parse(text);
           return performance.now() - start;`,
        ),
      );
    }
    report('(d) 5 MiB byte event, emit to listener', median(event), 'JSON.parse of the text',
           median(eventParse), 1.5);
  } finally {
    await run.stop();
  }
}

const runs = short ? 2 : 7;
if (!process.argv.includes("--no-start")) await startup(runs);
await bridgeFigures(short ? 2 : 5);
