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

test('a keyring that never answers holds up neither the pages nor the quit', async () => {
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
  } finally {
    // The program goes first, then what it was talking to.
    await program?.stop();
    keyring?.stdin.end();
    bus.kill();
  }
});
