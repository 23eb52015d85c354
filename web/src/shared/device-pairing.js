// Pairing this device with the web service: the service gives a code for the
// device id, the user approves it on the service's page in the default browser,
// and the token that the service then hands out is stored. A token pasted by hand
// is the other way in.
//
// The home panel, the editor's dialog and the preferences window each run the flow
// with their own controls, texts and next steps, given once:
//
//   const pairing = createPairing({
//     button,                                   // the sign-in button
//     idleText: 'Sign in with Browser',
//     waitingText: (code) => `Waiting (${code})...`,
//     showMessage: (text, tone) => {},          // the message line; tone 'error'
//     clearMessage: () => {},                   //   empties and hides it
//     clearMessageAtStart: false,               // true: emptied as an attempt starts
//     expiryText: 'Code expired. Try again.',
//     startFailureText: (error) => 'Could not connect to server.',
//     onStartFailure: (error) => {},            // optional, besides the message
//     onApproved: async () => {},               // after the token is stored
//     baseUrl: async () => url,                 // optional; else the base URL rule
//     tokenField,                               // the pasted-token field
//     storeFailureText: (error) => 'Failed to save token',
//     onTokenSaved: async (token) => {},        // after a pasted token is stored
//   });
//   button.addEventListener('click', () => pairing.signIn());
//   saveButton.addEventListener('click', () => pairing.saveToken());
//
// `signIn` resolves when its attempt ends, to "approved", "expired", "timed-out",
// "start-failed" or "store-failed"; `saveToken` to whether a token was stored.
// The timers are the page's unless a test hands in a clock of its own.
import { openUrl } from '../shell/opener.js';
import { clientHeaders, getBaseUrl, serviceFetch } from './api.js';
import { tokenPrefix } from './build-settings.js';
import { getDeviceId, storeToken } from './ipc.js';
import { showUpdateGate } from './update-gate.js';

export { tokenPrefix };
export const tokenPlaceholder = `${tokenPrefix}...`;
export const pollIntervalMs = 2000;
export const pairingTimeoutMs = 300000;

const nonEmptyText = (value) => (typeof value === 'string' && value !== '' ? value : null);

// The reply body as JSON; a body that is not a JSON object counts as empty.
export async function readJsonBody(response) {
  try {
    const body = JSON.parse(await response.text());
    return body !== null && typeof body === 'object' ? body : {};
  } catch {
    return {};
  }
}

// The pairing requests name the client but carry no token.
export async function pairingFetch(address, options = {}) {
  const headers = new Headers(clientHeaders);
  new Headers(options.headers ?? {}).forEach((value, name) => headers.set(name, value));
  const response = await serviceFetch(address, { ...options, headers });
  const body = await readJsonBody(response);
  if (response.status === 426) showUpdateGate(body);
  if (!response.ok) {
    throw new Error(
      nonEmptyText(body.message) ??
        nonEmptyText(body.error) ??
        `Could not connect to Vantrel (HTTP ${response.status}).`,
    );
  }
  return body;
}

export async function requestPairingCode(baseUrl, deviceId) {
  const reply = await pairingFetch(`${baseUrl}/api/auth/device`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ deviceId }),
  });
  const code = nonEmptyText(reply.code);
  if (!code) throw new Error('Vantrel did not return a pairing code.');
  return code;
}

export function pollPairingStatus(baseUrl, code) {
  return pairingFetch(`${baseUrl}/api/auth/device?code=${encodeURIComponent(code)}`);
}

// The service's page where the user approves the code. The code is one query
// value: a "&" or "#" in it must not cut the address short.
export const approvalPageUrl = (baseUrl, code) =>
  `${baseUrl}/desktop-auth?code=${encodeURIComponent(code)}`;

// A pasted token, trimmed, or the reason it is refused.
export function checkPastedToken(text) {
  const token = String(text ?? '').trim();
  if (token === '' || !token.startsWith(tokenPrefix)) {
    return { error: `Invalid token. It should start with ${tokenPrefix}` };
  }
  return { token };
}

export function createPairing(place, clock = globalThis) {
  // Only the place's newest attempt sets its button and message: an older one
  // that ends later must not undo a newer one's state.
  let newest = null;

  async function signIn() {
    const attempt = {};
    newest = attempt;
    const current = () => newest === attempt;
    const showButton = (text, disabled) => {
      if (!current()) return;
      place.button.textContent = text;
      place.button.disabled = disabled;
    };
    const showMessage = (text) => {
      if (current()) place.showMessage(text, 'error');
    };

    if (place.clearMessageAtStart) place.clearMessage();
    let baseUrl;
    let code;
    try {
      baseUrl = await (place.baseUrl ?? getBaseUrl)();
      const deviceId = await getDeviceId();
      showButton('Opening browser...', true);
      code = await requestPairingCode(baseUrl, deviceId);
      await openUrl(approvalPageUrl(baseUrl, code));
    } catch (error) {
      showButton(place.idleText, false);
      place.onStartFailure?.(error);
      showMessage(place.startFailureText(error));
      return 'start-failed';
    }
    showButton(place.waitingText(code), true);

    const ended = await new Promise((resolve) => {
      let waiting = true;
      const end = (outcome) => {
        waiting = false;
        clock.clearInterval(poller);
        clock.clearTimeout(timeout);
        resolve(outcome);
      };
      // Set first, so that at 300 s the attempt ends before a last poll goes out.
      const timeout = clock.setTimeout(() => end('timed-out'), pairingTimeoutMs);
      // A poll still in flight takes the tick: against a service that stopped
      // answering, polls would otherwise pile up until each ran out of time.
      let polling = false;
      const poller = clock.setInterval(async () => {
        if (polling) return;
        polling = true;
        let reply;
        try {
          reply = await pollPairingStatus(baseUrl, code);
        } catch {
          return; // asked again at the next tick
        } finally {
          polling = false;
        }
        if (!waiting) return;
        if (reply.status === 'approved' && nonEmptyText(reply.token)) end({ token: reply.token });
        else if (reply.status === 'expired') end('expired');
      }, pollIntervalMs);
    });

    if (ended === 'expired' || ended === 'timed-out') {
      showButton(place.idleText, false);
      if (ended === 'expired') showMessage(place.expiryText);
      return ended;
    }
    try {
      await storeToken(ended.token);
    } catch (error) {
      showButton(place.idleText, false);
      showMessage(place.storeFailureText(error));
      return 'store-failed';
    }
    showButton(place.idleText, false);
    await place.onApproved();
    return 'approved';
  }

  async function saveToken() {
    const checked = checkPastedToken(place.tokenField.value);
    if (checked.error) {
      place.showMessage(checked.error, 'error');
      return false;
    }
    try {
      await storeToken(checked.token);
    } catch (error) {
      place.showMessage(place.storeFailureText(error), 'error');
      return false;
    }
    await place.onTokenSaved(checked.token);
    return true;
  }

  return { signIn, saveToken };
}
