import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { installFakeBridge } from './support/fake-bridge.js';

const bridge = installFakeBridge();
const ipcModule = await import('../src/shared/ipc.js');

const png = [137, 80, 78, 71];
// function, arguments, command, argument object sent
const cases = [
  ['openScreenRecordingSettings', [], 'open_screen_recording_settings', {}],
  ['captureFullscreen', [], 'capture_fullscreen', {}],
  ['captureActiveWindow', [], 'capture_active_window', {}],
  ['captureRegion', [1, 2, 3, 4], 'capture_region', { x: 1, y: 2, width: 3, height: 4 }],
  ['getPendingCapture', [], 'get_pending_capture', {}],
  ['setPendingCapture', [png], 'set_pending_capture', { data: png }],
  ['setMultiPending', [[png, png]], 'set_multi_pending', { images: [png, png] }],
  ['getMultiPending', [], 'get_multi_pending', {}],
  ['copyImageToClipboard', [png], 'copy_image_to_clipboard', { pngBytes: png }],
  ['saveCaptureToFile', [png, '/tmp/a.png'], 'save_capture_to_file', { pngBytes: png, path: '/tmp/a.png' }],
  ['getDeviceId', [], 'get_device_id', {}],
  ['getCapturesDir', [], 'get_captures_dir', {}],
  ['getSettings', [], 'get_settings', {}],
  ['saveSettings', [{ vantrel_url: 'x' }], 'save_settings', { settings: { vantrel_url: 'x' } }],
  ['storeToken', ['t'], 'store_token', { token: 't' }],
  ['getToken', [], 'get_token', {}],
  ['clearToken', [], 'clear_token', {}],
  ['isAuthenticated', [], 'is_authenticated', {}],
  ['queueUpload', ['c1', '/f.png', 'f.png'], 'queue_upload', { id: 'c1', filepath: '/f.png', filename: 'f.png' }],
  ['getPendingUploads', [], 'get_pending_uploads', {}],
  ['markUploadDone', ['c1'], 'mark_upload_done', { id: 'c1' }],
  ['markUploadFailed', ['c1', 'boom'], 'mark_upload_failed', { id: 'c1', error: 'boom' }],
  ['readFileBytes', ['/f.png'], 'read_file_bytes', { filepath: '/f.png' }],
  ['readThumbnail', ['/f.png', 372, 233], 'read_thumbnail', { filepath: '/f.png', width: 372, height: 233 }],
  ['addCaptureRecord', [{ id: 'r' }], 'add_capture_record', { record: { id: 'r' } }],
  ['getRecentCaptures', [7], 'get_recent_captures', { limit: 7 }],
  ['getRecentCaptures', [], 'get_recent_captures', { limit: 20 }],
  ['getRecentCaptures', [null], 'get_recent_captures', { limit: 20 }],
  ['deleteCaptureRecord', ['c1'], 'delete_capture_record', { id: 'c1' }],
  ['getCapture', ['c1'], 'get_capture', { id: 'c1' }],
  ['createCaptureFromBytes', [png, 2, 3, '[]'], 'create_capture_from_bytes', { pngBytes: png, width: 2, height: 3, annotationsJson: '[]' }],
  ['createCaptureFromBytes', [png, 2, 3], 'create_capture_from_bytes', { pngBytes: png, width: 2, height: 3, annotationsJson: null }],
  ['updateCapture', [{ id: 'c1' }], 'update_capture', { id: 'c1', pngBytes: null, annotationsJson: null, uploadedMediaId: null }],
  ['updateCapture', [{ id: 'c1', pngBytes: png, annotationsJson: '[]', uploadedMediaId: 'm9' }], 'update_capture', { id: 'c1', pngBytes: png, annotationsJson: '[]', uploadedMediaId: 'm9' }],
  ['updateCapture', [{ id: 'c1', annotationsJson: undefined, uploadedMediaId: null }], 'update_capture', { id: 'c1', pngBytes: null, annotationsJson: null, uploadedMediaId: null }],
  ['getCapturesWithSync', [], 'get_captures_with_sync', { limit: 50 }],
  ['getCapturesWithSync', [null], 'get_captures_with_sync', { limit: 50 }],
  ['getCapturesWithSync', [9], 'get_captures_with_sync', { limit: 9 }],
  ['scanFolder', ['/pics'], 'scan_folder', { folderPath: '/pics' }],
];

describe('ipc command bindings', () => {
  beforeEach(() => {
    bridge.requests.length = 0;
    bridge.setResponder(() => ({ ok: null }));
  });

  it('sends each command with its camelCase argument object and defaults', async () => {
    for (const [name, args, cmd, sent] of cases) {
      bridge.requests.length = 0;
      await ipcModule[name](...args);
      assert.deepEqual(bridge.requests, [{ cmd, args: sent }], `${name}(${JSON.stringify(args)})`);
    }
  });

  it('has a case for every function that sends a command, each command named in one function', async () => {
    const sending = new Map();
    for (const [name, value] of Object.entries(ipcModule)) {
      if (typeof value !== 'function') continue;
      bridge.requests.length = 0;
      await value({});
      for (const { cmd } of bridge.requests) sending.set(name, cmd);
    }
    assert.deepEqual([...sending.keys()].sort(), [...new Set(cases.map(([name]) => name))].sort());
    assert.equal(new Set(sending.values()).size, sending.size);
  });

  it('resolves with the reply value unchanged', async () => {
    const record = { id: 'c1', width: 2, height: 3, annotations_json: null };
    bridge.setResponder(() => ({ ok: record }));
    assert.deepEqual(await ipcModule.getCapture('c1'), record);
    bridge.setResponder(() => ({ ok: png }));
    assert.deepEqual(await ipcModule.captureFullscreen(), png);
  });

  it('rejects with the refusal text itself, never an Error', async () => {
    bridge.setResponder(() => ({ error: 'Capture c9 not found' }));
    await assert.rejects(ipcModule.getCapture('c9'), (reason) => reason === 'Capture c9 not found');
  });

  it('holds every exported function in a frozen namespace', () => {
    const { ipc, ...exported } = ipcModule;
    assert.ok(Object.isFrozen(ipc));
    assert.deepEqual(Object.keys(ipc).sort(), Object.keys(exported).sort());
    for (const [name, value] of Object.entries(ipc)) assert.equal(value, ipcModule[name], name);
  });

  it('hands byte arguments to the carrier as Uint8Arrays, and what is no bytes as it is', async () => {
    const sent = [];
    globalThis.__vantrelCarrier = {
      send(header, buffers, callback) {
        sent.push({ args: JSON.parse(header).args, buffers: buffers.map((b) => [b.constructor.name, ...b]) });
        queueMicrotask(() => callback(null, '{"ok":null}', []));
      },
    };
    try {
      const view = new Uint8Array([7, 8]);
      await ipcModule.setPendingCapture(png);
      await ipcModule.setPendingCapture(view.buffer);
      await ipcModule.setMultiPending([png, view]);
      await ipcModule.updateCapture({ id: 'c1', pngBytes: [1, 256] });
      await ipcModule.createCaptureFromBytes(['1'], 1, 1);
      assert.deepEqual(sent, [
        { args: { data: null }, buffers: [['Uint8Array', ...png]] },
        { args: { data: null }, buffers: [['Uint8Array', 7, 8]] },
        { args: { images: [null, null] }, buffers: [['Uint8Array', ...png], ['Uint8Array', 7, 8]] },
        { args: { id: 'c1', pngBytes: [1, 256], annotationsJson: null, uploadedMediaId: null }, buffers: [] },
        { args: { pngBytes: ['1'], width: 1, height: 1, annotationsJson: null }, buffers: [] },
      ]);
    } finally {
      delete globalThis.__vantrelCarrier;
    }
  });

  it('turns bytes into a PNG blob and a new object URL on every call', async () => {
    const blob = ipcModule.bytesToBlob(png);
    assert.equal(blob.type, 'image/png');
    assert.deepEqual([...new Uint8Array(await blob.arrayBuffer())], png);
    const fromView = ipcModule.bytesToBlob(new Uint8Array(png));
    assert.deepEqual([...new Uint8Array(await fromView.arrayBuffer())], png);
    const first = ipcModule.bytesToDataUrl(png);
    const second = ipcModule.bytesToDataUrl(png);
    assert.match(first, /^blob:/);
    assert.notEqual(first, second);
  });
});
