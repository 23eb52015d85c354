// Byte values cross the page bridge raw: arguments given as Uint8Array, ArrayBuffer
// or plain arrays reach the program as bytes, and bytes come back as Uint8Arrays,
// byte for byte, through the pages' own bridge modules on the program's carrier.
// Bytes go in where the toolbar parks them and come out in an editor window, as each
// window holds only the commands its page calls.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chooseInDialog, importThroughDialog, startProgram } from './harness.mjs';

let program;
before(async () => {
  program = await startProgram({ ownData: true });
  await program.pageModules('toolbar');
  await inPage(
    'toolbar',
    `await window.__modules.core.invoke('plugin:webview|create_webview_window',
       { options: { label: 'editor-1', url: 'index.html', width: 300, height: 200 } });`,
  );
  await program.pageModules('editor-1');
});
after(() => program.stop());

async function inPage(label, body, ...args) {
  const outcome = await program.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// Page helpers: a pattern of a size, in each form a page may hold bytes, and what a
// value that came back looks like (kept short: the bytes stay in the page).
const helpers = `
  const pattern = (size, seed = 7) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 131 + seed) % 256;
    return bytes;
  };
  const inForm = (bytes, form) =>
    form === 'Uint8Array' ? bytes : form === 'ArrayBuffer' ? bytes.slice().buffer : Array.from(bytes);
  const seen = (value, expected) => {
    if (!(value instanceof Uint8Array)) return 'not a Uint8Array: ' + Object.prototype.toString.call(value);
    if (value.length !== expected.length) return 'length ' + value.length;
    for (let i = 0; i < value.length; i++) if (value[i] !== expected[i]) return 'differs at ' + i;
    return 'equal';
  };
  const { ipc } = window.__modules;`;

const sizes = [0, 1, 65535, 65536, 65537, 20 * 1024 * 1024];
const forms = ['Uint8Array', 'ArrayBuffer', 'plain array'];

test('bytes of every size and form come back as the same bytes in a Uint8Array', async () => {
  for (const size of sizes) {
    for (const form of forms) {
      await inPage(
        'toolbar',
        `${helpers}
         const [size, form] = arguments;
         await ipc.setPendingCapture(inForm(pattern(size), form));`,
        size,
        form,
      );
      const single = await inPage(
        'editor-1',
        `${helpers}
         return seen(await ipc.getPendingCapture(), pattern(arguments[0]));`,
        size,
      );
      assert.equal(single, 'equal', `${size} bytes as ${form}`);
    }
  }
  await inPage(
    'toolbar',
    `${helpers}
     const images = [pattern(65537), pattern(0), pattern(3, 1)];
     await ipc.setMultiPending([images[0], images[1].buffer, Array.from(images[2])]);`,
  );
  const list = await inPage(
    'editor-1',
    `${helpers}
     const images = [pattern(65537), pattern(0), pattern(3, 1)];
     const taken = await ipc.getMultiPending();
     return [taken.length, ...taken.map((image, i) => seen(image, images[i]))];`,
  );
  assert.deepEqual(list, [3, 'equal', 'equal', 'equal']);
});

test('a list of more byte buffers than one message carries crosses either way whole', async () => {
  const sameList = (taken, n) =>
    Array.isArray(taken) &&
    taken.length === n &&
    taken.every((image, i) => image.length === 3 && image.every((byte, at) => byte === (at * 131 + i) % 256));
  for (const n of [252, 253, 1000]) {
    // Carried to the program, read back as text.
    const parked = await inPage(
      'toolbar',
      `${helpers}
       await ipc.setMultiPending(Array.from({ length: arguments[0] }, (_, i) => pattern(3, i)));
       return 'parked';`,
      n,
    );
    assert.equal(parked, 'parked', `${n} buffers to the program`);
    const asText = await program.invoke('editor-1', 'get_multi_pending');
    assert.ok(sameList(asText.ok, n), `${n} buffers to the program arrive whole`);

    // Parked as text, carried back to the page.
    const images = Array.from({ length: n }, (_, i) => Array.from({ length: 3 }, (__, at) => (at * 131 + i) % 256));
    assert.deepEqual(await program.invoke('toolbar', 'set_multi_pending', { images }), { ok: null });
    const carried = await inPage(
      'editor-1',
      `${helpers}
       return Array.from(await ipc.getMultiPending(), (image) => Array.from(image));`,
    );
    assert.ok(sameList(carried, n), `${n} buffers to the page arrive whole`);
  }
});

test('bytes written to a file and read back are the same bytes', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-bytes-'));
  const sizes = [0, 65537, 20 * 1024 * 1024];
  try {
    // Each written where the user pointed the editor's save dialog.
    for (const size of sizes) {
      const path = join(folder, `${size}.bin`);
      assert.deepEqual(await chooseInDialog(program, 'editor-1', 'plugin:dialog|save',
        { title: `Save ${size} bytes`, defaultPath: path }, path), { ok: path });
      const outcome = await inPage(
        'editor-1',
        `${helpers}
         await ipc.saveCaptureToFile(pattern(arguments[0], 11), arguments[1]);
         return 'saved';`,
        size,
        path,
      );
      assert.equal(outcome, 'saved', `${size} bytes`);
      const written = readFileSync(path);
      assert.equal(written.length, size);
      assert.ok(written.every((value, i) => value === (i * 131 + 11) % 256), `${size} bytes on disk`);
    }
    // Read back once the library holds them, imported from their folder.
    await inPage(
      'toolbar',
      `await window.__modules.core.invoke('plugin:webview|create_webview_window',
         { options: { label: 'dashboard', url: 'dashboard.html', width: 300, height: 200 } });`,
    );
    const files = sizes.map((size) => join(folder, `${size}.bin`));
    assert.deepEqual(await importThroughDialog(program, 'dashboard', folder, files), files.map(() => null));
    for (const [n, size] of sizes.entries()) {
      const outcome = await inPage(
        'editor-1',
        `${helpers}
         return seen(await ipc.readFileBytes(arguments[1]), pattern(arguments[0], 11));`,
        size,
        files[n],
      );
      assert.equal(outcome, 'equal', `${size} bytes`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('bytes that are no bytes are refused with the reader\'s reason, and the slot keeps its capture', async () => {
  const refusals = await inPage(
    'toolbar',
    `${helpers}
     await ipc.setPendingCapture(pattern(5));
     const refusals = [];
     for (const data of [[1, 256], [1, -1], [0.5], ['1'], 'bytes', { length: 1, 0: 1 }]) {
       refusals.push(await ipc.setPendingCapture(data).then(() => 'accepted', (reason) => reason));
     }
     return refusals;`,
  );
  const kept = await inPage('editor-1', `${helpers}
     return seen(await ipc.getPendingCapture(), pattern(5));`);
  assert.deepEqual([refusals, kept], [
    [
      'invalid args `data` for command `set_pending_capture`: invalid byte at index 1: found 256, expected an integer from 0 to 255',
      'invalid args `data` for command `set_pending_capture`: invalid byte at index 1: found a negative number, expected an integer from 0 to 255',
      'invalid args `data` for command `set_pending_capture`: invalid byte at index 0: found a number with a fraction or exponent, expected an integer from 0 to 255',
      'invalid args `data` for command `set_pending_capture`: invalid byte at index 0: found a string, expected an integer from 0 to 255',
      'invalid args `data` for command `set_pending_capture`: invalid type: found a string, expected an array of bytes',
      'invalid args `data` for command `set_pending_capture`: invalid type: found an object, expected an array of bytes',
    ],
    'equal',
  ]);
});

test('a byte event from one window reaches a listening window as Uint8Arrays', async () => {
  await inPage(
    'toolbar',
    `await window.__modules.core.invoke('plugin:webview|create_webview_window',
       { options: { label: 'editor-receiver', url: 'index.html', width: 300, height: 200 } });`,
  );
  await program.pageModules('editor-receiver');
  await inPage(
    'editor-receiver',
    `window.__heard = [];
     await window.__modules.event.listen('capture-complete', ({ payload }) => window.__heard.push(payload));`,
  );
  const sent = await inPage(
    'toolbar',
    `${helpers}
     const { emit, emitTo } = window.__modules.event;
     await emit('capture-complete', { bytes: pattern(3), note: 'small' });
     await emitTo('editor-receiver', 'capture-complete', { bytes: pattern(20 * 1024 * 1024), list: [pattern(70000).buffer, 5] });
     return true;`,
  );
  assert.ok(sent);
  const heard = await inPage(
    'editor-receiver',
    `${helpers}
     while (window.__heard.length < 2) await new Promise((resolve) => setTimeout(resolve, 20));
     const [small, large] = window.__heard;
     return [small.note, seen(small.bytes, pattern(3)), seen(large.bytes, pattern(20 * 1024 * 1024)),
             seen(large.list[0], pattern(70000)), large.list[1]];`,
  );
  assert.deepEqual(heard, ['small', 'equal', 'equal', 'equal', 5]);
});

// The carrier spoken to directly, as a faulty page would.
test('a malformed request on the carrier is refused, and the program goes on', async () => {
  const replies = await inPage(
    'toolbar',
    `const send = (header, buffers) => new Promise((resolve) =>
       window.__vantrelCarrier.send(header, buffers, (failure, reply) => resolve(failure ?? reply)));
     const bytes = (size) => new Uint8Array(size);
     const request = (bytesListed) =>
       JSON.stringify({ cmd: 'set_pending_capture', args: { data: null }, bytes: bytesListed });
     return [
       await send(request([{ at: ['args', 'data'], size: 10 }]), [bytes(9)]),
       await send(request([{ at: ['args', 'data'], size: 10 }]), [bytes(11)]),
       await send(request([{ at: ['args', 'data'], size: 1 }]), []),
       await send(request([]), [bytes(1)]),
       await send(request([{ at: ['cmd'], size: 1 }]), [bytes(1)]),
       await send(request([{ at: ['args', 'data', 0], size: 1 }]), [bytes(1)]),
       await send(request([{ at: ['args', 'path'], size: 1 }]), [bytes(1)]),
       await send('{"cmd":"set_pending_capture","args":{', []),
       await send(JSON.stringify({ cmd: 'set_pending_capture', args: { data: [] } }), []),
       frames.length === 0 && (() => {
         const frame = document.createElement('iframe');
         document.body.append(frame);
         return frame.contentWindow.__vantrelCarrier === undefined;
       })(),
     ];`,
  );
  assert.deepEqual(replies.map((reply) => (typeof reply === 'string' ? JSON.parse(reply) : reply)), [
    { error: 'invalid bridge request: byte value 0 declared as 10 bytes, 9 sent' },
    { error: 'invalid bridge request: byte value 0 declared as 10 bytes, 11 sent' },
    { error: 'invalid bridge request: 1 byte values declared, 0 sent' },
    { error: 'invalid bridge request: 0 byte values declared, 1 sent' },
    { error: 'invalid bridge request: byte value 0: a byte value\'s path must start with "args"' },
    { error: 'invalid bridge request: byte value 0 has no place at ["data",0]' },
    { error: 'invalid bridge request: byte value 0 has no place at ["path"]' },
    { error: 'invalid bridge request: invalid arguments: expected a member name' },
    { ok: null },
    true,
  ]);
});

// The program takes at most 512 MiB in one request: more is refused in the page, before
// it is copied anywhere, and the carrier goes on.
test('a request of more bytes than the program takes is refused before it leaves the page', async () => {
  const outcome = await inPage(
    'toolbar',
    `const { invoke } = window.__modules.core;
     const refusal = (promise) => promise.then(() => 'answered', (reason) => reason);
     const half = new Uint8Array(300 * 1024 * 1024);
     return [
       await refusal(invoke('set_multi_pending', { images: [half, half] })),
       await invoke('set_pending_capture', { data: new Uint8Array([1, 2, 3]) }),
     ];`,
  );
  assert.deepEqual(outcome, [
    'Failed to send set_multi_pending: one request carries at most 512 MiB of bytes',
    null,
  ]);
});
