// A keyring that never answers (tests/support/silent_keyring, alone on a session bus
// of the story's own) holds up only what waits for the token: the pages are
// answered meanwhile, and the program still quits at once.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { test } from 'node:test';

import { processEnded, startProgram, waitFor } from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;
const silentKeyring = process.env.VANTREL_SILENT_KEYRING ??
  new URL('../../build/tests/silent_keyring', import.meta.url).pathname;

// Starts a program's lines coming, and gives the first that `wanted` accepts.
function firstLine(child, stream, wanted) {
  return new Promise((resolve, reject) => {
    createInterface({ input: child[stream] }).on('line', (line) => wanted(line) && resolve(line));
    child.once('exit', (code) => reject(new Error(`ended with ${code} before saying what was wanted`)));
  });
}

// The program on a session bus of the story's own, where a keyring that never
// answers owns the Secret Service's name; `story` runs with it, then all three go.
async function withSilentKeyring(story) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let keyring = null;
  let program = null;
  try {
    const address = await firstLine(bus, 'stdout', (line) => line.startsWith('unix:'));
    keyring = spawn(silentKeyring, [], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    await firstLine(keyring, 'stdout', (line) => line === 'ready');

    program = await startProgram({ binary: real, ownData: true, env: { DBUS_SESSION_BUS_ADDRESS: address } });
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    await story(program);
  } finally {
    // The program goes first, then what it was talking to.
    await program?.stop();
    keyring?.stdin.end();
    bus.kill();
  }
}

test('a keyring that never answers holds up neither the pages nor the quit', () =>
  withSilentKeyring(async (program) => {
    await program.script(
      'toolbar',
      `window.__token = 'waiting';
       window.webkit.messageHandlers.vantrel.postMessage(
         JSON.stringify({ cmd: 'is_authenticated', args: {} })).then((reply) => { window.__token = reply; });`,
    );
    const settings = await program.invoke('toolbar', 'get_settings');
    assert.ok(settings.ok, JSON.stringify(settings));
    const { value: token } = await program.script('toolbar', 'return window.__token;');
    assert.equal(token, 'waiting', 'the keyring was answered first, or the page waited for it');

    // One wait for the keyring is the session bus's 25 s.
    const pid = program.programPid();
    process.kill(pid, 'SIGTERM');
    await waitFor('the program to end with a keyring call running', () => processEnded(pid), 10000);
  }));

// The token's calls wait on a thread of their own: were they given to the workers
// that make pictures, more of them than there are workers (at most eight) would hold
// every worker for the bus's 25 s, and the dashboard's thumbnails behind them.
test('more token calls to a keyring that never answers than there are picture workers hold up no thumbnail', () =>
  withSilentKeyring(async (program) => {
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGM4oSEHRAwQCgAgPgQ5pTU1yQAAAABJRU5ErkJggg==',
      'base64');
    const { ok: capture } = await program.invoke('toolbar', 'create_capture_from_bytes',
      { pngBytes: [...png], width: 2, height: 2, annotationsJson: null });
    assert.ok(capture, 'the capture was not recorded');
    const opened = await program.script('toolbar', 'document.getElementById("tb-dashboard").click();');
    assert.ok(!opened.error, opened.error);
    await waitFor('the dashboard page', async () =>
      (await program.script('dashboard', 'return document.readyState === "complete";')).value);
    await program.script(
      'dashboard',
      `window.__answered = [];
       const send = (cmd, args) =>
         window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify({ cmd, args }));
       for (let n = 0; n < 9; n += 1) send('is_authenticated', {}).then(() => window.__answered.push('token'));
       send('read_thumbnail', { filepath: arguments[0], width: 64, height: 64 }).then((reply) =>
         window.__answered.push(JSON.parse(reply).ok ? 'thumbnail' : reply));`,
      capture.filepath,
    );
    const answered = await waitFor('the thumbnail', async () => {
      const { value } = await program.script('dashboard', 'return window.__answered;');
      return value.length > 0 ? value : null;
    }, 15000);
    assert.deepEqual(answered, ['thumbnail']);
  }));
