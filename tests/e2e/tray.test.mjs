// The tray and the global hotkeys of the real program: what the toolbar page hears.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { settingsFor } from '../fixtures/settings.mjs';
import { sleep, startProgram, trayIcon, waitFor, xprop, xwininfo } from './harness.mjs';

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

test('Preferences from the tray menu opens one preferences window at its size, however often it is chosen', async () => {
  const program = await startProgram({ settings: hidden });
  try {
    const icon = await trayIcon();
    const choosePreferences = async () => {
      xdotool('mousemove', '--window', icon, '8', '8', 'click', '3');
      await sleep(300);
      xdotool('key', 'Up', 'Up', 'Return'); // the last item is Quit, the one above it Preferences
    };
    const preferencesWindows = () => {
      try {
        return xdotool('search', '--onlyvisible', '--name', '^Vantrel Preferences$').trim().split('\n');
      } catch {
        return [];
      }
    };
    await choosePreferences();
    const [id] = await waitFor('the preferences window on screen', () => {
      const found = preferencesWindows();
      return found.length > 0 ? found : null;
    });
    assert.match(xwininfo(id), /Width: 500\n.*Height: 600\n/s);
    const properties = xprop(id);
    assert.match(properties, /program specified minimum size: 500 by 600/);
    assert.match(properties, /program specified maximum size: 500 by 600/, 'not resizable');
    assert.doesNotMatch(properties, /_NET_WM_STATE_ABOVE|_NET_WM_STATE_SKIP_TASKBAR/);
    assert.doesNotMatch(properties, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0/, 'decorated');
    assert.equal((await program.script('settings', 'return location.pathname;')).value, '/settings.html');

    await choosePreferences();
    await sleep(500);
    assert.deepEqual(preferencesWindows(), [id]);
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|get_all_windows'), { ok: ['toolbar', 'settings'] });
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
