// A page taken over by a bug reaches no file the user did not choose: it reads only
// the library's files, writes only where the save dialog of its own window pointed,
// once, and queues for upload only a capture's own file; the flows the user starts
// (a folder import, an export, an upload) go on as before.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';

import { pngBytes } from '../../web/test/support/png.js';
import { settingsFor } from '../fixtures/settings.mjs';
import { startWebService } from '../fixtures/web-service/service.mjs';
import { chooseInDialog, importThroughDialog, libraryRows, startProgram, waitFor } from './harness.mjs';

const work = mkdtempSync(join(tmpdir(), 'vantrel-reach-'));
const home = join(work, 'home');
const notes = join(home, 'notes.txt');
const pictures = join(home, 'Pictures');
const autostart = join(home, '.config', 'autostart', 'x.desktop');

before(() => {
  mkdirSync(pictures, { recursive: true });
  writeFileSync(notes, 'my notes');
  writeFileSync(join(pictures, 'holiday.png'), Buffer.from(pngBytes(2, 2)));
});
after(() => rmSync(work, { recursive: true, force: true }));

const openWindow = (program, label, url) =>
  program.invoke('toolbar', 'plugin:webview|create_webview_window',
    { options: { label, url, width: 300, height: 200 } });

test('a page is refused the password file, a start-up entry and a home file upload, and the chosen files still go', async () => {
  const program = await startProgram({ ownData: true, env: { HOME: home } });
  try {
    await openWindow(program, 'editor-1', 'index.html');
    await openWindow(program, 'dashboard', 'dashboard.html');
    const capture = (await program.invoke('toolbar', 'create_capture_from_bytes',
      { pngBytes: pngBytes(3, 2), width: 3, height: 2 })).ok;

    assert.deepEqual(await program.invoke('toolbar', 'read_file_bytes', { filepath: '/etc/passwd' }),
      { error: 'Failed to read file /etc/passwd: no record of the library holds this file' });
    assert.deepEqual(await program.invoke('dashboard', 'read_thumbnail', { filepath: notes, width: 8, height: 8 }),
      { error: `Failed to read file ${notes}: no record of the library holds this file` });
    assert.deepEqual(await program.invoke('editor-1', 'save_capture_to_file', { pngBytes: [35, 33], path: autostart }),
      { error: `Failed to save file: ${autostart}: the save dialog did not choose this path in this window` });
    assert.ok(!existsSync(join(home, '.config')), 'nothing was written');
    assert.deepEqual(await program.invoke('editor-1', 'queue_upload', { id: capture.id, filepath: notes, filename: 'notes.txt' }),
      { error: `Failed to queue upload: ${notes} is not the file of capture ${capture.id}` });
    // A record the page made up would make the file readable: refused as well.
    const forged = { id: 'forged', filepath: '/etc/passwd', thumbnail_path: null, width: 1, height: 1,
      created_at: '2026-12-17T00:00:00.000Z', uploaded_media_id: null, annotations_json: null };
    assert.deepEqual(await program.invoke('dashboard', 'add_capture_records', { records: [forged] }),
      { ok: ['Failed to insert record: /etc/passwd lies neither in a folder chosen for an import in this window nor in the captures folder'] });
    assert.deepEqual(await program.invoke('dashboard', 'scan_folder', { folderPath: home }),
      { error: `Failed to scan folder ${home}: not a folder chosen for an import in this window` });
    assert.deepEqual(libraryRows(program, 'SELECT id FROM pending_uploads'), []);

    // The folder the user picks in the dashboard is scanned and recorded, and its
    // pictures are then read like any capture.
    const picture = join(pictures, 'holiday.png');
    assert.deepEqual(await importThroughDialog(program, 'dashboard', pictures, [picture]), [null]);
    assert.equal((await program.invoke('dashboard', 'scan_folder', { folderPath: pictures })).ok.length, 1);
    assert.deepEqual((await program.invoke('toolbar', 'read_file_bytes', { filepath: picture })).ok,
      [...readFileSync(picture)]);
    // The dialog's grant was the dashboard's, not the editor's.
    assert.deepEqual(await program.invoke('editor-1', 'save_capture_to_file', { pngBytes: [1], path: picture }),
      { error: `Failed to save file: ${picture}: the save dialog did not choose this path in this window` });

    // An export goes where the editor's save dialog pointed, once.
    const exported = join(pictures, 'export.png');
    assert.deepEqual(await chooseInDialog(program, 'editor-1', 'plugin:dialog|save',
      { title: 'Export Capture', defaultPath: exported }, exported), { ok: exported });
    assert.deepEqual(await program.invoke('editor-1', 'save_capture_to_file', { pngBytes: [1, 2, 3], path: exported }),
      { ok: null });
    assert.deepEqual([...readFileSync(exported)], [1, 2, 3]);
    assert.deepEqual(await program.invoke('editor-1', 'save_capture_to_file', { pngBytes: [6, 6], path: exported }),
      { error: `Failed to save file: ${exported}: the save dialog did not choose this path in this window` });
    assert.deepEqual([...readFileSync(exported)], [1, 2, 3], 'the second write went nowhere');

    assert.deepEqual(await program.invoke('editor-1', 'queue_upload',
      { id: capture.id, filepath: capture.filepath, filename: basename(capture.filepath) }), { ok: null });
  } finally {
    await program.stop();
  }
});

test("the toolbar's sync pass uploads the capture an editor queued and nothing a page named", async () => {
  const service = await startWebService();
  const program = await startProgram({ binary: process.env.VANTREL_REAL_PROGRAM, ownData: true,
    settings: settingsFor(service.url), env: { HOME: home } });
  try {
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    const capture = (await program.invoke('toolbar', 'create_capture_from_bytes',
      { pngBytes: pngBytes(3, 2), width: 3, height: 2 })).ok;
    await openWindow(program, 'editor-queue', 'index.html');
    assert.match((await program.invoke('editor-queue', 'queue_upload',
      { id: 'made-up', filepath: notes, filename: 'notes.txt' })).error, /is not the file of capture made-up$/);
    assert.deepEqual(await program.invoke('editor-queue', 'queue_upload',
      { id: capture.id, filepath: capture.filepath, filename: basename(capture.filepath) }), { ok: null });
    await program.invoke('toolbar', 'store_token', { token: 'vtl_e2e-reach' });
    await program.script('toolbar', 'setTimeout(() => location.reload(), 0); return true;');

    await waitFor('the queue emptied', () => libraryRows(program, 'SELECT id FROM pending_uploads').length === 0, 20000);
    const uploads = service.requests.filter((r) => r.route === 'POST /api/media/upload');
    assert.deepEqual(uploads.map((upload) => upload.parts.map((part) => part.filename)), [[basename(capture.filepath)]]);
  } finally {
    await program.invoke('toolbar', 'clear_token').catch(() => {});
    await program.stop();
    await service.close();
  }
});
