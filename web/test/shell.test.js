import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { installFakeBridge } from './support/fake-bridge.js';

// The native side as far as these modules see it: listener ids, stored
// payloads and window requests.
let nextListenerId = 1;
const stored = new Map();
let createReply = { ok: null };
const bridge = installFakeBridge(defaultResponder);
function defaultResponder({ cmd, args }) {
  if (cmd === 'plugin:event|listen') return { ok: nextListenerId++ };
  if (cmd === '__event_payload') return { ok: stored.get(args.id) };
  if (cmd === 'plugin:webview|create_webview_window') return createReply;
  if (cmd === 'plugin:window|get_all_windows') return { ok: ['toolbar', 'overlay'] };
  return { ok: null };
}

const { invoke, ready, currentLabel } = await import('../src/shell/core.js');
const { listen, once, emit, emitTo } = await import('../src/shell/event.js');
const { WebviewWindow, getCurrentWindow } = await import('../src/shell/window.js');
const dialog = await import('../src/shell/dialog.js');
const { openUrl } = await import('../src/shell/opener.js');

const shell = globalThis.__vantrelShell;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const sent = (cmd) => bridge.requests.filter((request) => request.cmd === cmd);

beforeEach(() => {
  bridge.requests.length = 0;
  bridge.setResponder(defaultResponder);
  createReply = { ok: null };
});

describe('core bridge', () => {
  it('answers ok values and rejects with the plain error text', async () => {
    bridge.setResponder(() => ({ ok: { a: [1, 2] } }));
    assert.deepEqual(await invoke('get_settings', {}), { a: [1, 2] });
    bridge.setResponder(() => ({ error: 'Command plugin:window|set_resizable not allowed by ACL' }));
    await assert.rejects(invoke('plugin:window|set_resizable', { label: 'x' }), (reason) =>
      reason === 'Command plugin:window|set_resizable not allowed by ACL');
  });

  it('rejects a reply that is neither ok nor error with a text naming the command', async () => {
    for (const reply of [{}, [1], 'plain', null]) {
      bridge.setResponder(() => reply);
      await assert.rejects(invoke('get_token', {}), (reason) =>
        typeof reason === 'string' && reason.includes('get_token'), JSON.stringify(reply));
    }
  });

  it('reads the label injected before the page and sends ready', async () => {
    assert.equal(currentLabel(), 'test-window');
    assert.equal(getCurrentWindow().label, 'test-window');
    await ready();
    assert.deepEqual(bridge.requests, [{ cmd: '__ready', args: {} }]);
  });
});

// The program's carrier as a page sees it: send(header, buffers, callback).
function installFakeCarrier(answer) {
  const sends = [];
  globalThis.__vantrelCarrier = {
    send(header, buffers, callback) {
      sends.push({ header: JSON.parse(header), buffers });
      queueMicrotask(() => answer(callback, JSON.parse(header), buffers));
    },
  };
  return sends;
}

describe('byte carrier', () => {
  const answerWith = (header, buffers = []) => (callback) => callback(null, JSON.stringify(header), buffers);

  it('sends byte values beside the text, listed where they were, and the rest as JSON', async () => {
    const sends = installFakeCarrier(answerWith({ ok: null }));
    try {
      const bytes = new Uint8Array([1, 2, 3]);
      const buffer = new Uint8Array([9, 8]).buffer;
      const clamped = new Uint8ClampedArray([255]);
      await invoke('plugin:event|emit', {
        event: 'capture-complete',
        payload: { bytes, list: [buffer, 'text', { inner: clamped }], plain: [1, 2] },
      });
      const [{ header, buffers }] = sends;
      assert.deepEqual(header, {
        cmd: 'plugin:event|emit',
        args: { event: 'capture-complete', payload: { bytes: null, list: [null, 'text', { inner: null }], plain: [1, 2] } },
        bytes: [
          { at: ['args', 'payload', 'bytes'], size: 3 },
          { at: ['args', 'payload', 'list', 0], size: 2 },
          { at: ['args', 'payload', 'list', 2, 'inner'], size: 1 },
        ],
      });
      assert.deepEqual(buffers.map((b) => [...b]), [[1, 2, 3], [9, 8], [255]]);
      await invoke('get_settings', {});
      assert.deepEqual(sends[1].header, { cmd: 'get_settings', args: {} }, 'no byte list without bytes');
    } finally {
      delete globalThis.__vantrelCarrier;
    }
  });

  it('puts the answer\'s byte values in their places as Uint8Arrays', async () => {
    const header = {
      ok: { top: null, list: [null, 4], empty: null },
      bytes: [
        { at: ['ok', 'top'], size: 2 },
        { at: ['ok', 'list', 0], size: 1 },
        { at: ['ok', 'empty'], size: 0 },
      ],
    };
    const buffers = [new Uint8Array([5, 6]), new Uint8Array([7]), new Uint8Array(0)];
    installFakeCarrier(answerWith(header, buffers));
    try {
      const value = await invoke('get_pending_capture', {});
      assert.ok(value.top instanceof Uint8Array);
      assert.deepEqual([[...value.top], [...value.list[0]], value.list[1], value.empty.length], [[5, 6], [7], 4, 0]);
      installFakeCarrier(answerWith({ ok: null, bytes: [{ at: ['ok'], size: 3 }] }, [new Uint8Array([1, 2, 3])]));
      assert.deepEqual([...(await invoke('capture_fullscreen', {}))], [1, 2, 3]);
    } finally {
      delete globalThis.__vantrelCarrier;
    }
  });

  it('rejects a transport failure, a refusal and an answer whose bytes do not fit, naming the command', async () => {
    const cases = [
      [(callback) => callback('the view is gone'), 'Failed to send get_token: the view is gone'],
      [answerWith({ error: 'Capture c9 not found' }), 'Capture c9 not found'],
      [answerWith({ ok: null, bytes: [{ at: ['ok'], size: 2 }] }, [new Uint8Array(1)]),
        'Failed to read the reply to get_token: byte value 0 has 1 bytes, not 2'],
      [answerWith({ ok: null, bytes: [] }, [new Uint8Array(1)]),
        'Failed to read the reply to get_token: 0 byte values listed, 1 came'],
      [answerWith({ ok: { a: 1 }, bytes: [{ at: ['ok', 'a'], size: 1 }] }, [new Uint8Array(1)]),
        'Failed to read the reply to get_token: byte value 0 has no place'],
      [(callback) => callback(null, '{"ok":', []), /^Failed to read the reply to get_token: /],
    ];
    try {
      for (const [answer, expected] of cases) {
        installFakeCarrier(answer);
        await assert.rejects(invoke('get_token', {}), (reason) =>
          typeof reason === 'string' && (expected instanceof RegExp ? expected.test(reason) : reason === expected));
      }
    } finally {
      delete globalThis.__vantrelCarrier;
    }
  });

  it('sends byte values as arrays of numbers when there is no carrier', async () => {
    await invoke('set_pending_capture', { data: new Uint8Array([1, 255]), more: new Uint8Array([3]).buffer });
    assert.deepEqual(bridge.requests, [{ cmd: 'set_pending_capture', args: { data: [1, 255], more: [3] } }]);
  });
});

describe('events', () => {
  it('keeps one native listener per event and fans deliveries out to every handler', async () => {
    const heard = [];
    const nativeId = nextListenerId;
    const unlistenA = await listen('capture-ready', (e) => heard.push(['a', e]));
    const unlistenB = await listen('capture-ready', (e) => heard.push(['b', e]));
    assert.equal(sent('plugin:event|listen').length, 1);
    shell.deliver('capture-ready', { captureId: 'c1' });
    await settle();
    const delivery = { event: 'capture-ready', payload: { captureId: 'c1' } };
    assert.deepEqual(heard, [['a', delivery], ['b', delivery]]);
    await unlistenA();
    assert.equal(sent('plugin:event|unlisten').length, 0);
    await unlistenB();
    assert.deepEqual(sent('plugin:event|unlisten').map((r) => r.args), [
      { event: 'capture-ready', id: nativeId },
    ]);
    shell.deliver('capture-ready', { captureId: 'c2' });
    await settle();
    assert.equal(heard.length, 2);
  });

  it('fetches a stored payload and keeps the order of deliveries', async () => {
    const heard = [];
    const unlisten = await listen('capture-complete', ({ payload }) => heard.push(payload));
    const unlistenOther = await listen('shell://destroyed', ({ payload }) => heard.push(payload));
    stored.set(7, { bytes: [1, 2, 3] });
    shell.deliverStored('capture-complete', 7);
    shell.deliver('shell://destroyed', { label: 'overlay' });
    await settle();
    await settle();
    assert.deepEqual(heard, [{ bytes: [1, 2, 3] }, { label: 'overlay' }]);
    assert.deepEqual(sent('__event_payload').map((r) => r.args), [{ id: 7 }]);
    await unlisten();
    await unlistenOther();
  });

  it('goes on delivering after a handler throws', async () => {
    const heard = [];
    const errors = [];
    const original = console.error;
    console.error = (...parts) => errors.push(parts);
    const unlistenA = await listen('x', () => {
      throw new Error('bad handler');
    });
    const unlistenB = await listen('x', ({ payload }) => heard.push(payload));
    shell.deliver('x', 1);
    await settle();
    console.error = original;
    assert.deepEqual(heard, [1]);
    assert.equal(errors.length, 1);
    await unlistenA();
    await unlistenB();
  });

  it('once hears one delivery and then stops listening', async () => {
    const heard = [];
    await once('open-dashboard', ({ payload }) => heard.push(payload));
    shell.deliver('open-dashboard', null);
    shell.deliver('open-dashboard', 'again');
    await settle();
    await settle();
    assert.deepEqual(heard, [null]);
    assert.equal(sent('plugin:event|unlisten').length, 1);
  });

  it('emits with null for a missing payload', async () => {
    await emit('show-home-panel');
    await emitTo('toolbar', 'capture-trigger', 'region');
    assert.deepEqual(bridge.requests, [
      { cmd: 'plugin:event|emit', args: { event: 'show-home-panel', payload: null } },
      { cmd: 'plugin:event|emit_to', args: { target: 'toolbar', event: 'capture-trigger', payload: 'region' } },
    ]);
  });
});

describe('windows', () => {
  it('listens for notices before asking, and replays a notice that came before once()', async () => {
    const editor = new WebviewWindow('editor-1', { url: 'index.html', width: 900 });
    await settle();
    const order = bridge.requests.map((r) => r.cmd);
    assert.ok(order.indexOf('plugin:webview|create_webview_window') > order.lastIndexOf('plugin:event|listen'));
    assert.deepEqual(sent('plugin:webview|create_webview_window')[0].args, {
      options: { url: 'index.html', width: 900, label: 'editor-1' },
    });
    shell.deliver('shell://created', { label: 'editor-2' });
    shell.deliver('shell://created', { label: 'editor-1' });
    await settle();
    const heard = [];
    editor.once('shell://created', (notice) => heard.push(notice));
    await settle();
    assert.deepEqual(heard, [{ event: 'shell://created', payload: { label: 'editor-1' } }]);
    const gone = [];
    editor.once('shell://destroyed', ({ payload }) => gone.push(payload.label));
    shell.deliver('shell://destroyed', { label: 'editor-1' });
    await settle();
    assert.deepEqual(gone, ['editor-1']);
  });

  it('turns a refused request into shell://error for that window', async () => {
    createReply = { error: 'Window label editor-3 already exists' };
    const editor = new WebviewWindow('editor-3', {});
    const errors = [];
    editor.once('shell://error', ({ payload }) => errors.push(payload));
    await settle();
    await settle();
    assert.deepEqual(errors, [{ label: 'editor-3', error: 'Window label editor-3 already exists' }]);
  });

  it('finds windows by label and sends window operations with it', async () => {
    assert.equal(await WebviewWindow.getByLabel('dashboard'), null);
    const overlay = await WebviewWindow.getByLabel('overlay');
    bridge.requests.length = 0;
    await overlay.setSize(44, 44);
    await overlay.setPosition(12, 30);
    await overlay.setAlwaysOnTop(false);
    await overlay.close();
    assert.deepEqual(bridge.requests, [
      { cmd: 'plugin:window|set_size', args: { label: 'overlay', width: 44, height: 44 } },
      { cmd: 'plugin:window|set_position', args: { label: 'overlay', x: 12, y: 30 } },
      { cmd: 'plugin:window|set_always_on_top', args: { label: 'overlay', value: false } },
      { cmd: 'plugin:window|close', args: { label: 'overlay' } },
    ]);
  });
});

describe('dialogs and the browser', () => {
  it('wraps the options and the address as the native side reads them', async () => {
    await dialog.open({ multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] });
    await dialog.save({ defaultPath: 'capture.png' });
    await openUrl('https://example.invalid/collection/1');
    assert.deepEqual(bridge.requests, [
      { cmd: 'plugin:dialog|open', args: { options: { multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] } } },
      { cmd: 'plugin:dialog|save', args: { options: { defaultPath: 'capture.png' } } },
      { cmd: 'plugin:shell|open', args: { path: 'https://example.invalid/collection/1' } },
    ]);
  });
});
