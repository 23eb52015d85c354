import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { chooseInDialog, startProgram } from './harness.mjs';

// A 1 x 1 PNG.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

// Folders c0 to c<levels>, each but the last holding two links to the next; the
// last holds one image. Walked path by path, it lists that image 2^levels times.
function linkChain(levels) {
  const root = mkdtempSync(join(tmpdir(), 'vantrel-chain-'));
  for (let level = 0; level <= levels; level += 1) mkdirSync(join(root, `c${level}`));
  for (let level = 0; level < levels; level += 1) {
    symlinkSync(`../c${level + 1}`, join(root, `c${level}`, 'a'));
    symlinkSync(`../c${level + 1}`, join(root, `c${level}`, 'b'));
  }
  writeFileSync(join(root, `c${levels}`, 'img.png'), png);
  return root;
}

test('a scan of a 40-level chain of folder links answers within a second, and the program goes on', async () => {
  const chain = linkChain(40);
  const program = await startProgram();
  try {
    // Scanning folders is the dashboard's, of a folder the user chose there.
    await program.invoke('toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'dashboard', url: 'dashboard.html', width: 300, height: 200 } });
    await chooseInDialog(program, 'dashboard', 'plugin:dialog|open',
      { directory: true, title: 'Select folder to import' }, join(chain, 'c0'));
    const { value, error } = await program.script(
      'dashboard',
      `const bridge = window.webkit.messageHandlers.vantrel;
       const started = performance.now();
       const reply = JSON.parse(await bridge.postMessage(
         JSON.stringify({ cmd: 'scan_folder', args: { folderPath: arguments[0] } })));
       return { reply, milliseconds: performance.now() - started };`,
      join(chain, 'c0'),
    );
    assert.equal(error, undefined);
    assert.equal(value.reply.ok.length, 1);
    assert.equal(value.reply.ok[0].filename, 'img.png');
    assert.ok(value.milliseconds < 1000, `the scan took ${value.milliseconds} ms`);
    const { ok: labels } = await program.invoke('toolbar', 'plugin:window|get_all_windows');
    assert.deepEqual(labels.sort(), ['dashboard', 'toolbar']);
  } finally {
    await program.stop();
    rmSync(chain, { recursive: true, force: true });
  }
});

test('a folder import records the images it can and refuses one whose name is not valid UTF-8', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-names-'));
  writeFileSync(join(folder, 'plain.png'), png);
  // "caf" and a Latin-1 e-acute: no UTF-8 text names this file.
  writeFileSync(Buffer.concat([Buffer.from(`${folder}/caf`), Buffer.from([0xe9]), Buffer.from('.png')]), png);
  const program = await startProgram({ ownData: true });
  try {
    await program.invoke('toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'dashboard', url: 'dashboard.html', width: 300, height: 200 } });
    await program.pageModules('dashboard');
    await chooseInDialog(program, 'dashboard', 'plugin:dialog|open',
      { directory: true, title: 'Select folder to import' }, folder);
    const { value, error } = await program.script(
      'dashboard',
      `const { ipc } = window.__modules;
       const images = await ipc.scanFolder(arguments[0]);
       const records = images.map((image, n) => ({
         id: 'import-e2e-' + n, filepath: image.filepath, thumbnail_path: null, width: image.width,
         height: image.height, created_at: '2026-01-01T00:00:00.000Z', uploaded_media_id: null, annotations_json: null }));
       const outcomes = await ipc.addCaptureRecords(records);
       const stored = await ipc.getRecentCaptures(10);
       return { names: images.map((image) => image.filename), outcomes, stored: stored.map((r) => r.filepath) };`,
      folder,
    );
    assert.equal(error, undefined);
    const byName = Object.fromEntries(value.names.map((name, i) => [name, value.outcomes[i]]));
    assert.deepEqual(Object.keys(byName).sort(), ['caf\uFFFD.png', 'plain.png']);
    assert.equal(byName['plain.png'], null);
    assert.equal(byName['caf\uFFFD.png'],
      `Failed to insert record: ${folder}/caf\uFFFD.png names no file; a file name that is not valid UTF-8 cannot be recorded`);
    assert.deepEqual(value.stored, [`${folder}/plain.png`]);
  } finally {
    await program.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
