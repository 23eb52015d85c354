import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { installFakeBridge } from './support/fake-bridge.js';

const bridge = installFakeBridge();
const ipcModule = await import('../src/shared/ipc.js');

const png = [137, 80, 78, 71];
// What a binding sends where its caller leaves an argument out, or gives what only
// looks like none. Whether the program reads each request is the end-to-end story
// of the bindings (tests/e2e/bindings.test.mjs).
// function, arguments, command, argument object sent
const cases = [
  ['getRecentCaptures', [], 'get_recent_captures', { limit: 20 }],
  ['getRecentCaptures', [null], 'get_recent_captures', { limit: 20 }],
  ['getRecentCaptures', [0], 'get_recent_captures', { limit: 0 }],
  ['getCapturesWithSync', [], 'get_captures_with_sync', { limit: 50 }],
  ['getCapturesWithSync', [null], 'get_captures_with_sync', { limit: 50 }],
  ['getCapturesWithSync', [0], 'get_captures_with_sync', { limit: 0 }],
  ['createCaptureFromBytes', [png, 2, 3], 'create_capture_from_bytes', { pngBytes: png, width: 2, height: 3, annotationsJson: null }],
  ['createCaptureFromBytes', [png, 2, 3, ''], 'create_capture_from_bytes', { pngBytes: png, width: 2, height: 3, annotationsJson: '' }],
  ['updateCapture', [{ id: 'c1' }], 'update_capture', { id: 'c1', pngBytes: null, annotationsJson: null, uploadedMediaId: null }],
  ['updateCapture', [{ id: 'c1', annotationsJson: undefined, uploadedMediaId: null }], 'update_capture', { id: 'c1', pngBytes: null, annotationsJson: null, uploadedMediaId: null }],
  ['updateCapture', [{ id: 'c1', annotationsJson: '', uploadedMediaId: '' }], 'update_capture', { id: 'c1', pngBytes: null, annotationsJson: '', uploadedMediaId: '' }],
  ['searchCaptures', ['shot'], 'search_captures', { query: 'shot', limit: 20 }],
  ['searchCaptures', ['shot', null], 'search_captures', { query: 'shot', limit: 20 }],
];

describe('ipc command bindings', () => {
  beforeEach(() => {
    bridge.requests.length = 0;
    bridge.setResponder(() => ({ ok: null }));
  });

  it('fills in what the caller leaves out, and only that', async () => {
    for (const [name, args, cmd, sent] of cases) {
      bridge.requests.length = 0;
      await ipcModule[name](...args);
      assert.deepEqual(bridge.requests, [{ cmd, args: sent }], `${name}(${JSON.stringify(args)})`);
    }
  });

  it('sends one command from each function, each command from one function', async () => {
    const sending = new Map();
    for (const [name, value] of Object.entries(ipcModule)) {
      if (typeof value !== 'function' || name.startsWith('bytesTo')) continue;
      bridge.requests.length = 0;
      await value({});
      assert.equal(bridge.requests.length, 1, name);
      sending.set(name, bridge.requests[0].cmd);
    }
    assert.ok(sending.size > 0);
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
