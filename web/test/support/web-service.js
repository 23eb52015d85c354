// What the node tests of the web-service modules run on: the fake web service of
// tests/fixtures, and a stand-in for the native commands those modules call,
// answering through the fake bridge the way the program does.
import { readFileSync } from 'node:fs';
import { setImmediate as turn } from 'node:timers/promises';
import { settingsFor } from '../../../tests/fixtures/settings.mjs';
import { startWebService } from '../../../tests/fixtures/web-service/service.mjs';
import { defaultBaseUrl } from '../../src/shared/build-settings.js';
import { installFakeBridge } from './fake-bridge.js';

export { startWebService };

// Node's fetch may reach loopback only. A request to the built-in address goes to
// the fake service instead, and `redirected` records the address it was meant for.
export function keepFetchLocal(service) {
  const realFetch = globalThis.fetch;
  const redirected = [];
  globalThis.fetch = (input, init) => {
    const address = String(input instanceof Request ? input.url : input);
    if (address.startsWith(`${defaultBaseUrl}/`)) {
      redirected.push(address);
      return realFetch(service.url + address.slice(defaultBaseUrl.length), init);
    }
    if (!address.startsWith('http://127.0.0.1:')) {
      return Promise.reject(new TypeError(`the tests reach no address outside this machine: ${address}`));
    }
    return realFetch(input, init);
  };
  return { redirected, restore: () => (globalThis.fetch = realFetch) };
}


// The program's side of the commands these modules use. `refuse[cmd]` makes a
// command refuse with that text, as the native side does (a plain string).
// Queue rows and captures follow the rules of the library and the queue.
// `handle(cmd, args)` answers one request as {ok} or {error}.
export function createBackend({ url }) {
  const backend = {
    settings: settingsFor(url),
    token: 'vtl_test-token',
    deviceId: '6f1c2b1e-1111-4a2b-9c3d-000000000001',
    refuse: {},
    queue: [], // PendingUpload rows
    captures: new Map(), // id -> CaptureRecord
    stored: [], // tokens given to store_token
    opened: [], // addresses given to the shell's open
    calls: [],
    useUrl(next) {
      backend.settings = settingsFor(next);
    },
    queueRow({ id, filepath, filename, status = 'pending', attempts = 0, createdAt }) {
      backend.queue.push({
        id,
        filepath,
        filename,
        status,
        attempts,
        last_error: null,
        created_at: createdAt ?? `2025-01-01 00:00:${String(backend.queue.length).padStart(2, '0')}`,
      });
    },
    row: (id) => backend.queue.find((row) => row.id === id),
  };
  const commands = {
    get_settings: () => backend.settings,
    get_token: () => backend.token,
    get_device_id: () => backend.deviceId,
    store_token: ({ token }) => {
      backend.stored.push(token);
      backend.token = token;
      return null;
    },
    clear_token: () => {
      backend.token = null;
      return null;
    },
    'plugin:shell|open': ({ path }) => {
      backend.opened.push(path);
      return null;
    },
    get_pending_uploads: () =>
      backend.queue
        .filter((row) => row.status === 'pending' || row.status === 'failed')
        .sort((a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0))
        .map((row) => ({ ...row })),
    read_file_bytes: ({ filepath }) => {
      try {
        return [...readFileSync(filepath)];
      } catch (error) {
        throw `Failed to read file ${filepath}: ${error.message}`;
      }
    },
    mark_upload_done: ({ id }) => {
      backend.queue = backend.queue.filter((row) => row.id !== id);
      return null;
    },
    mark_upload_failed: ({ id, error }) => {
      const row = backend.row(id);
      if (row) Object.assign(row, { status: 'failed', attempts: row.attempts + 1, last_error: error });
      return null;
    },
    get_capture: ({ id }) => backend.captures.get(id) ?? null,
    update_capture: ({ id, pngBytes, annotationsJson, uploadedMediaId }) => {
      // The program reads the media id as a text or nothing, and refuses the rest.
      if (uploadedMediaId !== null && typeof uploadedMediaId !== 'string') {
        throw `invalid args \`uploadedMediaId\` for command \`update_capture\`: invalid type: ${typeof uploadedMediaId}, expected a string`;
      }
      const capture = backend.captures.get(id);
      if (!capture) throw `Capture not found: ${id}`;
      if (annotationsJson !== null) capture.annotations_json = annotationsJson;
      if (uploadedMediaId !== null) capture.uploaded_media_id = uploadedMediaId;
      if (pngBytes !== null) capture.changedPixels = true;
      return { ...capture };
    },
  };
  backend.handle = async (cmd, args) => {
    backend.calls.push({ cmd, args });
    if (Object.hasOwn(backend.refuse, cmd)) return { error: backend.refuse[cmd] };
    const command = commands[cmd];
    if (!command) return { error: `Command ${cmd} not found` };
    try {
      return { ok: (await command(args)) ?? null };
    } catch (error) {
      return { error: String(error) };
    }
  };
  backend.count = (cmd) => backend.calls.filter((call) => call.cmd === cmd).length;
  return backend;
}

// The backend behind node's fake bridge, for modules imported into the test.
export function installBackend(options) {
  const backend = createBackend(options);
  installFakeBridge(({ cmd, args }) => backend.handle(cmd, args));
  return backend;
}

// A fresh copy of a page module, as a newly opened window loads it, with its own
// module state. Its imports (the bindings) are shared, as they hold none.
let pageCount = 0;
export function loadPageModule(name) {
  pageCount += 1;
  return import(new URL(`../../src/shared/${name}.js?page=${pageCount}`, import.meta.url).href);
}

// Lets real I/O run (a test's own clock stands still) until `check` holds.
export async function until(what, check, timeout = 5000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await turn();
  }
}
