// The client of the Vantrel web service: the base URL rule, the headers by which
// the client names itself, the service's paths, the requests the pages make, and
// the version check that puts up the update gate once the service stops
// supporting this version. Every page loads its own copy, so the cached base URL
// and the version check (run as the module loads) are the page's own.
import { appVersion, defaultBaseUrl } from './build-settings.js';
import { getSettings, getToken } from './ipc.js';
import { serviceAddressProblem } from './service-address.js';
import { showUpdateGate } from './update-gate.js';

export { appVersion, defaultBaseUrl };
export const clientHeaders = Object.freeze({
  'X-Vantrel-Client': 'desktop',
  'X-Vantrel-Client-Version': appVersion,
});

// Ids are single path parts: a "/", "?" or "#" in one must not reach another
// endpoint. The ids the service gives today come out unchanged.
const pathPart = (value) => encodeURIComponent(String(value));

export const apiPaths = Object.freeze({
  me: '/api/me',
  mediaUpload: '/api/media/upload',
  mediaList: '/api/media',
  collections: '/api/collections',
  collectionItems: (collectionId) => `/api/collections/${pathPart(collectionId)}/items`,
});

// The service's pages that the program opens in the browser or copies as text.
export const collectionPageUrl = (baseUrl, collectionId) =>
  `${baseUrl}/collection/${pathPart(collectionId)}`;
export const shareLinkUrl = (baseUrl, slug) => `${baseUrl}/s/${pathPart(slug)}`;

export const notAuthenticatedText = 'Not authenticated. Please connect to Vantrel first.';

const nonEmptyText = (value) => (typeof value === 'string' && value !== '' ? value : null);

export const redirectRefusedText = 'The web service answered with a redirect, which was not followed';

// How long the service may take over one request, its reply's body included: a
// service that takes the connection and never answers must not hold a pass, a
// button or a lock for good. An upload has as long again as its body takes at a
// slow line's 128 KiB a second (a 2 MiB capture: 46 s).
export const requestTimeLimitMs = 30000;
const slowLineBytesPerSecond = 128 * 1024;
export const uploadTimeLimitMs = (byteCount) =>
  requestTimeLimitMs + Math.ceil((byteCount / slowLineBytesPerSecond) * 1000);

export const timeLimitText = (timeLimitMs) =>
  `The web service did not answer within ${Math.round(timeLimitMs / 1000)} seconds`;

// The most a reply's body may hold. Every answer the client reads is JSON, a media
// page of 200 items about 100 KiB: a service that sends more is cut off as the bytes
// arrive, before the page's memory holds them (a 100 MB profile grew a web process
// to gigabytes as it was parsed).
export const maxReplyBytes = 8 * 1024 * 1024;

export const replyTooLargeText = (path) =>
  `The web service's reply to ${path} was larger than 8 MiB and was refused`;

const pathOf = (address) => {
  try {
    return new URL(address).pathname;
  } catch {
    return address;
  }
};

// The whole body, counted as it arrives; refused unread when its length says it is
// too large, and cut off once it grows past the bound.
async function readBoundedBody(response, address) {
  const tooLarge = () => new Error(replyTooLargeText(pathOf(address)));
  if (Number(response.headers.get('content-length')) > maxReplyBytes) {
    await response.body?.cancel().catch(() => {});
    throw tooLarge();
  }
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(0);
  const pieces = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.byteLength;
    if (length > maxReplyBytes) {
      await reader.cancel().catch(() => {});
      throw tooLarge();
    }
    pieces.push(value);
  }
  const body = new Uint8Array(length);
  let at = 0;
  for (const piece of pieces) {
    body.set(piece, at);
    at += piece.byteLength;
  }
  return body;
}

// The page's timers, unless a test hands in a clock of its own.
let timers = globalThis;
export function useServiceTimers(clock = globalThis) {
  timers = clock;
}

// A followed redirect would carry the request (a 307 keeps the body and the
// client's headers) to whatever host it names, and its answer would be taken as
// the service's. No request of the client follows one: a browser hands back an
// opaque redirect, node the 3xx reply itself. The reply comes back whole, its
// body read within the time limit and the size bound; running out of time fails
// with an error named "TimeoutError".
export async function serviceFetch(address, init = {}, timeLimitMs = requestTimeLimitMs) {
  const controller = new AbortController();
  const timedOut = new Error(timeLimitText(timeLimitMs));
  timedOut.name = 'TimeoutError';
  const timer = timers.setTimeout(() => controller.abort(timedOut), timeLimitMs);
  try {
    const response = await fetch(address, { ...init, redirect: 'manual', signal: controller.signal });
    if (response.type === 'opaqueredirect' || (response.status >= 300 && response.status < 400)) {
      throw new Error(redirectRefusedText);
    }
    const body = await readBoundedBody(response, address);
    return new Response(body.byteLength > 0 ? body : null, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    });
  } catch (error) {
    if (controller.signal.aborted) throw timedOut;
    throw error;
  } finally {
    timers.clearTimeout(timer);
  }
}

export const settingsUnreadableText = 'Syncing and signed-in actions wait until the settings can be read';

// The text to show when `error` is the wait for readable settings; null otherwise.
export const settingsWaitText = (error) =>
  error instanceof Error && error.message.startsWith(settingsUnreadableText) ? error.message : null;

// `vantrel_url` when it is set, else the built-in address. Paths are appended as
// they stand. An address the token may not go to fails with the text that says
// why, and so do settings that cannot be read: the token the user got from the
// service they named must not go to the built-in one. Either way nothing is sent.
export async function getBaseUrl(readSettings = getSettings) {
  let settings;
  try {
    settings = await readSettings();
  } catch (error) {
    const cause = error instanceof Error ? error.message : nonEmptyText(error);
    throw new Error(cause ? `${settingsUnreadableText}: ${cause}` : settingsUnreadableText);
  }
  const address = nonEmptyText(settings?.vantrel_url) ?? defaultBaseUrl;
  const problem = serviceAddressProblem(address);
  if (problem !== null) throw new Error(problem);
  return address;
}

// Read once per page: a changed address reaches a page when it is opened again.
// A failure is not held, so the page goes on once the settings can be read.
let apiBaseUrl = null;
function getApiBaseUrl() {
  apiBaseUrl ??= getBaseUrl().catch((error) => {
    apiBaseUrl = null;
    throw error;
  });
  return apiBaseUrl;
}

// A refusal of the token command fails the call with its own text.
export async function getAuthHeaders() {
  const token = await getToken();
  if (token === null || token === undefined || token === '') throw new Error(notAuthenticatedText);
  return { Authorization: `Bearer ${token}` };
}

// Later sets replace earlier headers of the same name, whatever their letter case.
function mergeHeaders(...sets) {
  const merged = new Headers();
  for (const set of sets) new Headers(set ?? {}).forEach((value, name) => merged.set(name, value));
  return merged;
}

// The body of a failure reply; one that is not a JSON object counts as empty.
async function readFailureBody(response) {
  try {
    const body = JSON.parse(await response.text());
    return body !== null && typeof body === 'object' ? body : {};
  } catch {
    return {};
  }
}

// A success with an empty body (a 204) has no result; any other body must be JSON.
async function readResult(response) {
  const text = await response.text();
  if (text.trim() === '') return null;
  return JSON.parse(text);
}

async function failOnStatus(response, fallbackText) {
  if (response.status === 426) {
    const body = await readFailureBody(response);
    showUpdateGate(body);
    throw new Error(nonEmptyText(body.message) ?? 'Update required');
  }
  if (!response.ok) {
    const body = await readFailureBody(response);
    throw new Error(nonEmptyText(body.error) ?? fallbackText(response.status));
  }
}

// Every call but the upload. Without a token nothing is sent.
export async function apiRequest(path, options = {}) {
  const baseUrl = await getApiBaseUrl();
  const auth = await getAuthHeaders();
  const response = await serviceFetch(baseUrl + path, {
    method: options.method ?? 'GET',
    headers: mergeHeaders(clientHeaders, auth, options.headers),
    body: options.body,
  });
  await failOnStatus(response, (status) => `HTTP ${status}`);
  return readResult(response);
}

const jsonRequest = (method, value) => ({
  method,
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(value),
});

export async function getUserProfile() {
  try {
    const reply = await apiRequest(apiPaths.me);
    return reply?.user ?? null;
  } catch (error) {
    console.error('[getUserProfile] failed:', error);
    return null;
  }
}

export async function getRecentCollections(count = 10) {
  const collections = await apiRequest(apiPaths.collections);
  return collections.slice(0, count);
}

export async function getRecentMedia(count = 20) {
  const reply = await apiRequest(`${apiPaths.mediaList}?limit=${pathPart(count)}&sort=newest`);
  return reply.items;
}

export async function uploadMedia(blob, fileName) {
  const baseUrl = await getApiBaseUrl();
  const auth = await getAuthHeaders();
  const form = new FormData();
  form.append('file', blob, fileName);
  const response = await serviceFetch(
    baseUrl + apiPaths.mediaUpload,
    { method: 'POST', headers: mergeHeaders(clientHeaders, auth), body: form },
    uploadTimeLimitMs(blob.size),
  );
  await failOnStatus(response, (status) => `Upload failed: HTTP ${status}`);
  return readResult(response);
}

export function createCollection(title) {
  return apiRequest(apiPaths.collections, jsonRequest('POST', { title, layout: 'freeform' }));
}

export function addCollectionItem(collectionId, mediaId, sortOrder, annotationData = null) {
  return apiRequest(
    apiPaths.collectionItems(collectionId),
    jsonRequest('POST', { mediaId, sortOrder, annotationData: annotationData ?? null }),
  );
}

export async function saveCanvasAnnotations(collectionId, canvasAnnotations) {
  await apiRequest(
    `${apiPaths.collections}/${pathPart(collectionId)}`,
    jsonRequest('PATCH', { canvasAnnotations }),
  );
}

// Negative, zero or positive as version a is lower than, equal to or higher than
// version b. Only the first three numbers count: "0.3.0-beta.1" equals "0.3.0".
export function compareVersions(a, b) {
  const first = versionNumbers(a);
  const second = versionNumbers(b);
  for (let position = 0; position < 3; position += 1) {
    if (first[position] !== second[position]) return first[position] - second[position];
  }
  return 0;
}

function versionNumbers(text) {
  const pieces = String(text).replace(/^[vV]/, '').split(/[.+-]/);
  return [0, 1, 2].map((position) => {
    const number = Number.parseInt(pieces[position] ?? '', 10);
    return Number.isNaN(number) ? 0 : number;
  });
}

// Asks the service for the lowest version it still supports. Nothing of it is
// ever reported: an unreachable service must not stop the page.
export async function checkClientVersion() {
  try {
    const response = await serviceFetch(`${await getBaseUrl()}/api/version`, { headers: clientHeaders });
    if (response.status === 426) {
      showUpdateGate(await readFailureBody(response));
      return;
    }
    if (!response.ok) return;
    const desktop = JSON.parse(await response.text())?.clients?.desktop;
    const lowest = nonEmptyText(desktop?.min);
    if (lowest && compareVersions(appVersion, lowest) < 0) {
      showUpdateGate({ downloadUrl: desktop.download });
    }
  } catch {
    // No answer, a redirect, or one that is not JSON: this version stays usable.
  }
}

checkClientVersion();
