// Upload from the editor in the real program against the fake web service: signed
// out, Upload opens the sign-in dialog; a token pasted there uploads the capture,
// the record gets its media id, the pill says "Synced" and the browser is sent to
// the collection's page. Saved while signed in, a capture's editor turns to "Synced"
// once the background upload has recorded its media id. In multi mode two captures
// and Done open the canvas with both, and its Upload makes one collection of two items.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { settingsFor } from '../fixtures/settings.mjs';
import { startWebService } from '../fixtures/web-service/service.mjs';
import { installBrowser } from './default-browser.mjs';
import { libraryRows, sleep, startProgram, waitFor } from './harness.mjs';

async function inPage(program, label, body) {
  const outcome = await program.script(label, body);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

async function startSignedOut(service) {
  let opened;
  const program = await startProgram({
    binary: process.env.VANTREL_REAL_PROGRAM,
    ownData: true,
    settings: settingsFor(service.url),
    beforeStart: ({ dataHome }) => (opened = installBrowser(dataHome)),
  });
  await waitFor('the toolbar page', async () =>
    (await program.script('toolbar', 'return document.readyState === "complete";')).value);
  await program.invoke('toolbar', 'clear_token', {});
  await sleep(300);
  return { program, opened };
}

test('a capture uploaded from the editor after a token is pasted into the sign-in dialog', async () => {
  const service = await startWebService({ cors: true });
  const { program, opened } = await startSignedOut(service);
  try {
    execFileSync('xdotool', ['key', 'ctrl+shift+f']);
    const label = await waitFor('the editor window', async () =>
      (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.find((name) => name.startsWith('editor-')));
    await waitFor('the editor showing the capture', async () =>
      inPage(program, label, 'return !!document.querySelector("#editor-root canvas") && !!window.__vantrelExportRaw;'));

    await inPage(program, label, 'document.getElementById("btn-upload").click(); return true;');
    await waitFor('the sign-in dialog', async () =>
      inPage(program, label, 'return !document.getElementById("auth-modal").classList.contains("hidden");'));
    assert.equal(service.requests.filter((r) => r.route === 'POST /api/media/upload').length, 0);

    await inPage(program, label, `document.getElementById('modal-token-input').value = '  vtl_e2e-pasted ';
      document.getElementById('modal-save-token').click(); return true;`);
    const item = await service.waitForRequest((r) => r.route === 'POST /api/collections/:id/items', 20000);
    const media = service.state.media[0];
    const collection = service.state.collections[0];
    assert.deepEqual(item.json, { mediaId: media.id, sortOrder: 0, annotationData: null });
    assert.equal(collection.title, 'Desktop Capture');
    assert.equal(service.requests.find((r) => r.route === 'POST /api/media/upload').headers.authorization, 'Bearer vtl_e2e-pasted');

    const pill = await waitFor('the pill', async () => inPage(program, label, `
      const pill = document.getElementById('sync-pill');
      return pill.dataset.state === 'synced' ? pill.querySelector('.sync-pill-label').textContent : null;`));
    assert.equal(pill, 'Synced');
    assert.deepEqual(libraryRows(program, 'SELECT uploaded_media_id FROM captures'), [{ uploaded_media_id: media.id }]);
    const address = await waitFor('the browser', () => existsSync(opened) && readFileSync(opened, 'utf8'));
    assert.equal(address, `${service.url}/collection/${collection.id}\n`);
  } finally {
    await program.stop();
    await service.close();
  }
});

test('a capture saved while signed in turns Synced in its editor once the background upload has it', async () => {
  const service = await startWebService({ cors: true });
  const { program } = await startSignedOut(service);
  try {
    await program.invoke('toolbar', 'store_token', { token: 'vtl_e2e-saved' });
    execFileSync('xdotool', ['key', 'ctrl+shift+f']);
    const label = await waitFor('the editor window', async () =>
      (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.find((name) => name.startsWith('editor-')));
    await waitFor('the editor showing the capture', async () =>
      inPage(program, label, 'return !!document.querySelector("#editor-root canvas") && !!window.__vantrelExportRaw;'));
    const pillOf = () => inPage(program, label, `
      const pill = document.getElementById('sync-pill');
      return [pill.dataset.state, pill.querySelector('.sync-pill-label').textContent];`);
    assert.deepEqual(await pillOf(), ['local', 'Local only']);

    await inPage(program, label, 'document.getElementById("btn-save-local").click(); return true;');
    await service.waitForRequest((r) => r.route === 'POST /api/media/upload', 20000);
    const pill = await waitFor('the pill', async () => {
      const shown = await pillOf();
      return shown[0] === 'synced' ? shown : null;
    });
    assert.deepEqual(pill, ['synced', 'Synced']);
    assert.deepEqual(libraryRows(program, 'SELECT uploaded_media_id FROM captures'),
      [{ uploaded_media_id: service.state.media[0].id }]);
  } finally {
    await program.stop();
    await service.close();
  }
});

test('two captures gathered in multi mode open one canvas, uploaded as one collection of two items', async () => {
  const service = await startWebService({ cors: true });
  const { program, opened } = await startSignedOut(service);
  try {
    await program.invoke('toolbar', 'store_token', { token: 'vtl_e2e-multi' });
    await inPage(program, 'toolbar', 'document.getElementById("tb-mode-multi").click(); return true;');
    for (const count of ['1', '2']) {
      execFileSync('xdotool', ['key', 'ctrl+shift+f']);
      await waitFor(`the Done button counting ${count}`, async () => inPage(program, 'toolbar', `
        const done = document.getElementById('tb-done');
        return !done.hidden && document.getElementById('tb-done-count').textContent === '${count}';`));
      await waitFor('the toolbar back', async () =>
        (await program.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' })).ok);
    }
    const windows = async () => (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok;
    assert.deepEqual((await windows()).filter((name) => name.includes('editor')), [], 'no editor per capture');

    await inPage(program, 'toolbar', 'document.getElementById("tb-done").click(); return true;');
    const label = await waitFor('the canvas window', async () =>
      (await windows()).find((name) => name.startsWith('multi-editor-')));
    // Each image takes its own place in the grid once it has loaded.
    const placed = await waitFor('both images in their places on the canvas', async () => inPage(program, label, `
      const positions = window.__vantrelGetCanvasLayout?.().imagePositions ?? [];
      const [first, second] = positions;
      return positions.length === 2 && (second.x > first.x || second.y > first.y) ? positions : null;`));
    assert.equal(placed.length, 2);

    await inPage(program, label, 'document.getElementById("btn-upload").click(); return true;');
    await service.waitForRequest(
      (r) => r.route === 'POST /api/collections/:id/items' && r.json?.sortOrder === 1, 20000);
    const routes = service.requests.map((r) => r.route).filter((route) => !route.startsWith('GET'));
    assert.deepEqual(routes, ['POST /api/media/upload', 'POST /api/media/upload', 'POST /api/collections',
      'POST /api/collections/:id/items', 'POST /api/collections/:id/items']);
    const [collection] = service.state.collections;
    assert.equal(service.state.collections.length, 1);
    assert.match(collection.title, /^Screenshots - /);
    const items = service.requests.filter((r) => r.route === 'POST /api/collections/:id/items').map((r) => r.json);
    // Uploaded in the canvas's order, and each becomes the item of its place.
    const uploaded = service.state.media.map((media) => media.id).sort();
    assert.deepEqual(items.map((item) => [item.mediaId, item.sortOrder]), uploaded.map((id, order) => [id, order]));
    const address = await waitFor('the browser', () => existsSync(opened) && readFileSync(opened, 'utf8'));
    assert.equal(address, `${service.url}/collection/${collection.id}\n`);
  } finally {
    await program.stop();
    await service.close();
  }
});
