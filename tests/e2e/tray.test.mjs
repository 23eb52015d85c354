// The tray and the global hotkeys of the real program: what the toolbar page hears.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { settingsFor } from '../fixtures/settings.mjs';
import { sleep, startProgram, trayIcon, waitFor } from './harness.mjs';

const hidden = { ...settingsFor('https://vantrel.example'), show_toolbar_on_start: false };
const xdotool = (...args) => execFileSync('xdotool', args).toString();

let trayHost;
before(() => {
  trayHost = spawn('trayer', ['--edge', 'top', '--align', 'left'], { stdio: 'ignore' });
});
after(() => trayHost.kill());

async function listening(program, ...events) {
  await program.record('toolbar');
  for (const event of events) await program.invoke('toolbar', 'plugin:event|listen', { event });
}

async function exactly(program, count) {
  const events = await program.received('toolbar', count);
  await sleep(400);
  const { value } = await program.script('toolbar', 'return window.__received;');
  assert.equal(value.length, count, JSON.stringify(value));
  return events.map(({ event, payload }) => [event, payload]);
}

test('a left click on the tray icon shows the hidden toolbar and opens its home panel', async () => {
  const program = await startProgram({ settings: hidden });
  try {
    await listening(program, 'show-home-panel', 'capture-trigger');
    const icon = await trayIcon();
    assert.deepEqual(
      await program.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' }),
      { ok: false },
    );
    xdotool('mousemove', '--window', icon, '8', '8', 'click', '1');
    assert.deepEqual(await exactly(program, 1), [['show-home-panel', null]]);
    assert.deepEqual(
      await program.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' }),
      { ok: true },
    );
    xdotool('key', 'Escape');
  } finally {
    await program.stop();
  }
});

test('Region Capture from the menu opened by a right click', async () => {
  const program = await startProgram({ settings: hidden });
  try {
    await listening(program, 'show-home-panel', 'capture-trigger');
    const icon = await trayIcon();
    xdotool('mousemove', '--window', icon, '8', '8', 'click', '3');
    await sleep(300);
    xdotool('key', 'Down', 'Down', 'Down', 'Return');
    assert.deepEqual(await exactly(program, 1), [['capture-trigger', 'region']]);
    assert.deepEqual(
      await program.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' }),
      { ok: false },
      'the tray shows no window for a capture',
    );
  } finally {
    await program.stop();
  }
});

test('the hotkeys: one capture per press, with Num Lock on, and one while held', async () => {
  execFileSync('xset', ['r', 'on']);
  execFileSync('xset', ['r', 'rate', '100', '50']);
  const program = await startProgram({ settings: hidden });
  try {
    await listening(program, 'capture-trigger');
    await trayIcon();
    xdotool('key', 'ctrl+shift+s');
    xdotool('key', 'Num_Lock');
    try {
      xdotool('key', 'ctrl+shift+f');
    } finally {
      xdotool('key', 'Num_Lock');
    }
    xdotool('keydown', 'ctrl+shift+w', 'sleep', '0.8', 'keyup', 'w', 'keyup', 'ctrl+shift');
    assert.deepEqual(await exactly(program, 3), [
      ['capture-trigger', 'region'],
      ['capture-trigger', 'fullscreen'],
      ['capture-trigger', 'window'],
    ]);
  } finally {
    await program.stop();
  }
});
