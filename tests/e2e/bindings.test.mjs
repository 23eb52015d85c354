// The pages' command bindings (web/src/shared/ipc.js) against the program's own
// dispatcher: each binding's request names a command the program knows, with
// arguments it reads, from a window whose page may call it; and what a binding's
// optional arguments say reaches the library.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { pngBytes } from '../../web/test/support/png.js';
import { startProgram } from './harness.mjs';

const grants = JSON.parse(readFileSync(new URL('../../config/page-grants.json', import.meta.url), 'utf8'));
// One window for each page, under a label its grant names.
const windows = { toolbar: 'toolbar.html', overlay: 'overlay.html', settings: 'settings.html', dashboard: 'dashboard.html', 'editor-1': 'index.html' };
const grantedTo = (label) => grants.windows.find((grant) => grant.page === windows[label]).commands;

let program;
let folder;
before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'vantrel-bindings-'));
  program = await startProgram({ ownData: true });
  for (const [label, url] of Object.entries(windows)) {
    if (label !== 'toolbar') {
      await program.invoke('toolbar', 'plugin:webview|create_webview_window', {
        options: { label, url, width: 300, height: 200, visible: false },
      });
    }
    await program.pageModules(label);
  }
});
after(async () => {
  await program.stop();
  rmSync(folder, { recursive: true, force: true });
});

// Calls a binding in the window's page: its value, or the refusal's text.
async function call(label, name, args) {
  const outcome = await program.script(
    label,
    `try {
       const value = await window.__modules.ipc[arguments[0]](...arguments[1]);
       return { ok: value instanceof Uint8Array ? Array.from(value) : value };
     } catch (error) {
       return { refused: String(error) };
     }`,
    name,
    args,
  );
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

const png = pngBytes(2, 2);
const record = {
  id: 'bound-1', filepath: '/nowhere/bound-1.png', thumbnail_path: null, width: 2, height: 2,
  created_at: '2026-01-01 00:00:00', uploaded_media_id: null, annotations_json: null,
};

test("every binding's request is one the program reads, from a window that may send it", async () => {
  const settings = (await call('settings', 'getSettings', [])).ok;
  // binding and its arguments; what the body answers does not matter here
  const calls = [
    ['openScreenRecordingSettings', []],
    ['captureFullscreen', []],
    ['captureActiveWindow', []],
    ['captureRegion', [0, 0, 10, 10]],
    ['setPendingCapture', [png]],
    ['getPendingCapture', []],
    ['setMultiPending', [[png, png]]],
    ['getMultiPending', []],
    ['copyImageToClipboard', [png]],
    ['saveCaptureToFile', [png, join(folder, 'saved.png')]],
    ['getDeviceId', []],
    ['getCapturesDir', []],
    ['getSettings', []],
    ['saveSettings', [settings]],
    ['storeToken', ['vtl_bound']],
    ['getToken', []],
    ['isAuthenticated', []],
    ['clearToken', []],
    ['queueUpload', ['bound-1', '/nowhere/bound-1.png', 'bound-1.png']],
    ['getPendingUploads', []],
    ['markUploadFailed', ['bound-1', 'boom']],
    ['markUploadDone', ['bound-1']],
    ['readFileBytes', [join(folder, 'saved.png')]],
    ['readThumbnail', [join(folder, 'saved.png'), 1, 1]],
    ['addCaptureRecord', [record]],
    ['addCaptureRecords', [[{ ...record, id: 'bound-2' }]]],
    ['getCapture', ['bound-1']],
    ['getRecentCaptures', []],
    ['getCapturesWithSync', []],
    ['updateCapture', [{ id: 'bound-1', uploadedMediaId: 'media-1' }]],
    ['createCaptureFromBytes', [png, 2, 2]],
    ['deleteCaptureRecord', ['bound-1']],
    ['scanFolder', [folder]],
    ['countCaptures', []],
    ['searchCaptures', ['bound']],
  ];
  const { value: bindings } = await program.script('toolbar', `
    return Object.entries(window.__modules.ipc)
      .filter(([name, value]) => typeof value === 'function' && !name.startsWith('bytesTo'))
      .map(([name]) => name);`);
  assert.deepEqual(calls.map(([name]) => name).sort(), bindings.sort(), 'a call for every binding');

  const refusedAsUnread = /^invalid args `|^command \S+ not found$/;
  const aclRefusal = (answer) => /^Command \S+ not allowed by ACL$/.test(answer.refused ?? '');
  for (const [name, args] of calls) {
    let answer;
    for (const label of Object.keys(windows)) {
      answer = await call(label, name, args);
      if (!aclRefusal(answer)) break;
    }
    assert.doesNotMatch(answer.refused ?? '', refusedAsUnread, `${name}: ${answer.refused}`);
    if (aclRefusal(answer)) {
      // Refused everywhere: a command the program knows, which no page may call.
      const command = /^Command (\S+)/.exec(answer.refused)[1];
      assert.ok(Object.keys(windows).every((label) => !grantedTo(label).includes(command)), `${name}: ${command}`);
    }
  }
});

test('what the optional arguments say reaches the library', async () => {
  const made = (await call('toolbar', 'createCaptureFromBytes', [png, 2, 2, '[1]'])).ok;
  assert.equal(made.annotations_json, '[1]', 'the annotation list of a new capture');
  assert.equal((await call('toolbar', 'createCaptureFromBytes', [png, 2, 2])).ok.annotations_json, null);
  const other = pngBytes(3, 1);
  // field given, and what the record then holds
  const updates = [
    [{ annotationsJson: '[2]' }, { annotations_json: '[2]', uploaded_media_id: null }],
    [{ uploadedMediaId: 'media-9' }, { annotations_json: '[2]', uploaded_media_id: 'media-9' }],
    [{ pngBytes: other }, { annotations_json: '[2]', uploaded_media_id: 'media-9' }],
  ];
  for (const [given, holds] of updates) {
    const updated = (await call('toolbar', 'updateCapture', [{ id: made.id, ...given }])).ok;
    assert.deepEqual({ annotations_json: updated.annotations_json, uploaded_media_id: updated.uploaded_media_id }, holds, JSON.stringify(given));
  }
  assert.deepEqual((await call('toolbar', 'readFileBytes', [made.filepath])).ok, other, 'the new picture');
  for (const [label, name] of [['dashboard', 'getRecentCaptures'], ['toolbar', 'getCapturesWithSync']]) {
    assert.ok((await call(label, name, [])).ok.length >= 2, name);
    assert.equal((await call(label, name, [1])).ok.length, 1, `${name} with a limit`);
  }
});
