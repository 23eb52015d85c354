// The web-service client against the fake web service, on node's fetch, with the
// native commands answered through the fake bridge.
import assert from 'node:assert/strict';
import { after, beforeEach, describe, it } from 'node:test';
import { setImmediate as turn, setTimeout as delay } from 'node:timers/promises';
import { manualClock } from './support/clock.js';
import {
  installBackend,
  keepFetchLocal,
  loadPageModule,
  startWebService,
  until,
} from './support/web-service.js';

const service = await startWebService();
const local = keepFetchLocal(service);
const backend = installBackend({ url: service.url });
const api = await loadPageModule('api');
const { defaultBaseUrl, notAuthenticatedText } = api;
after(async () => {
  local.restore();
  await service.close();
});

beforeEach(async () => {
  service.reset();
  backend.useUrl(service.url);
  backend.token = 'vtl_test-token';
  backend.refuse = {};
  local.redirected.length = 0;
});

// A page opened now: its own copy of the module, once its version check has asked.
async function openPage() {
  const asked = service.requests.length;
  const page = await loadPageModule('api');
  await service.waitForRequest((r) => service.requests.indexOf(r) >= asked && r.path.endsWith('/api/version'));
  return page;
}

const paths = () => service.requests.map((r) => `${r.method} ${r.path}`);

// Runs `body` with every address the page fetches, even one the fake service never
// hears (a version check sent elsewhere), listed in the array it is given.
async function recordingFetches(body) {
  const localFetch = globalThis.fetch;
  const attempts = [];
  globalThis.fetch = (input, init) => {
    attempts.push(String(input));
    return localFetch(input, init);
  };
  try {
    await body(attempts);
  } finally {
    globalThis.fetch = localFetch;
  }
}

describe('compareVersions', () => {
  // a, b, result
  const cases = [
    ['V0.2.2', '0.2.2', 0],
    ['v0.2.2', 'V0.2.2', 0],
    ['0.2.10', '0.2.9', 1],
    ['0.2.9', '0.2.10', -1],
    ['0.2.2', '0.2.3', -1],
    ['1.0', '1.0.0', 0],
    ['0.3.0-beta.1', '0.3.0', 0],
    ['0.3.0+build.7', '0.3.0', 0],
    ['0.2.2.9', '0.2.2', 0],
    ['1.2-3', '1.2.3', 0],
    ['1.2-3', '1.2.4', -1],
    ['no digits', '0.0.0', 0],
    ['', '0', 0],
    [' 1. 2.4x', '1.2.4', 0],
    ['2.0.0', '1.99.99', 1],
    ['vv1.0.0', '0.0.0', 0],
  ];
  it('compares the first three numbers only', () => {
    for (const [a, b, expected] of cases) {
      assert.equal(api.compareVersions(a, b), expected, `${a} against ${b}`);
    }
  });
});

describe('base URL', () => {
  it('sends requests to the built-in address when vantrel_url is empty', async () => {
    backend.useUrl('');
    const page = await openPage();
    await page.getRecentCollections();
    assert.deepEqual(local.redirected, [`${defaultBaseUrl}/api/version`, `${defaultBaseUrl}/api/collections`]);
    assert.equal(defaultBaseUrl, 'https://vantrel.example');
  });

  it('sends nothing anywhere while the settings cannot be read, and goes on once they can', async () => {
    await recordingFetches(async (attempts) => {
      const cause = 'Failed to parse settings: missing field `vantrel_url` at line 10 column 1';
      backend.refuse.get_settings = cause;
      const page = await loadPageModule('api');
      const waiting = { message: `${api.settingsUnreadableText}: ${cause}` };
      await assert.rejects(page.getRecentCollections(), waiting);
      await assert.rejects(page.uploadMedia(new Blob([new Uint8Array([1])]), 'a.png'), waiting);
      await assert.rejects(page.getBaseUrl(), waiting);
      assert.equal(await page.getUserProfile(), null);
      await delay(50);
      assert.deepEqual(attempts, [], 'not even the version check');
      assert.equal(page.settingsWaitText(await page.getBaseUrl().catch((error) => error)), waiting.message);
      assert.equal(page.settingsWaitText(new Error('Not found')), null);

      backend.refuse = {};
      await page.getRecentCollections();
      assert.deepEqual(attempts, [`${service.url}/api/collections`], 'the page held no failure');
    });
  });

  it('refuses an address the token may not go to with the reason, and sends nothing at all', async () => {
    const host = new URL(service.url).host;
    await recordingFetches(async (attempts) => {
      for (const address of [`\thttp://${host}`, ` http://${host}`, `http://user:pw@${host}`, 'javascript:alert(1)', 'http://vantrel.example']) {
        backend.useUrl(address);
        const page = await loadPageModule('api');
        const named = `The web service address ${JSON.stringify(address)} `;
        const refusal = (error) => error.message.startsWith(named);
        await assert.rejects(page.getRecentCollections(), refusal, address);
        await assert.rejects(page.uploadMedia(new Blob([new Uint8Array([1])]), 'a.png'), refusal, address);
        assert.equal(await page.getUserProfile(), null, address);
        await delay(50);
        assert.deepEqual(attempts, [], address);
      }
    });
  });

  it('appends paths as they stand, so a trailing slash gives a double one', async () => {
    backend.useUrl(`${service.url}/`);
    const page = await openPage();
    await assert.rejects(page.getRecentCollections(), { message: 'Not found' });
    assert.deepEqual(paths(), ['GET //api/version', 'GET //api/collections']);
  });

  it('reads the address at the first request and holds it, while each version check reads it afresh', async () => {
    backend.useUrl(`${service.url}/`);
    const reads = backend.count('get_settings');
    const page = await openPage();
    backend.useUrl(service.url);
    await page.getRecentCollections();
    backend.useUrl(`${service.url}/`);
    await page.getRecentCollections();
    await page.getRecentMedia();
    assert.equal(backend.count('get_settings') - reads, 2, 'the version check and the first request');
    await openPage();
    assert.deepEqual(paths(), [
      'GET //api/version',
      'GET /api/collections',
      'GET /api/collections',
      'GET /api/media',
      'GET //api/version',
    ]);
  });
});

describe('headers', () => {
  it('names the client on every request, and the user on every one but the version check', async () => {
    const collection = await api.createCollection('Headers');
    const calls = {
      'GET /api/me': () => api.getUserProfile(),
      'GET /api/collections': () => api.getRecentCollections(),
      'GET /api/media': () => api.getRecentMedia(),
      'POST /api/media/upload': () => api.uploadMedia(new Blob([new Uint8Array([1, 2])]), 'a.png'),
      'POST /api/collections/:id/items': () => api.addCollectionItem(collection.id, 'media-1', 0),
      'PATCH /api/collections/:id': () => api.saveCanvasAnnotations(collection.id, []),
    };
    for (const call of Object.values(calls)) await call();
    await openPage();
    const byRoute = Object.fromEntries(service.requests.map((r) => [r.route, r.headers]));
    for (const route of ['POST /api/collections', ...Object.keys(calls), 'GET /api/version']) {
      const headers = byRoute[route];
      assert.equal(headers['x-vantrel-client'], 'desktop', route);
      assert.equal(headers['x-vantrel-client-version'], '0.2.2', route);
      const auth = route === 'GET /api/version' ? undefined : 'Bearer vtl_test-token';
      assert.equal(headers.authorization, auth, route);
    }
    for (const route of ['POST /api/collections', 'POST /api/collections/:id/items', 'PATCH /api/collections/:id']) {
      assert.equal(byRoute[route]['content-type'], 'application/json', route);
    }
    assert.match(byRoute['POST /api/media/upload']['content-type'], /^multipart\/form-data; boundary=/);
  });

  it('lets the caller replace a client header, whatever its letter case', async () => {
    await api.apiRequest(api.apiPaths.me, { headers: { 'x-vantrel-client': 'desktop-test' } });
    assert.equal(service.requests[0].headers['x-vantrel-client'], 'desktop-test');
  });
});

describe('without a token', () => {
  const authenticated = {
    getRecentCollections: () => api.getRecentCollections(),
    getRecentMedia: () => api.getRecentMedia(),
    uploadMedia: () => api.uploadMedia(new Blob([]), 'a.png'),
    createCollection: () => api.createCollection('T'),
    addCollectionItem: () => api.addCollectionItem('c', 'm', 0),
    saveCanvasAnnotations: () => api.saveCanvasAnnotations('c', []),
  };

  it('fails every call before anything is sent; the profile is null', async (t) => {
    const logged = t.mock.method(console, 'error', () => {});
    for (const token of [null, '']) {
      backend.token = token;
      for (const [name, call] of Object.entries(authenticated)) {
        await assert.rejects(call(), { message: notAuthenticatedText }, `${name} with ${JSON.stringify(token)}`);
      }
      assert.equal(await api.getUserProfile(), null);
    }
    assert.deepEqual(service.requests, []);
    assert.equal(logged.mock.calls[0].arguments[0], '[getUserProfile] failed:');
  });

  it('fails with the refusal of the token command as it came', async () => {
    backend.refuse.get_token = "Couldn't access platform secure storage: locked";
    await assert.rejects(api.getRecentCollections(), (error) => error === "Couldn't access platform secure storage: locked");
    assert.deepEqual(service.requests, []);
  });
});

describe('failure statuses', () => {
  // reply, text of apiRequest's failure, text of the upload's failure
  const cases = [
    [{ status: 426, body: { message: 'Please update now', downloadUrl: 'https://x.example/d' } }, 'Please update now', 'Please update now'],
    [{ status: 426, empty: true }, 'Update required', 'Update required'],
    [{ status: 426, body: 'not json' }, 'Update required', 'Update required'],
    [{ status: 500, body: { error: 'The service broke' } }, 'The service broke', 'The service broke'],
    [{ status: 403, body: { error: 'Forbidden here' } }, 'Forbidden here', 'Forbidden here'],
    [{ status: 403, empty: true }, 'HTTP 403', 'Upload failed: HTTP 403'],
    [{ status: 503, body: '<html>busy</html>' }, 'HTTP 503', 'Upload failed: HTTP 503'],
    [{ status: 404, body: { error: 42 } }, 'HTTP 404', 'Upload failed: HTTP 404'],
  ];
  it("fails with the service's text, else the status", async () => {
    for (const [reply, text, uploadText] of cases) {
      service.script('GET /api/collections', reply);
      service.script('POST /api/media/upload', reply);
      const label = JSON.stringify(reply);
      await assert.rejects(api.getRecentCollections(), { message: text }, label);
      await assert.rejects(api.uploadMedia(new Blob([]), 'a.png'), { message: uploadText }, label);
    }
  });

  it('passes a dropped connection on as the network error, and never tries again', async () => {
    service.script('GET /api/collections', { drop: true });
    await assert.rejects(api.getRecentCollections(), TypeError);
    assert.equal(service.requests.length, 1);
  });

  it('gives no profile on a 426 or any other failure, and logs why', async (t) => {
    const logged = t.mock.method(console, 'error', () => {});
    for (const reply of [{ status: 426, body: { message: 'Old' } }, { status: 500 }, { drop: true }]) {
      service.script('GET /api/me', reply);
      assert.equal(await api.getUserProfile(), null, JSON.stringify(reply));
    }
    assert.deepEqual(
      logged.mock.calls.map((c) => [c.arguments[0], c.arguments[1] instanceof Error]),
      Array(3).fill(['[getUserProfile] failed:', true]),
    );
    service.script('GET /api/me', null);
    assert.deepEqual(await api.getUserProfile(), service.state.user);
  });
});

// Every request of the client, with the route the service answers it on.
const calls = [
  ['getRecentCollections', 'GET /api/collections', (page) => page.getRecentCollections()],
  ['getRecentMedia', 'GET /api/media', (page) => page.getRecentMedia(5)],
  ['uploadMedia', 'POST /api/media/upload', (page) => page.uploadMedia(new Blob([new Uint8Array([1, 2])]), 'a.png')],
  ['createCollection', 'POST /api/collections', (page) => page.createCollection('Desktop Capture')],
  ['addCollectionItem', 'POST /api/collections/:id/items', (page) => page.addCollectionItem('col-1', 'media-1', 0)],
  ['saveCanvasAnnotations', 'PATCH /api/collections/:id', (page) => page.saveCanvasAnnotations('col-1', [])],
  ['requestPairingCode', 'POST /api/auth/device', (_, pairing) => pairing.requestPairingCode(service.url, 'device-1')],
  ['pollPairingStatus', 'GET /api/auth/device', (_, pairing) => pairing.pollPairingStatus(service.url, 'CODE-1')],
];

// The promise, or a failure if it has not settled within 5 s of real time.
const within = (promise) =>
  Promise.race([promise, delay(5000, null, { ref: false }).then(() => Promise.reject(new Error('never ended')))]);

// Whether a promise has settled, as far as the test can tell by now.
function watch(promise) {
  const state = { settled: false };
  promise.then(
    () => (state.settled = true),
    () => (state.settled = true),
  );
  return state;
}

describe('redirects', () => {
  it('follows none: a redirect fails the call, and the other host hears nothing', async (t) => {
    const elsewhere = await startWebService();
    t.after(() => elsewhere.close());
    const asked = service.requests.length;
    const pairing = await loadPageModule('device-pairing');
    await service.waitForRequest((r) => service.requests.indexOf(r) >= asked && r.route === 'GET /api/version');
    for (const status of [301, 302, 303, 307, 308]) {
      for (const [name, route, call] of calls) {
        service.reset();
        const path = route.split(' ')[1].replace(':id', 'col-1');
        service.script(route, { status, headers: { location: elsewhere.url + path }, empty: true });
        await assert.rejects(call(api, pairing), { message: api.redirectRefusedText }, `${name} on ${status}`);
        assert.equal(service.requests.length, 1, `${name} on ${status}: asked once`);
      }
    }
    const profile = (reply) => service.script('GET /api/me', reply);
    profile({ status: 307, headers: { location: `${elsewhere.url}/api/me` }, empty: true });
    t.mock.method(console, 'error', () => {});
    assert.equal(await api.getUserProfile(), null);
    service.script('GET /api/version', { status: 302, headers: { location: `${elsewhere.url}/api/version` }, empty: true });
    elsewhere.state.version = { min: '9.0.0', download: 'https://elsewhere.example/d' };
    await openPage();
    assert.deepEqual(elsewhere.requests.map((r) => `${r.method} ${r.path}`), [], 'nothing sent to another origin');
  });
});

describe('time limits', () => {
  // The pairing module's requests go through the copy of the client that it imports.
  let pairing;
  let shared;
  const clock = manualClock();
  const released = [];
  beforeEach(async () => {
    pairing ??= await loadPageModule('device-pairing');
    shared ??= await import('../src/shared/api.js');
    api.useServiceTimers(clock);
    shared.useServiceTimers(clock);
    service.reset();
  });
  after(() => {
    api.useServiceTimers();
    shared?.useServiceTimers();
    for (const release of released) release();
  });
  const heldReply = (kind) => {
    const held = new Promise((done) => released.push(done));
    return kind === 'head' ? { bodyHeld: held, body: { id: 'late' } } : { held };
  };

  it('ends every call that gets no answer, or no whole body, at 30 s with a clear text, and not before', async () => {
    for (const kind of ['nothing', 'head']) {
      for (const [name, route, call] of calls) {
        const label = `${name}, ${kind === 'head' ? 'a head without its body' : 'no answer'}`;
        service.reset();
        service.script(route, heldReply(kind));
        const asked = call(api, pairing);
        const state = watch(asked);
        await service.waitForRequest((r) => r.route === route);
        const limit = route === 'POST /api/media/upload' ? api.uploadTimeLimitMs(2) : api.requestTimeLimitMs;
        clock.advance(limit - 1);
        for (let i = 0; i < 20; i += 1) await turn();
        assert.equal(state.settled, false, `${label}: still waiting just before the limit`);
        clock.advance(1);
        await assert.rejects(within(asked), { name: 'TimeoutError', message: api.timeLimitText(limit) }, label);
      }
    }
  });

  it('gives an upload longer, by its size', async () => {
    const cases = [
      [0, 30000],
      [128 * 1024, 31000],
      [2 * 1024 * 1024, 46000],
      [50 * 1024 * 1024, 430000],
    ];
    for (const [bytes, limit] of cases) assert.equal(api.uploadTimeLimitMs(bytes), limit, `${bytes} bytes`);
    service.script('POST /api/media/upload', heldReply('nothing'));
    const asked = api.uploadMedia(new Blob([new Uint8Array(2 * 1024 * 1024)]), 'big.png');
    const state = watch(asked);
    await service.waitForRequest((r) => r.route === 'POST /api/media/upload');
    clock.advance(api.requestTimeLimitMs);
    for (let i = 0; i < 20; i += 1) await turn();
    assert.equal(state.settled, false, 'a 2 MiB upload is still going at 30 s');
    clock.advance(46000 - api.requestTimeLimitMs);
    await assert.rejects(within(asked), { message: 'The web service did not answer within 46 seconds' });
  });

  it('leaves a call that is answered in time as it was, and no timer behind', async () => {
    service.script('GET /api/collections', { body: [{ id: 'c-1' }] });
    assert.deepEqual(await api.getRecentCollections(), [{ id: 'c-1' }]);
    assert.equal(clock.pending(), 0);
  });
});

describe('reply sizes', () => {
  const mib = 1024 * 1024;
  // A 100 MB reply the service writes as fast as the client reads it: valid JSON, so
  // that a client that read it whole would take it.
  const huge = (around, headers) => ({ fill: 100 * mib, around, headers });
  let pairing;
  beforeEach(async () => {
    pairing ??= await loadPageModule('device-pairing');
  });
  // The logged request once its reply has ended, however it ended.
  const answered = async (route) => {
    const entry = await service.waitForRequest((r) => r.route === route);
    await until(`the reply on ${route} to end`, () => entry.answeredAt !== null);
    return entry;
  };

  it('cuts every reply off once it passes 8 MiB, long before its end, and says which was refused', async () => {
    for (const [name, route, call] of calls) {
      service.reset();
      service.script(route, huge(['{"id":"', '"}']));
      const refusal = within(call(api, pairing)).then(() => 'answered', (error) => error.message);
      const entry = await answered(route);
      assert.equal(await refusal, api.replyTooLargeText(entry.path), name);
      assert.ok(entry.bytesSent < 50 * mib, `${name}: the service sent ${entry.bytesSent} bytes`);
    }
  });

  it('refuses a reply whose length says it is too large without waiting for its body', async () => {
    service.script('GET /api/collections', {
      headers: { 'content-length': String(100 * mib) },
      bodyHeld: new Promise(() => {}),
    });
    await assert.rejects(within(api.getRecentCollections()), {
      message: api.replyTooLargeText('/api/collections'),
    });
  });

  it('gives no profile for a 100 MB one, and logs what was refused', async (t) => {
    const logged = t.mock.method(console, 'error', () => {});
    service.script('GET /api/me', huge(['{"user":{"name":"', '"}}']));
    assert.equal(await api.getUserProfile(), null);
    assert.deepEqual(
      logged.mock.calls.map((c) => [c.arguments[0], c.arguments[1]?.message]),
      [['[getUserProfile] failed:', api.replyTooLargeText('/api/me')]],
    );
  });

  it('takes a reply of exactly 8 MiB whole', async () => {
    const around = ['[{"id":"c-1","title":"', '"}]'];
    service.script('GET /api/collections', { fill: api.maxReplyBytes, around });
    const [collection] = await api.getRecentCollections();
    assert.equal(collection.title.length, api.maxReplyBytes - around.join('').length);
  });
});

describe('request bodies and results', () => {
  it('writes JSON members in their fixed order', async () => {
    const collection = await api.createCollection('Desktop Capture');
    assert.equal(typeof collection.id, 'string');
    await api.addCollectionItem(collection.id, 'media-9', 0);
    await api.addCollectionItem(collection.id, 'media-9', 1, { layers: [{ type: 'arrow' }] });
    assert.equal(await api.saveCanvasAnnotations(collection.id, [{ type: 'text', x: 1 }]), undefined);
    assert.deepEqual(
      service.requests.map((r) => [r.method, r.path, r.text]),
      [
        ['POST', '/api/collections', '{"title":"Desktop Capture","layout":"freeform"}'],
        ['POST', `/api/collections/${collection.id}/items`, '{"mediaId":"media-9","sortOrder":0,"annotationData":null}'],
        ['POST', `/api/collections/${collection.id}/items`, '{"mediaId":"media-9","sortOrder":1,"annotationData":{"layers":[{"type":"arrow"}]}}'],
        ['PATCH', `/api/collections/${collection.id}`, '{"canvasAnnotations":[{"type":"text","x":1}]}'],
      ],
    );
  });

  it('uploads one form part "file" with the blob under its file name and type', async () => {
    const bytes = new Uint8Array([255, 216, 255, 224, 0, 16, 74, 70]);
    const media = await api.uploadMedia(new Blob([bytes], { type: 'image/jpeg' }), 'holiday "one".jpg');
    const [request] = service.requests;
    assert.deepEqual(
      request.parts.map(({ name, filename, type, data }) => ({ name, filename, type, data: [...data] })),
      [{ name: 'file', filename: 'holiday "one".jpg', type: 'image/jpeg', data: [...bytes] }],
    );
    assert.equal(media.id, service.state.media[0].id);
  });

  it('lists the first n collections in the order served, and asks for n newest media', async () => {
    for (let n = 20; n >= 1; n -= 1) {
      service.state.collections.push({ id: `col-${n}`, title: `C${n}`, slug: `s${n}`, createdAt: '', items: [] });
    }
    service.state.collections.reverse();
    const nine = await api.getRecentCollections(9);
    assert.deepEqual(nine.map((c) => c.id), service.state.collections.slice(0, 9).map((c) => c.id));
    assert.equal((await api.getRecentCollections()).length, 10);
    service.state.media.push({ id: 'm2' }, { id: 'm1' });
    assert.deepEqual(await api.getRecentMedia(1), [{ id: 'm2' }]);
    assert.deepEqual((await api.getRecentMedia()).length, 2);
    assert.deepEqual(
      service.requests.filter((r) => r.route === 'GET /api/media').map((r) => r.rawQuery),
      ['limit=1&sort=newest', 'limit=20&sort=newest'],
    );
    assert.ok(service.requests.filter((r) => r.route === 'GET /api/collections').every((r) => r.rawQuery === ''));
  });

  it('takes an empty success body as success without a result, and any other body only as JSON', async () => {
    const collection = await api.createCollection('Empty replies');
    service.script('PATCH /api/collections/:id', { status: 204 });
    service.script('POST /api/collections/:id/items', { status: 204 });
    assert.equal(await api.saveCanvasAnnotations(collection.id, []), undefined);
    assert.equal(await api.addCollectionItem(collection.id, 'm', 0), null);
    service.script('POST /api/collections/:id/items', { status: 201, empty: true });
    assert.equal(await api.addCollectionItem(collection.id, 'm', 0), null);
    service.script('POST /api/collections/:id/items', { status: 200, body: 'saved!' });
    await assert.rejects(api.addCollectionItem(collection.id, 'm', 0), SyntaxError);
    service.script('PATCH /api/collections/:id', { status: 200, body: '{"half":' });
    await assert.rejects(api.saveCanvasAnnotations(collection.id, []), SyntaxError);
  });

  it('puts ids into paths and page addresses as single encoded parts', async () => {
    const ids = ['a/b', 'x?y=1', 'h#frag', 'p&q', 'sp ace', 'col-12_a.b~'];
    for (const id of ids) {
      service.state.collections.push({ id, title: id, slug: id, createdAt: '', items: [] });
      await api.addCollectionItem(id, 'm', 0);
      await api.saveCanvasAnnotations(id, []);
    }
    const seen = service.requests.map((r) => [r.route, r.params.id, r.path]);
    const expected = ids.flatMap((id) => [
      ['POST /api/collections/:id/items', id, `/api/collections/${encodeURIComponent(id)}/items`],
      ['PATCH /api/collections/:id', id, `/api/collections/${encodeURIComponent(id)}`],
    ]);
    assert.deepEqual(seen, expected);
    assert.equal(api.apiPaths.collectionItems('col-12_a.b~'), '/api/collections/col-12_a.b~/items');
    assert.equal(api.collectionPageUrl('https://v.example', 'a/b?c'), 'https://v.example/collection/a%2Fb%3Fc');
    assert.equal(api.shareLinkUrl('https://v.example', 'Ab3#x'), 'https://v.example/s/Ab3%23x');
    assert.equal(api.shareLinkUrl('https://v.example', 'Ab3-x'), 'https://v.example/s/Ab3-x');
  });
});
