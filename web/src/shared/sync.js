// Empties the upload queue: every queued capture goes to the web service as
// media, the media id is recorded on the capture, and a failed try leaves the
// capture queued for a later pass, five tries at most. The toolbar page runs the
// loop for the program's life; the editors run single passes after queueing.
// Nothing here shows a message: the queue table is the record, and a refused
// token goes to the page's listeners of `onSignInNeeded`.
import { apiPaths, getBaseUrl, serviceFetch, uploadTimeLimitMs } from './api.js';
import { mediaIdText } from './library-text.js';
import {
  bytesToBlob,
  clearToken,
  getPendingUploads,
  getToken,
  markUploadDone,
  markUploadFailed,
  readFileBytes,
  updateCapture,
} from './ipc.js';
import { events } from './events.js';
import { emit } from './shell.js';

export const maxSyncAttempts = 5;
export const syncIntervalMs = 30000;

let loopTimer = null;
let running = false;
const signInListeners = new Set();

// The service refuses the token itself (revoked, expired): every row would fail
// alike, so the pass ends there without counting it against any of them.
const TOKEN_REFUSED = 401;

export const SIGN_IN_AGAIN_TEXT = 'Vantrel signed you out. Sign in again to sync your captures.';

// `listener` is called once for every pass whose token the service refused. The
// token is cleared by then; the rows wait, with their counts as they were, for the
// first pass after the user signs in again.
export function onSignInNeeded(listener) {
  signInListeners.add(listener);
}

// The token goes only while it is still the refused one: a sign-in during the
// pass stored another.
async function signOutRefusedToken(refused) {
  const stored = await getToken().catch(() => null);
  if (stored === refused) await clearToken().catch(() => undefined);
  for (const listener of signInListeners) {
    try {
      listener(SIGN_IN_AGAIN_TEXT);
    } catch {
      // One listener's failure is its own.
    }
  }
}

// A refused command arrives as its own text, which says what went wrong (a
// missing file, for one); keep it.
function failureText(error) {
  if (error instanceof Error && error.message !== '') return error.message;
  if (typeof error === 'string' && error !== '') return error;
  return 'Unknown error';
}

async function failureOf(response) {
  try {
    const error = JSON.parse(await response.text())?.error;
    if (typeof error === 'string' && error !== '') return error;
  } catch {
    // Not JSON: the status says it.
  }
  return `HTTP ${response.status}`;
}

// The reply's media id as the library keeps it: { id } (null for a reply that
// names none), or { error } for an id it cannot keep.
function mediaIdOf(replyText) {
  let mediaId;
  try {
    mediaId = JSON.parse(replyText)?.id;
  } catch {
    return { id: null };
  }
  if (mediaId === undefined || mediaId === null || mediaId === '') return { id: null };
  return mediaIdText(mediaId);
}

// The media id goes on the capture; the image and the stored annotations stay.
// A capture that is gone refuses the update, which changes nothing.
async function recordMediaId(id, mediaId) {
  try {
    await updateCapture({ id, uploadedMediaId: mediaId });
  } catch {
    // The row has left the queue; only the record of the media id is lost.
    return;
  }
  // A window that misses the news shows the old state until it reads the record.
  // To every window: an editor showing the capture reads its record again.
  await emit(events.captureSynced, { captureId: id }).catch(() => undefined);
}

// The form of one row: its file's bytes as "image/png" under the row's own file
// name, whatever the file is. A failure to read is kept for the row's own turn.
function formOf(row) {
  return readFileBytes(row.filepath).then(
    (bytes) => {
      const form = new FormData();
      const blob = bytesToBlob(bytes);
      form.append('file', blob, row.filename);
      return { form, size: blob.size };
    },
    (error) => ({ error }),
  );
}

// Sends one row's form: the reply's text on success, else the failure's text.
async function uploadRow(prepared, baseUrl, token) {
  const { form, size, error } = await prepared;
  if (!form) throw error;
  const response = await serviceFetch(
    baseUrl + apiPaths.mediaUpload,
    { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form },
    uploadTimeLimitMs(size),
  );
  if (response.status === TOKEN_REFUSED) return { tokenRefused: true };
  if (!response.ok) return { failure: await failureOf(response) };
  return { replyText: await response.text().catch(() => '') };
}

// The uploaded row leaves the queue, then its capture gets the media id. A row
// that cannot leave the queue, or whose reply names an id the library cannot keep,
// is marked failed, to be uploaded again later: leaving it would lose the upload's
// record, and a later Upload would send the capture again.
async function recordUpload(row, replyText) {
  const mediaId = mediaIdOf(replyText);
  if (mediaId.error) {
    await markUploadFailed(row.id, mediaId.error);
    return;
  }
  try {
    await markUploadDone(row.id);
  } catch (error) {
    await markUploadFailed(row.id, failureText(error));
    return;
  }
  if (mediaId.id !== null) await recordMediaId(row.id, mediaId.id);
}

// The uploads go one after another, and nothing of the page's stands between
// two of them: the next row's file is read while the current upload is in flight,
// and an uploaded row's queue and library writes (each a disk write of its own)
// run while the next upload is, one row's at a time and in the rows' order; one
// that fails for good ends the pass after the upload in flight. A service that
// let an upload run out of time would hold each row as long: the rows after it
// wait for the next pass, and the lock goes to the windows waiting for it.
async function uploadQueue() {
  const token = await getToken();
  if (token === null || token === undefined || token === '') return;
  const baseUrl = await getBaseUrl();
  const rows = (await getPendingUploads()).filter((row) => row.attempts < maxSyncAttempts);
  let next = rows.length > 0 ? formOf(rows[0]) : null;
  let recording = Promise.resolve();
  let recordingFailed = false;
  try {
    for (const [index, row] of rows.entries()) {
      if (recordingFailed) return;
      const prepared = next;
      next = index + 1 < rows.length ? formOf(rows[index + 1]) : null;
      let sent;
      try {
        sent = await uploadRow(prepared, baseUrl, token);
        if (sent.tokenRefused) {
          await recording;
          await signOutRefusedToken(token);
          return;
        }
        if (sent.failure !== undefined) {
          await recording;
          await markUploadFailed(row.id, sent.failure);
          continue;
        }
      } catch (error) {
        await recording;
        await markUploadFailed(row.id, failureText(error));
        if (error?.name === 'TimeoutError') return;
        continue;
      }
      await recording;
      if (recordingFailed) return;
      recording = recordUpload(row, sent.replyText).catch(() => (recordingFailed = true));
    }
  } finally {
    await recording;
  }
}

// Windows are separate pages with a running flag each. Their passes, and an
// editor's Upload, take turns on one lock of the shared origin: a pass reads the
// queue only once it is its turn, so no row is uploaded by two windows at the
// same time, and no pass still in flight writes its media id over the one of the
// collection an Upload made.
export function inQueueTurn(work) {
  const locks = globalThis.navigator?.locks;
  return locks ? locks.request('vantrel-upload-queue', work) : work();
}

export async function syncPendingUploads() {
  if (running) return;
  running = true;
  try {
    await inQueueTurn(uploadQueue);
  } catch {
    // The rows left wait for the next pass.
  } finally {
    running = false;
  }
}

export function triggerSync() {
  syncPendingUploads();
}

// The timers are the page's unless a test hands in a clock of its own.
export function startSyncLoop(clock = globalThis) {
  if (loopTimer !== null) return;
  syncPendingUploads();
  loopTimer = clock.setInterval(syncPendingUploads, syncIntervalMs);
}
