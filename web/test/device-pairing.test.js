// Device pairing against the fake web service, on a clock of the test's own and
// with the place's controls as plain records.
import assert from 'node:assert/strict';
import { after, beforeEach, describe, it } from 'node:test';
import { setImmediate as turn } from 'node:timers/promises';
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
const pairing = await loadPageModule('device-pairing');
await service.waitForRequest((r) => r.route === 'GET /api/version');
after(async () => {
  local.restore();
  await service.close();
});

beforeEach(() => {
  service.reset();
  backend.useUrl(service.url);
  backend.refuse = {};
  backend.stored.length = 0;
  backend.opened.length = 0;
});

const polls = () => service.requests.filter((r) => r.route === 'GET /api/auth/device');
const answeredPolls = () => polls().filter((r) => r.answeredAt !== null);

// Lets the page read what the service sent.
async function settle() {
  for (let i = 0; i < 20; i += 1) await turn();
}

// Moves the place's clock to the next poll and waits until the service has answered it.
async function nextPoll(p) {
  const before = polls().length;
  p.clock.advance(pairing.pollIntervalMs);
  await until('the poll', () => polls().length > before && polls()[before].answeredAt !== null);
  await settle();
}


// A place as the pages give it, recording what it is asked to show.
function place(overrides = {}) {
  const shown = { buttonTexts: [], messages: [], cleared: 0, approved: 0, failures: [], saved: [] };
  const button = {
    disabled: false,
    get textContent() {
      return shown.buttonTexts.at(-1) ?? '';
    },
    set textContent(text) {
      shown.buttonTexts.push(text);
    },
  };
  const config = {
    button,
    idleText: 'Sign in with Browser',
    waitingText: (code) => `Waiting (${code})...`,
    showMessage: (text, tone) => shown.messages.push([text, tone]),
    clearMessage: () => (shown.cleared += 1),
    clearMessageAtStart: false,
    expiryText: 'Code expired. Try again.',
    startFailureText: (error) => `start failed: ${typeof error === 'string' ? error : error.message}`,
    onStartFailure: (error) => shown.failures.push(error),
    onApproved: async () => (shown.approved += 1),
    tokenField: { value: '' },
    storeFailureText: (error) => `store failed: ${error}`,
    onTokenSaved: async (token) => shown.saved.push(token),
    ...overrides,
  };
  const clock = manualClock();
  return { config, shown, button, clock, flow: pairing.createPairing(config, clock) };
}

// Starts an attempt and waits until it polls (or has ended); `outcome` settles as it ends.
async function startAttempt(p) {
  const outcome = p.flow.signIn();
  let done = false;
  outcome.then(() => (done = true));
  await until('the attempt to wait', () => done || p.button.textContent.startsWith('Waiting'));
  // Wrapped, or awaiting the start would await the whole attempt.
  return { outcome };
}

describe('pairing requests', () => {
  it('asks for a code with the device id and the client headers, without a token', async () => {
    const code = await pairing.requestPairingCode(service.url, 'device-1');
    const [request] = service.requests;
    assert.equal(request.text, '{"deviceId":"device-1"}');
    assert.equal(request.headers['content-type'], 'application/json');
    assert.equal(request.headers['x-vantrel-client'], 'desktop');
    assert.equal(request.headers['x-vantrel-client-version'], '0.2.2');
    assert.equal(request.headers.authorization, undefined);
    assert.equal(service.state.codes.get(code).deviceId, 'device-1');
  });

  it('fails without a usable code, and with the service\'s message, error or status', async () => {
    // reply, failure text
    const cases = [
      [{ body: {} }, 'Vantrel did not return a pairing code.'],
      [{ body: { code: '' } }, 'Vantrel did not return a pairing code.'],
      [{ body: { code: 1234 } }, 'Vantrel did not return a pairing code.'],
      [{ body: 'CODE-1' }, 'Vantrel did not return a pairing code.'],
      [{ status: 500, body: { message: 'Try later', error: 'Overloaded' } }, 'Try later'],
      [{ status: 429, body: { error: 'Slow down' } }, 'Slow down'],
      [{ status: 503, body: 'down' }, 'Could not connect to Vantrel (HTTP 503).'],
      [{ status: 426, empty: true }, 'Could not connect to Vantrel (HTTP 426).'],
      [{ status: 426, body: { message: 'Update first' } }, 'Update first'],
    ];
    for (const [reply, text] of cases) {
      service.scriptOnce('POST /api/auth/device', reply);
      await assert.rejects(pairing.requestPairingCode(service.url, 'd'), { message: text }, JSON.stringify(reply));
    }
  });

  it('polls with the code as one encoded query value, and reads any body as an object', async () => {
    const code = 'AB 12/?#&=+é';
    service.approve(code, 'vtl_granted');
    assert.deepEqual(await pairing.pollPairingStatus(service.url, code), { status: 'approved', token: 'vtl_granted' });
    const [request] = service.requests;
    assert.equal(request.rawQuery, 'code=AB%2012%2F%3F%23%26%3D%2B%C3%A9');
    assert.equal(request.headers.authorization, undefined);
    assert.equal(request.headers['x-vantrel-client'], 'desktop');
    service.scriptOnce('GET /api/auth/device', { body: 'pending' }, { body: 'null' });
    assert.deepEqual(await pairing.pollPairingStatus(service.url, code), {});
    assert.deepEqual(await pairing.pollPairingStatus(service.url, code), {});
    assert.equal(pairing.approvalPageUrl('https://v.example', 'CODE-7'), 'https://v.example/desktop-auth?code=CODE-7');
    assert.equal(pairing.approvalPageUrl('https://v.example', 'a b&c'), 'https://v.example/desktop-auth?code=a%20b%26c');
  });
});

describe('a pairing attempt', () => {
  it('opens the approval page, waits, stores the approved token and runs the place\'s steps', async () => {
    const p = place();
    const { outcome } = await startAttempt(p);
    const [code] = service.state.codes.keys();
    assert.deepEqual(backend.opened, [`${service.url}/desktop-auth?code=${code}`]);
    assert.deepEqual(p.shown.buttonTexts, ['Opening browser...', `Waiting (${code})...`]);
    assert.equal(p.button.disabled, true);
    assert.equal(service.requests[0].json.deviceId, backend.deviceId);
    await nextPoll(p);
    assert.equal(backend.stored.length, 0, 'still pending');
    service.approve(code, 'vtl_approved');
    await nextPoll(p);
    assert.equal(await outcome, 'approved');
    assert.deepEqual(backend.stored, ['vtl_approved']);
    assert.equal(p.button.textContent, 'Sign in with Browser');
    assert.equal(p.button.disabled, false);
    assert.equal(p.shown.approved, 1);
    assert.deepEqual(p.shown.messages, []);
    p.clock.advance(3 * pairing.pollIntervalMs);
    assert.equal(polls().length, 2, 'no poll after the approval');
  });

  it('goes on polling through other statuses, a token-less approval and failed polls', async () => {
    const p = place();
    const { outcome } = await startAttempt(p);
    const [code] = service.state.codes.keys();
    const replies = [
      { body: { status: 'waiting' } },
      { body: { status: 'approved' } },
      { body: { status: 'approved', token: '' } },
      { status: 500, body: { error: 'Oops' } },
      { status: 426, body: { message: 'Old client' } },
      { body: 'not json' },
      { drop: true },
    ];
    service.scriptOnce('GET /api/auth/device', ...replies);
    for (let i = 0; i < replies.length; i += 1) await nextPoll(p);
    assert.equal(backend.stored.length, 0);
    assert.equal(p.button.textContent, `Waiting (${code})...`);
    service.approve(code, 'vtl_late');
    await nextPoll(p);
    assert.equal(await outcome, 'approved');
    assert.equal(polls().length, replies.length + 1);
    assert.deepEqual(backend.stored, ['vtl_late']);
  });

  it('ends on expiry with the place\'s text', async () => {
    const p = place();
    const { outcome } = await startAttempt(p);
    service.expire([...service.state.codes.keys()][0]);
    await nextPoll(p);
    assert.equal(await outcome, 'expired');
    assert.deepEqual(p.shown.messages, [['Code expired. Try again.', 'error']]);
    assert.equal(p.button.textContent, 'Sign in with Browser');
    assert.equal(p.button.disabled, false);
    assert.equal(p.shown.approved, 0);
  });

  it('sends no poll while one is unanswered, and ignores an answer that comes after the end', async () => {
    const p = place();
    const { outcome } = await startAttempt(p);
    const [code] = service.state.codes.keys();
    let answer;
    const held = new Promise((resolve) => (answer = resolve));
    service.approve(code, 'vtl_too_late');
    service.scriptOnce('GET /api/auth/device', { held });
    p.clock.advance(pairing.pairingTimeoutMs - 4 * pairing.pollIntervalMs);
    await until('the held poll', () => polls().length === 1);
    p.clock.advance(4 * pairing.pollIntervalMs);
    assert.equal(await outcome, 'timed-out');
    assert.equal(polls().length, 1, 'one poll in flight at a time');
    answer();
    await until('the late answer', () => answeredPolls().length === 1);
    await settle();
    assert.deepEqual(backend.stored, []);
    assert.deepEqual(p.shown.messages, []);
    assert.equal(p.button.textContent, 'Sign in with Browser');
    assert.equal(p.shown.approved, 0);
  });

  it('gives up silently after 300 s, and an earlier attempt\'s time-out never stops a later one', async () => {
    const first = place();
    const { outcome } = await startAttempt(first);
    const asked = pairing.pairingTimeoutMs / pairing.pollIntervalMs - 1;
    for (let i = 0; i < asked; i += 1) await nextPoll(first);
    first.clock.advance(pairing.pollIntervalMs - 1);
    assert.equal(first.button.textContent.startsWith('Waiting'), true, 'still waiting just before');
    first.clock.advance(1);
    assert.equal(await outcome, 'timed-out');
    assert.equal(first.button.textContent, 'Sign in with Browser');
    assert.equal(first.button.disabled, false);
    assert.deepEqual(first.shown.messages, []);
    first.clock.advance(10 * pairing.pollIntervalMs);
    assert.equal(polls().length, asked, 'no polls after the time-out');
    assert.equal(first.clock.pending(), 0);

    // One place: the first attempt expires, a second starts 10 s later and outlives
    // the first one's 300 s.
    service.reset();
    const p = place();
    const { outcome: firstAttempt } = await startAttempt(p);
    service.expire([...service.state.codes.keys()][0]);
    await nextPoll(p);
    assert.equal(await firstAttempt, 'expired');
    p.clock.advance(10000);
    const second = p.flow.signIn();
    await until('the second attempt', () => p.button.textContent.startsWith('Waiting'));
    const secondCode = [...service.state.codes.keys()][1];
    const pastFirstTimeOut = (pairing.pairingTimeoutMs - 10000) / pairing.pollIntervalMs + 1;
    for (let i = 0; i < pastFirstTimeOut; i += 1) await nextPoll(p);
    assert.equal(p.button.textContent, `Waiting (${secondCode})...`);
    service.approve(secondCode, 'vtl_second');
    await nextPoll(p);
    assert.equal(await second, 'approved');
    assert.deepEqual(backend.stored, ['vtl_second']);
  });

  it('ends a failed start with the place\'s text and an idle button', async () => {
    // setup, what the place is handed as the failure
    const cases = [
      [() => (backend.refuse.get_device_id = 'Failed to read device ID: denied'), 'Failed to read device ID: denied'],
      [() => service.scriptOnce('POST /api/auth/device', { status: 500 }), 'Could not connect to Vantrel (HTTP 500).'],
      [() => service.scriptOnce('POST /api/auth/device', { body: { code: '' } }), 'Vantrel did not return a pairing code.'],
      [() => service.scriptOnce('POST /api/auth/device', { drop: true }), 'fetch failed'],
      [() => (backend.refuse['plugin:shell|open'] = 'Failed to open: no browser'), 'Failed to open: no browser'],
    ];
    for (const [setup, failure] of cases) {
      backend.refuse = {};
      setup();
      const p = place();
      assert.equal(await (await startAttempt(p)).outcome, 'start-failed', failure);
      assert.equal(p.button.textContent, 'Sign in with Browser', failure);
      assert.equal(p.button.disabled, false, failure);
      assert.deepEqual(p.shown.messages, [[`start failed: ${failure}`, 'error']]);
      assert.equal(p.shown.failures.length, 1);
      assert.equal(p.clock.pending(), 0, 'no polling after a failed start');
    }
  });

  it('empties the message line at the start where the place asks, and takes the place\'s base URL', async () => {
    const p = place({ clearMessageAtStart: true, baseUrl: async () => `${service.url}/` });
    backend.useUrl('https://vantrel.example');
    backend.refuse.get_device_id = 'no id';
    await startAttempt(p);
    assert.equal(p.shown.cleared, 1);
    const q = place();
    backend.refuse = {};
    await startAttempt(q);
    assert.equal(q.shown.cleared, 0);
    service.reset();
    const r = place({ baseUrl: async () => `${service.url}/` });
    r.flow.signIn();
    await until('the code request', () => service.requests.length === 1);
    assert.equal(service.requests[0].path, '//api/auth/device');
  });

  it('keeps the button idle and says so when the approved token cannot be stored', async () => {
    const p = place();
    const { outcome } = await startAttempt(p);
    backend.refuse.store_token = 'Failed to store token: locked';
    service.approve([...service.state.codes.keys()][0], 'vtl_x');
    await nextPoll(p);
    assert.equal(await outcome, 'store-failed');
    assert.deepEqual(p.shown.messages, [['store failed: Failed to store token: locked', 'error']]);
    assert.equal(p.button.disabled, false);
    assert.equal(p.shown.approved, 0);
  });
});

describe('a pasted token', () => {
  it('is trimmed, checked against the prefix and stored', async () => {
    assert.equal(pairing.tokenPrefix, 'vtl_');
    assert.equal(pairing.tokenPlaceholder, 'vtl_...');
    const invalid = 'Invalid token. It should start with vtl_';
    // field text, stored token or null
    const cases = [
      ['  vtl_abc123  ', 'vtl_abc123'],
      ['\tvtl_line\n', 'vtl_line'],
      ['vtl_', 'vtl_'],
      ['', null],
      ['    ', null],
      ['abc123', null],
      ['VTL_abc', null],
      ['x vtl_abc', null],
    ];
    for (const [text, token] of cases) {
      const p = place({ tokenField: { value: text } });
      backend.stored.length = 0;
      assert.equal(await p.flow.saveToken(), token !== null, JSON.stringify(text));
      assert.deepEqual(backend.stored, token === null ? [] : [token], JSON.stringify(text));
      assert.deepEqual(p.shown.saved, token === null ? [] : [token]);
      assert.deepEqual(p.shown.messages, token === null ? [[invalid, 'error']] : []);
    }
  });

  it('shows the place\'s text when the token cannot be stored', async () => {
    backend.refuse.store_token = 'Failed to store token: too long';
    const p = place({ tokenField: { value: 'vtl_ok' } });
    assert.equal(await p.flow.saveToken(), false);
    assert.deepEqual(p.shown.messages, [['store failed: Failed to store token: too long', 'error']]);
    assert.deepEqual(p.shown.saved, []);
  });
});
