// The home panel and the preferences window in the real program, against the fake
// web service: the tray turns the toolbar into the panel, its cards open captures,
// the browser sign-in goes through a default browser of the story's own, and the
// preferences reach settings.json and the next start.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';

import { pngBytes } from '../../web/test/support/png.js';
import { settingsFor } from '../fixtures/settings.mjs';
import { startWebService } from '../fixtures/web-service/service.mjs';
import { installBrowser, openedAddresses } from './default-browser.mjs';
import { sleep, startProgram, trayIcon, waitFor, xprop, xWindow, xwininfo } from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args).toString();


let trayHost;
let service;
before(async () => {
  trayHost = spawn('trayer', ['--edge', 'top', '--align', 'left'], { stdio: 'ignore' });
  // The pages reach the fake service from their own origin.
  service = await startWebService({ cors: true });
});
after(async () => {
  trayHost.kill();
  await service.close();
});

async function startReal(options = {}) {
  service.reset();
  service.state.user = { name: 'Grace Hopper', email: 'grace@vantrel.example', image: '' };
  const program = await startProgram({
    binary: process.env.VANTREL_REAL_PROGRAM,
    ownData: true,
    settings: settingsFor(service.url),
    ...options,
  });
  await waitFor('the toolbar page', async () =>
    (await program.script('toolbar', 'return document.readyState === "complete";')).value);
  return program;
}

async function command(program, label, cmd, args) {
  const reply = await program.invoke(label, cmd, args);
  if (Object.hasOwn(reply, 'error')) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}

async function inPage(program, label, body, ...args) {
  const outcome = await program.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

const click = (program, label, selector) =>
  inPage(program, label, 'document.querySelector(arguments[0]).click(); return true;', selector);

// The home screen once it shows, with the user's name when the user bar shows.
const homeScreen = (program) =>
  waitFor('the home screen', () =>
    inPage(program, 'toolbar', `
      if (document.getElementById('screen-home').hidden) return null;
      if (document.querySelector('#recent-list .spinner')) return null;
      const bar = document.getElementById('user-bar');
      return {
        user: bar.hidden ? null : document.getElementById('user-name').textContent,
        captures: [...document.querySelectorAll('.recent-card.local .card-title')].map((t) => t.textContent),
      };`));

const toolbarWindow = () => xWindow('Vantrel');
const keptAbove = (id) => /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/.test(xprop(id));
const windowSize = (id) => {
  const info = xwininfo(id);
  return [Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])];
};

test('a tray click turns the toolbar into the panel; its cards copy a share link and open a capture; Back gives the bar back', async () => {
  const program = await startReal();
  try {
    await command(program, 'toolbar', 'store_token', { token: 'vtl_e2e-panel' });
    service.state.collections.push({ id: 'col-1', title: 'Trip', slug: 'trip-1', createdAt: new Date().toISOString() });
    const small = await command(program, 'toolbar', 'create_capture_from_bytes',
      { pngBytes: pngBytes(7, 5), width: 7, height: 5, annotationsJson: null });
    const wide = await command(program, 'toolbar', 'create_capture_from_bytes',
      { pngBytes: pngBytes(12, 3), width: 12, height: 3, annotationsJson: null });
    const id = await waitFor('the toolbar X window', () => toolbarWindow());
    assert.ok(keptAbove(id), 'the bar stays above other windows');

    xdotool('mousemove', '--window', await trayIcon(), '8', '8', 'click', '1');
    const home = await homeScreen(program);
    assert.equal(home.user, 'Grace Hopper');
    assert.deepEqual(home.captures.sort(), [basename(small.filepath), basename(wide.filepath)].sort());
    await waitFor('the panel size on the X server', () => windowSize(id).join('x') === '360x520');
    assert.equal(keptAbove(id), false, 'the panel is not kept above others');

    // A real click, so the page may write to the clipboard.
    const found = await program.session('POST', '/element', { using: 'css selector', value: '.card-action[title="Copy share link"]' });
    await program.session('POST', `/element/${Object.values(found)[0]}/click`, {});
    const copied = await waitFor('the share link on the clipboard', () => {
      try {
        const text = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { timeout: 3000 }).toString();
        return text.startsWith(service.url) ? text : null;
      } catch {
        return null; // nothing on the clipboard yet
      }
    });
    assert.equal(copied, `${service.url}/s/trip-1`);

    await inPage(program, 'toolbar', `
      const card = [...document.querySelectorAll('.recent-card.local')]
        .find((c) => c.querySelector('.card-title').textContent === arguments[0]);
      card.click();
      return true;`, basename(wide.filepath));
    const editor = await waitFor('the editor window', async () =>
      (await command(program, 'toolbar', 'plugin:window|get_all_windows')).find((name) => name.startsWith('editor-')));
    const shown = await waitFor('the editor showing the capture', () => inPage(program, editor, `
      if (!window.__vantrelExportRaw) return null;
      const raw = window.__vantrelExportRaw();
      if (!raw) return null;
      const image = new Image();
      image.src = raw;
      await image.decode();
      return { search: location.search, width: image.naturalWidth, height: image.naturalHeight };`));
    assert.deepEqual(shown, { search: `?captureId=${encodeURIComponent(wide.id)}`, width: 12, height: 3 });

    await click(program, 'toolbar', '#btn-home-back');
    await waitFor('keep-above again', () => keptAbove(id));
    const [width, height] = await waitFor('the bar size', () => {
      const size = windowSize(id);
      return size[1] < 100 ? size : null;
    });
    assert.ok(width >= 200 && width < 360 && height >= 40, `${width}x${height}`);
    assert.equal(await inPage(program, 'toolbar', "return document.getElementById('toolbar').hidden;"), false);
  } finally {
    await program.stop();
  }
});

// The bar sizes itself after its first frame, which a hidden toolbar draws only once
// the tray shows it, in the same moment as the panel takes the window: the panel must
// keep its size whatever comes first.
test('a tray click on the toolbar hidden since start opens the panel at its size, and it stays so', async () => {
  const program = await startReal({ settings: { ...settingsFor(service.url), show_toolbar_on_start: false } });
  try {
    await command(program, 'toolbar', 'clear_token');
    xdotool('mousemove', '--window', await trayIcon(), '8', '8', 'click', '1');
    await homeScreen(program);
    const id = await waitFor('the toolbar X window', () => toolbarWindow());
    await waitFor('the panel size on the X server', () => windowSize(id).join('x') === '360x520');
    await sleep(1000);
    assert.equal(windowSize(id).join('x'), '360x520', 'the panel kept its size');
    const found = await program.session('POST', '/element', { using: 'css selector', value: '#btn-home-settings' });
    await program.session('POST', `/element/${Object.values(found)[0]}/click`, {});
    await waitFor('the preferences window', async () =>
      (await command(program, 'toolbar', 'plugin:window|get_all_windows')).includes('settings'));
  } finally {
    await program.stop();
  }
});

test('Sign in with Browser opens the approval page in the default browser and shows the approved user', async () => {
  let record;
  const program = await startReal({ beforeStart: ({ dataHome }) => (record = installBrowser(dataHome)) });
  try {
    await command(program, 'toolbar', 'store_token', { token: 'vtl_e2e-old' });
    await command(program, 'toolbar', 'plugin:event|emit', { event: 'show-home-panel', payload: null });
    assert.equal((await homeScreen(program)).user, 'Grace Hopper');
    await click(program, 'toolbar', '#btn-logout');
    await waitFor('the sign-in screen', () =>
      inPage(program, 'toolbar', "return !document.getElementById('screen-login').hidden;"));
    assert.equal(await command(program, 'toolbar', 'get_token'), null);

    await click(program, 'toolbar', '#btn-browser-login');
    const [address] = await openedAddresses(record);
    const code = new URL(address).searchParams.get('code');
    assert.equal(address, `${service.url}/desktop-auth?code=${code}`);
    const pairing = service.requests.find((r) => r.route === 'POST /api/auth/device');
    assert.equal(typeof pairing.json.deviceId, 'string');

    service.state.user = { name: 'Ada Lovelace', email: 'ada@vantrel.example', image: '' };
    service.approve(code, 'vtl_e2e-approved');
    const home = await homeScreen(program);
    assert.equal(home.user, 'Ada Lovelace');
    assert.equal(await command(program, 'toolbar', 'get_token'), 'vtl_e2e-approved');
  } finally {
    await program.stop();
  }
});

test('Save in the preferences writes settings.json as the fields say, and the next start reads it', async () => {
  // Hotkey texts of the user's own: the fields show them once the page has loaded.
  const hotkeys = { region: 'Ctrl+Alt+S', fullscreen: 'Ctrl+Alt+F', active_window: 'Ctrl+Alt+W' };
  const loaded = (program) =>
    waitFor('the preferences loaded', () => inPage(program, 'settings', `
      if (document.getElementById('hotkey-region').value !== 'Ctrl+Alt+S') return null;
      return ['auto-copy', 'start-login', 'show-toolbar'].map((id) => document.getElementById(id).checked);`));
  let configHome;
  const program = await startReal({
    settings: { ...settingsFor(service.url), hotkeys },
    beforeStart: (folders) => (configHome = folders.configHome),
  });
  let saved;
  try {
    await command(program, 'toolbar', 'clear_token');
    await command(program, 'toolbar', 'plugin:event|emit', { event: 'show-home-panel', payload: null });
    await homeScreen(program);
    await click(program, 'toolbar', '#btn-home-settings');
    assert.deepEqual(await loaded(program), [true, false, true]);
    await inPage(program, 'settings', `
      for (const id of ['auto-copy', 'start-login', 'show-toolbar', 'btn-save-settings']) document.getElementById(id).click();
      return true;`);
    await waitFor('"Saved!"', () =>
      inPage(program, 'settings', "return document.getElementById('btn-save-settings').textContent === 'Saved!';"));
    saved = readFileSync(join(configHome, 'vantreldesktop', 'settings.json'), 'utf8');
    assert.deepEqual(JSON.parse(saved), {
      ...settingsFor(service.url),
      auto_copy_clipboard: false,
      start_on_login: true,
      show_toolbar_on_start: false,
      hotkeys,
    });
  } finally {
    await program.stop();
  }

  const next = await startReal({ settings: saved });
  try {
    assert.equal(await command(next, 'toolbar', 'plugin:window|is_visible', { label: 'toolbar' }), false);
    await command(next, 'toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'settings', url: 'settings.html', title: 'Vantrel Preferences', width: 500, height: 600 },
    });
    assert.deepEqual(await loaded(next), [false, true, false]);
  } finally {
    await next.stop();
  }
});
