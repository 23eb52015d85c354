// The web service as the real program meets it: the fake service, which sends no
// cross-origin headers, at the address in settings.json; the default browser a
// handler of the story's own that writes down the address it is given.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, dirname, join } from 'node:path';
import { test } from 'node:test';

import { pngBytes } from '../../web/test/support/png.js';
import { settingsFor } from '../fixtures/settings.mjs';
import { startWebService } from '../fixtures/web-service/service.mjs';
import { installBrowser } from './default-browser.mjs';
import { libraryRows, startProgram, waitFor } from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;


async function startReal(service, options = {}) {
  const program = await startProgram({ binary: real, ownData: true, settings: settingsFor(service.url), ...options });
  await waitFor('the toolbar page', async () =>
    (await program.script('toolbar', 'return document.readyState === "complete";')).value);
  return program;
}

async function command(program, label, cmd, args) {
  const reply = await program.invoke(label, cmd, args);
  if (Object.hasOwn(reply, 'error')) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}

test("the toolbar's loop uploads a queued capture to a service that sends no cross-origin headers", async () => {
  const service = await startWebService();
  const program = await startReal(service);
  try {
    await command(program, 'toolbar', 'clear_token');
    const annotations = '[{"type":"rect","x":1,"y":1,"width":2,"height":1}]';
    const capture = await command(program, 'toolbar', 'create_capture_from_bytes',
      { pngBytes: pngBytes(3, 2), width: 3, height: 2, annotationsJson: annotations });
    // Editors queue captures: an editor with no capture of its own does it here.
    await command(program, 'toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'editor-queue', url: 'index.html', width: 300, height: 200 } });
    await command(program, 'editor-queue', 'queue_upload',
      { id: capture.id, filepath: capture.filepath, filename: basename(capture.filepath) });
    await command(program, 'toolbar', 'store_token', { token: 'vtl_e2e-upload' });
    // The page starts its loop as it loads, and the loop's first pass at once.
    await program.script('toolbar', 'setTimeout(() => location.reload(), 0); return true;');

    const upload = await service.waitForRequest((r) => r.route === 'POST /api/media/upload', 20000);
    const [row] = await waitFor('the media id on the capture', () => {
      const rows = libraryRows(program, `SELECT uploaded_media_id, annotations_json FROM captures WHERE id = '${capture.id}'`);
      return rows[0]?.uploaded_media_id ? rows : null;
    });
    assert.deepEqual(row, { uploaded_media_id: service.state.media[0].id, annotations_json: annotations });
    assert.deepEqual(libraryRows(program, 'SELECT id FROM pending_uploads'), [], 'the queue row is gone');

    assert.deepEqual(
      upload.parts.map(({ name, filename, type, data }) => ({ name, filename, type, data: [...data] })),
      [{ name: 'file', filename: basename(capture.filepath), type: 'image/png', data: [...readFileSync(capture.filepath)] }],
    );
    assert.equal(upload.headers.authorization, 'Bearer vtl_e2e-upload');
    assert.equal(upload.headers['x-vantrel-client'], undefined);
    const version = service.requests.find((r) => r.route === 'GET /api/version');
    assert.equal(version?.headers['x-vantrel-client'], 'desktop', "the page's own version check got through too");
    assert.deepEqual(service.requests.filter((r) => r.method === 'OPTIONS'), [], 'no cross-origin preflight');
  } finally {
    await command(program, 'toolbar', 'clear_token').catch(() => {});
    await program.stop();
    await service.close();
  }
});

test('a service that wants version 0.2.3 covers a real window with the update gate, whose button opens the download page in the browser', async () => {
  const download = 'https://downloads.vantrel.example/desktop?from=0.2.2&os=linux';
  const service = await startWebService();
  service.script('GET /api/version', { body: { clients: { desktop: { min: '0.2.3', download } } } });
  let opened;
  const program = await startReal(service, { beforeStart: ({ dataHome }) => (opened = installBrowser(dataHome)) });
  try {
    await command(program, 'toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650 },
    });
    const cover = await waitFor('the gate over the dashboard', async () => (await program.script('dashboard', `
      const gate = document.querySelector('[data-vantrel-update-gate]');
      if (!gate) return null;
      const box = gate.getBoundingClientRect();
      const middle = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return {
        box: [box.x, box.y, box.width, box.height],
        window: [innerWidth, innerHeight],
        onTop: gate.contains(middle),
        gates: document.querySelectorAll('[data-vantrel-update-gate]').length,
        texts: [...gate.children].map((part) => part.textContent),
      };`)).value);
    assert.deepEqual(cover, {
      box: [0, 0, 900, 650],
      window: [900, 650],
      onTop: true,
      gates: 1,
      texts: ['\u2B06\uFE0F', 'Update required',
        'This version of Vantrel (0.2.2) is no longer supported. Please update to continue.',
        'Download the latest version'],
    });
    const { value: toolbarGates } = await program.script('toolbar',
      'return document.querySelectorAll("[data-vantrel-update-gate]").length;');
    assert.equal(toolbarGates, 1, 'each window checks the version as it opens');

    await program.use('dashboard');
    const button = await program.session('POST', '/element',
      { using: 'css selector', value: '[data-vantrel-update-gate] button' });
    await program.session('POST', `/element/${Object.values(button)[0]}/click`, {});
    const record = await waitFor('the browser', () => existsSync(opened) && readFileSync(opened, 'utf8'));
    assert.equal(record, `${download}\n`);

    // The windows share one lock manager, which keeps their sync passes apart.
    await program.script('toolbar',
      'navigator.locks.request("story-probe", () => new Promise((done) => (window.__release = done))); return true;');
    const { value: held } = await program.script('dashboard',
      'return (await navigator.locks.query()).held.map((lock) => lock.name);');
    assert.ok(held.includes('story-probe'), JSON.stringify(held));
  } finally {
    await program.stop();
    await service.close();
  }
});

// WebKit's network process takes a reply from the line ahead of the page's reads, as
// fast as loopback goes, until the page gives up at 8 MiB. In some runs it goes on
// taking the whole body into its own memory after the page gave up (1.2 GB of it at
// 1.4 GiB sent, the page's process unchanged): the bound on what the program takes
// stays here as a known fault until the load itself can be stopped.
test('a profile of 4 GiB from the service is cut off soon after it starts, and the dashboard shows no user from it', async (t) => {
  const mib = 1024 * 1024;
  const service = await startWebService();
  service.script('GET /api/me', { fill: 4096 * mib, around: ['{"user":{"name":"', '"}}'] });
  const program = await startReal(service);
  try {
    await command(program, 'toolbar', 'store_token', { token: 'vtl_e2e-profile' });
    await command(program, 'toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650 },
    });
    const profile = await service.waitForRequest((r) => r.route === 'GET /api/me', 20000);
    await waitFor('the profile reply to end, or to pass its bound', () =>
      profile.answeredAt !== null || profile.bytesSent >= 2048 * mib, 60000);
    await t.test('the program takes less than half of the body', {
      todo: "WebKit's network process may take the whole body after the page gave up",
    }, () => assert.ok(profile.bytesSent < 2048 * mib, `the program took ${profile.bytesSent} bytes of it`));
    const { value: hidden } = await program.script('dashboard',
      'return document.getElementById("sidebar-user").classList.contains("hidden");');
    assert.equal(hidden, true, 'no user is shown');
  } finally {
    await program.stop();
    await service.close();
  }
});

test('the pages reach the service at a changed vantrel_url at once, and no other service; a window opened after the change not the one before it either', async () => {
  const first = await startWebService();
  const second = await startWebService({ host: '127.0.0.2' });
  const program = await startReal(first);
  const reach = async (url, label = 'toolbar') => (await program.script(label, `
    try {
      const reply = await fetch(arguments[0] + '/api/version', { headers: { 'X-Vantrel-Client': 'desktop' }, cache: 'no-store' });
      return reply.status;
    } catch (error) {
      return error.name;
    }`, url)).value;
  try {
    assert.equal(await reach(first.url), 200);
    assert.equal(await reach(second.url), 'TypeError', 'a service that is not configured');
    assert.deepEqual(second.requests.map((r) => r.method), ['OPTIONS'], 'stopped at the preflight');
    await command(program, 'toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'settings', url: 'settings.html', width: 560, height: 640 } });
    await command(program, 'settings', 'save_settings', { settings: settingsFor(second.url) });
    await waitFor('the new address allowed', async () => (await reach(second.url)) === 200);
    await command(program, 'toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650 },
    });
    await waitFor('the dashboard page', async () =>
      (await program.script('dashboard', 'return document.readyState === "complete";')).value);
    assert.equal(await reach(second.url, 'dashboard'), 200);
    assert.equal(await reach(first.url, 'dashboard'), 'TypeError', 'the address before it is allowed no longer');
    const refused = await program.invoke('settings', 'save_settings', { settings: settingsFor('http://vantrel.example') });
    assert.match(refused.error ?? '', /"http:\/\/vantrel\.example" would carry the token unencrypted/);
    assert.equal(await reach(second.url, 'dashboard'), 200, 'a refused address changes nothing');
  } finally {
    await program.stop();
    await first.close();
    await second.close();
  }
});

// A proxy of the story's own on loopback: it writes down every request it is handed,
// the tunnels of https included, and carries none of them on.
async function startRecordingProxy() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    response.writeHead(502).end();
  });
  server.on('connect', (request, socket) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    socket.end('HTTP/1.1 502 Bad Gateway\r\n\r\n');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

test('the token goes to a service on [::1] past the proxy that the environment names for every other address', async () => {
  const service = await startWebService({ host: '::1' });
  const proxy = await startRecordingProxy();
  // A common setting, which names no form of loopback but these two.
  const env = { http_proxy: proxy.url, https_proxy: proxy.url, no_proxy: '127.0.0.1,localhost' };
  const program = await startReal(service, { env });
  const elsewhere = 'vantrel-elsewhere.example';
  try {
    await command(program, 'toolbar', 'store_token', { token: 'vtl_e2e-past-the-proxy' });
    await command(program, 'toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650 },
    });
    const profile = await service.waitForRequest((r) => r.route === 'GET /api/me', 20000);
    assert.equal(profile.headers.authorization, 'Bearer vtl_e2e-past-the-proxy');

    await program.script('dashboard', `new Image().src = 'http://${elsewhere}/picture.png'; return true;`);
    await waitFor('the picture elsewhere asked of the proxy', () =>
      proxy.requests.some((r) => r.url.includes(elsewhere)));
    assert.deepEqual(proxy.requests.filter((r) => !r.url.includes(elsewhere)), [],
      'the proxy saw no request of this computer');
  } finally {
    await command(program, 'toolbar', 'clear_token').catch(() => {});
    await program.stop();
    await service.close();
    await proxy.close();
  }
});

test("a host the desktop's proxy settings send direct goes past the proxy those settings name", async () => {
  const service = await startWebService();
  const proxy = await startRecordingProxy();
  const port = new URL(proxy.url).port;
  const direct = 'vantrel-direct.example';
  const elsewhere = 'vantrel-elsewhere.example';
  // GNOME's proxy settings as its keyfile backend keeps them, read by GLib's resolver
  // for a GNOME desktop; loopback in the list too, as the driver reaches the program so.
  const beforeStart = ({ configHome }) => {
    mkdirSync(join(configHome, 'glib-2.0', 'settings'), { recursive: true });
    writeFileSync(join(configHome, 'glib-2.0', 'settings', 'keyfile'), [
      '[system/proxy]', "mode='manual'", `ignore-hosts=['localhost', '127.0.0.0/8', '::1', '${direct}']`,
      '[system/proxy/http]', "host='127.0.0.1'", `port=${port}`,
      '[system/proxy/https]', "host='127.0.0.1'", `port=${port}`, '',
    ].join('\n'));
  };
  const env = { GSETTINGS_BACKEND: 'keyfile', XDG_CURRENT_DESKTOP: 'GNOME' };
  const program = await startReal(service, { env, beforeStart });
  try {
    await command(program, 'toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650 },
    });
    await waitFor('the dashboard page', async () =>
      (await program.script('dashboard', 'return document.readyState === "complete";').catch(() => ({}))).value);
    await program.script('dashboard', `const picture = new Image();
      picture.onerror = () => { window.directTried = true; };
      picture.src = 'http://${direct}/picture.png'; return true;`);
    await waitFor('the picture on the direct host tried', async () =>
      (await program.script('dashboard', 'return window.directTried === true;')).value);
    await program.script('dashboard', `new Image().src = 'http://${elsewhere}/picture.png'; return true;`);
    await waitFor('the picture elsewhere asked of the proxy', () =>
      proxy.requests.some((r) => r.url.includes(elsewhere)));
    assert.deepEqual(proxy.requests.filter((r) => r.url.includes(direct)), [],
      'the proxy saw no request of the host the desktop sends direct');
  } finally {
    await program.stop();
    await service.close();
    await proxy.close();
  }
});

test('while settings.json cannot be read no request carries the token, to the service it names or the built-in one, and the pages say why', async () => {
  const service = await startWebService();
  const proxy = await startRecordingProxy();
  const { start_on_login: _, ...oneFieldShort } = settingsFor(service.url);
  const files = {
    'one field short': JSON.stringify(oneFieldShort, null, 2),
    'over 1 MiB': JSON.stringify({ ...settingsFor(service.url), save_folder: 'x'.repeat(1 << 20) }, null, 2),
  };
  for (const [name, settings] of Object.entries(files)) {
    service.reset();
    proxy.requests.length = 0;
    // The built-in address is not on this computer: asking it goes through the proxy.
    const program = await startProgram({
      binary: real, ownData: true, settings, env: { http_proxy: proxy.url, https_proxy: proxy.url },
    });
    try {
      await waitFor('the toolbar page', async () =>
        (await program.script('toolbar', 'return document.readyState === "complete";')).value);
      await command(program, 'toolbar', 'store_token', { token: 'vtl_e2e-settings-unreadable' });
      const capture = await command(program, 'toolbar', 'create_capture_from_bytes',
        { pngBytes: pngBytes(3, 2), width: 3, height: 2 });
      await command(program, 'toolbar', 'plugin:webview|create_webview_window',
        { options: { label: 'editor-queue', url: 'index.html', width: 300, height: 200 } });
      await command(program, 'editor-queue', 'queue_upload',
        { id: capture.id, filepath: capture.filepath, filename: basename(capture.filepath) });
      // The page starts its loop as it loads, and the loop's first pass at once.
      await program.script('toolbar', 'setTimeout(() => location.reload(), 50); return true;');
      await command(program, 'editor-queue', 'plugin:webview|create_webview_window', {
        options: { label: 'dashboard', url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650 },
      });
      await waitFor('the dashboard page', async () =>
        (await program.script('dashboard', 'return document.readyState === "complete";')).value);
      await program.script('dashboard', 'document.querySelector(\'.nav-item[data-page="collections"]\').click(); return true;');
      const said = await waitFor('the Collections page saying why', async () =>
        (await program.script('dashboard', 'return document.querySelector("#collections-grid .grid-message")?.textContent ?? null;')).value);
      assert.deepEqual(service.requests.filter((r) => r.headers.authorization !== undefined), [], name);
      assert.deepEqual(proxy.requests, [], `${name}: nothing went towards the built-in address`);
      assert.match(said, /^Syncing and signed-in actions wait until the settings can be read: Failed to /, name);
      assert.deepEqual(libraryRows(program, 'SELECT id, attempts FROM pending_uploads'), [{ id: capture.id, attempts: 0 }],
        `${name}: the queued capture waits, no try counted against it`);
    } finally {
      await command(program, 'toolbar', 'clear_token').catch(() => {});
      await program.stop();
    }
  }
  await service.close();
  await proxy.close();
});

test("what WebKit keeps for the pages lies in the program's own data and cache folders, closed to other users", async () => {
  const service = await startWebService();
  const program = await startReal(service);
  const cacheHome = process.env.XDG_CACHE_HOME;
  const dataHome = dirname(program.dataFolder);
  try {
    await program.script('toolbar', `localStorage.setItem('probe', '1');
      await fetch(arguments[0] + '/api/version', { headers: { 'X-Vantrel-Client': 'desktop' } });
      return true;`, service.url);
    const webCache = join(cacheHome, 'vantreldesktop', 'webkit');
    await waitFor('the HSTS store', () => existsSync(join(webCache, 'hsts-storage.sqlite')));
    await waitFor('the local storage', () => existsSync(join(program.dataFolder, 'webkit', 'localstorage')));
    const ours = (home) => readdirSync(home).filter((name) => /vantrel/i.test(name));
    assert.deepEqual(readdirSync(dataHome), ['vantreldesktop'], 'nothing else in the data folder');
    assert.deepEqual(ours(cacheHome), ['vantreldesktop'], 'nothing else of ours in the cache folder');
    for (const folder of [program.dataFolder, join(program.dataFolder, 'webkit'), join(cacheHome, 'vantreldesktop'), webCache]) {
      assert.equal((statSync(folder).mode & 0o777).toString(8), '700', folder);
    }
  } finally {
    await program.stop();
    await service.close();
  }
});
