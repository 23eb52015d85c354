// The editor window: for one capture it takes the capture's record and its parked
// image and hosts one annotation editor; in multi mode it hosts the multi-image
// canvas. It saves, exports, copies and uploads. Everything that reaches the
// shell, the backend, the web service, the clock or the toasts comes in through
// `io`, and the page's elements through `elements`.
import { getBaseUrl } from '../../shared/api.js';
import { baseName } from '../../shared/library-text.js';
import { events } from '../../shared/events.js';
import { createCanvasActions } from './multi/actions.js';
import { createUploads } from './upload.js';

export const LOAD_TRIES = 5;
export const LOAD_RETRY_MS = 200;

const SYNCED_TOOLTIP =
  'This capture is stored on the web. Saving here will prompt to keep the web version or upload a new copy.';
const LOCAL_TOOLTIP = 'This capture only exists on this device. Saves stay local until uploaded.';

// How deep an item's members may nest. Every item the editor makes is three levels
// deep (its props, an arrow's points); far deeper ones are no annotation, and the
// editor's history, which copies the list, cannot copy them at all.
const MAX_ITEM_DEPTH = 16;

function nestsDeeperThan(value, limit) {
  const stack = [[value, 0]];
  while (stack.length > 0) {
    const [next, depth] = stack.pop();
    if (next === null || typeof next !== 'object') continue;
    if (depth >= limit) return true;
    for (const member of Object.values(next)) stack.push([member, depth + 1]);
  }
  return false;
}

const readableItem = (item) =>
  item !== null && typeof item === 'object' && !Array.isArray(item) && !nestsDeeperThan(item, MAX_ITEM_DEPTH);

// A stored annotation text as the list the editor starts with, and how much of it
// could not be read and was set aside: `setAside` is 'all' for a text that is no
// JSON array, else the number of items that are no annotation. No text, or an
// empty one, is an empty list with nothing set aside.
export function readStoredAnnotations(text) {
  if (typeof text !== 'string' || text === '') return { list: [], setAside: 0 };
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { list: [], setAside: 'all' };
  }
  if (!Array.isArray(parsed)) return { list: [], setAside: 'all' };
  const list = parsed.filter(readableItem);
  return { list, setAside: parsed.length - list.length };
}

export const parseAnnotationsJson = (text) => readStoredAnnotations(text).list;

// The toast of stored annotations set aside; null when nothing was.
export function setAsideText(setAside) {
  if (setAside === 'all') return 'The saved annotations could not be read and were set aside. Saving replaces them.';
  if (setAside === 0) return null;
  const items = setAside === 1 ? '1 saved annotation' : `${setAside} saved annotations`;
  return `${items} could not be read and ${setAside === 1 ? 'was' : 'were'} set aside. Saving replaces them.`;
}

export { baseName };

export function dataUrlToBytes(dataUrl) {
  const text = atob(dataUrl.slice(dataUrl.indexOf(',') + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}

const messageOf = (error) => (error instanceof Error ? error.message : String(error));

// The toast of a capture that its opener could not record: its picture is here
// all the same, and Save records it.
export const notRecordedText = (reason) => `Capture not saved to the library: ${reason}. Save to try again.`;

// The toasts of an editor whose page was loaded anew after its web process ended:
// what it showed is gone, its capture comes back from the library as last saved.
export const recoveredText =
  'This editor stopped unexpectedly and was opened again on its capture as last saved: unsaved edits were lost.';
export const notRecoveredText = (what, reason = null) =>
  `This editor stopped unexpectedly and was opened again, but its ${what} could not be brought back${reason ? `: ${reason}` : ''}.`;

// `recordError`: why the opener could not record this capture, when it could not;
// `recording`: the opener's record is still to come, named by this label;
// `recovered`: the page was loaded anew after its web process ended.
export function createEditorPage(
  io,
  elements,
  { captureId = null, multi = false, recordError = null, recording = null, recovered = false } = {},
) {
  let editor = null;
  let lastExport = null;
  let record = null;
  let recordCame = () => undefined;
  // Loads and saves each run one at a time: a second load must not take another
  // window's image, and a second Save must update the record the first made, as
  // the first Save waits for the opener's record: made twice, the capture would
  // be in the library twice.
  let loads = Promise.resolve();
  let saves = recording === null ? Promise.resolve() : new Promise((resolve) => (recordCame = resolve));
  let conflictOpen = null; // the AbortController of the open dialog's handlers

  const errorToast = (message) => io.showToast(message, null, 'error');

  const setRecord = (next) => {
    record = next;
    renderSyncPill();
  };
  const onExport = (exported) => {
    lastExport = exported;
  };
  const uploads = createUploads(io, elements, {
    exportAnnotations,
    exportRawPngBytes,
    storeAnnotations,
    getRecord: () => record,
    setRecord,
    getBaseUrl: () => getBaseUrl(io.getSettings),
    baseName,
    canvasUpload: () => (multi && canvasActions.hasImages() ? canvasActions.uploadCanvas : null),
  });
  const canvasActions = createCanvasActions(
    io,
    elements,
    { exportPicture, onExport, dataUrlToBytes, getBaseUrl: () => getBaseUrl(io.getSettings) },
    uploads,
  );

  function queued(chain, step) {
    const run = chain.then(step);
    return [run, run.catch(() => undefined)];
  }

  function renderSyncPill() {
    const pill = elements.syncPill;
    if (!record) {
      pill.classList.add('hidden');
      return;
    }
    pill.classList.remove('hidden');
    const synced = record.uploaded_media_id !== null && record.uploaded_media_id !== undefined;
    pill.dataset.state = synced ? 'synced' : 'local';
    pill.querySelector('.sync-pill-label').textContent = synced ? 'Synced' : 'Local only';
    pill.title = synced ? SYNCED_TOOLTIP : LOCAL_TOOLTIP;
  }

  // What the window draws on: the annotation editor, or the canvas in multi mode.
  const surface = () => (multi ? canvasActions.canvas() : editor);

  // This call's export only: null while there is no editor or no image yet.
  function exportPicture() {
    const shown = surface();
    if (!shown) return null;
    lastExport = null;
    shown.exportPicture();
    return lastExport;
  }

  function exportAnnotations() {
    return exportPicture()?.annotations ?? null;
  }

  function exportRawPngBytes() {
    const dataUrl = surface()?.exportRaw() ?? null;
    return dataUrl ? dataUrlToBytes(dataUrl) : null;
  }

  // Stored annotations that cannot be read are left out, with a word to the user:
  // the editor then works on the picture alone. `told` may hold the editor's
  // `onOpen` and `onLoadFailed`.
  function showEditor(bytes, told = {}) {
    editor?.destroy();
    lastExport = null;
    const stored = readStoredAnnotations(record?.annotations_json ?? null);
    editor = io.createAnnotationEditor(
      elements.editorRoot,
      elements.toolbarContainer,
      io.bytesToDataUrl(bytes),
      onExport,
      {
        initialAnnotations: stored.list,
        onSaveRequest: saveLocally,
        ...told,
      },
    );
    const setAside = setAsideText(stored.setAside);
    if (setAside) errorToast(setAside);
  }

  async function loadOnce() {
    if (editor) return;
    if (captureId !== null && !record) {
      try {
        record = (await io.getCapture(captureId)) ?? null;
      } catch (error) {
        io.console.error('Failed to load capture record:', error);
      }
    }
    renderSyncPill();
    // The parked image went to the page that ended; the library holds the capture.
    if (recovered) {
      if (!record) {
        errorToast(notRecoveredText('capture'));
        return;
      }
      try {
        // Told along with the capture it speaks of: told as the page started, the
        // notice spent one or two of its five seconds while the page had yet to draw
        // again, and a busy machine can take all five.
        showEditor(await io.readFileBytes(record.filepath), {
          onOpen: () => errorToast(recoveredText),
          onLoadFailed: () => errorToast(notRecoveredText('capture', 'its picture cannot be read')),
        });
      } catch (error) {
        errorToast(notRecoveredText('capture', messageOf(error)));
      }
      return;
    }
    for (let attempt = 0; attempt < LOAD_TRIES; attempt += 1) {
      let bytes = null;
      try {
        bytes = await io.getPendingCapture();
      } catch (error) {
        io.console.error('Failed to take the pending capture:', error);
      }
      if (bytes && bytes.length > 0) {
        showEditor(bytes);
        return;
      }
      await io.wait(LOAD_RETRY_MS);
    }
  }

  function loadSingleCapture() {
    const [run, settled] = queued(loads, loadOnce);
    loads = settled;
    return run;
  }

  // Only the window a payload names acts on it, and only while it shows nothing:
  // an open editor or canvas never takes another window's image.
  function onCaptureReady(payload) {
    if (multi) {
      return payload?.multi === true && !canvasActions.hasCanvas() ? canvasActions.loadMultiCapture() : undefined;
    }
    if (payload?.multi === true) return undefined;
    if ((payload?.captureId ?? null) !== captureId || editor) return undefined;
    return loadSingleCapture();
  }

  // A new record of the bare image with these annotations; null when the bare
  // image cannot be taken.
  async function createRecord(annotations) {
    const bytes = exportRawPngBytes();
    if (!bytes) return null;
    const { width, height } = await io.decodePngSize(bytes);
    setRecord(await io.createCaptureFromBytes(bytes, width, height, JSON.stringify(annotations)));
    return record;
  }

  // The annotations in the page's record, or in a new one when it has none.
  async function storeAnnotations(annotations) {
    if (!record) return createRecord(annotations);
    setRecord(await io.updateCapture({ id: record.id, annotationsJson: JSON.stringify(annotations) }));
    return record;
  }

  async function createRecordAndSync(annotations, variant) {
    if (!(await createRecord(annotations))) {
      errorToast('Could not read capture.');
      return;
    }
    await uploads.afterSave(record, variant);
  }

  async function saveOnce() {
    const annotations = exportAnnotations();
    if (annotations === null) {
      errorToast('Nothing to save yet.');
      return;
    }
    if (record && record.uploaded_media_id !== null && record.uploaded_media_id !== undefined) {
      showConflictModal(annotations);
      return;
    }
    try {
      if (record) {
        await storeAnnotations(annotations);
        await uploads.afterSave(record, 'saved');
      } else {
        await createRecordAndSync(annotations, 'saved');
      }
    } catch (error) {
      errorToast(`Save failed: ${messageOf(error)}`);
    }
  }

  function saveLocally() {
    if (multi) return canvasActions.saveCanvasLocally();
    const [run, settled] = queued(saves, saveOnce);
    saves = settled;
    return run;
  }

  function saveAsNewCapture(annotations) {
    const [run, settled] = queued(saves, async () => {
      try {
        await createRecordAndSync(annotations, 'new capture');
      } catch (error) {
        errorToast(`Save failed: ${messageOf(error)}`);
      }
    });
    saves = settled;
    return run;
  }

  function closeConflictModal() {
    conflictOpen?.abort();
    conflictOpen = null;
    elements.conflictModal.classList.add('hidden');
  }

  function showConflictModal(annotations) {
    closeConflictModal();
    const handlers = new AbortController();
    conflictOpen = handlers;
    const on = (button, action) =>
      button.addEventListener(
        'click',
        () => {
          closeConflictModal();
          action();
        },
        { signal: handlers.signal },
      );
    on(elements.conflictCancel, () => undefined);
    on(elements.conflictSaveAsNew, () => saveAsNewCapture(annotations));
    on(elements.conflictKeepWeb, () =>
      io.showToast('Kept web version. Your local edits were discarded.'),
    );
    elements.conflictModal.classList.remove('hidden');
  }

  // The annotated picture, handed to `deliver` as bytes; nothing without one. A
  // failure is told with its reason: the user would otherwise look for a file
  // that was never written.
  async function withPicture(deliver, failureText) {
    const exported = exportPicture();
    if (!exported) return;
    try {
      await deliver(dataUrlToBytes(exported.dataUrl));
    } catch (error) {
      io.console.error(failureText, error);
      errorToast(`${failureText} ${messageOf(error)}`);
    }
  }

  function exportToFile() {
    return withPicture(async (bytes) => {
      const path = await io.saveDialog({
        filters: [{ name: 'PNG Image', extensions: ['png'] }],
        defaultPath: `vantrel-capture-${io.now()}.png`,
      });
      if (!path) return;
      await io.saveCaptureToFile(bytes, path);
      io.showToast('Saved!');
    }, 'Export failed:');
  }

  function copyToClipboard() {
    return withPicture(async (bytes) => {
      await io.copyImageToClipboard(bytes);
      io.showToast('Copied to clipboard!');
    }, 'Copy failed:');
  }

  // A sync pass, of this window or another, recorded the media id of the capture
  // shown: the pill follows the record as it now stands, read after any Save in
  // flight so that the Save's older answer cannot turn the pill back.
  function onCaptureSynced(payload) {
    const id = record?.id ?? null;
    if (id === null || payload?.captureId !== id) return undefined;
    const [run, settled] = queued(saves, async () => {
      if (record?.id !== id) return;
      let fresh = null;
      try {
        fresh = await io.getCapture(id);
      } catch (error) {
        io.console.error('Failed to read the synced capture:', error);
      }
      if (fresh && record?.id === id) setRecord(fresh);
    });
    saves = settled;
    return run;
  }

  // The opener's record, come after the page opened: the page's record from now on,
  // and its address the one of an editor opened on it, which a page loaded anew
  // after its web process ended opens on.
  function onCaptureRecorded(payload) {
    if (recording === null || payload?.recording !== recording) return;
    const came = recordCame;
    recordCame = () => undefined;
    if (payload.record) {
      setRecord(payload.record);
      io.replaceAddress(`?captureId=${encodeURIComponent(payload.record.id)}`);
    } else if (payload.recordError) {
      errorToast(notRecordedText(payload.recordError));
    }
    came();
  }

  function start() {
    if (recording !== null) {
      io.listen(events.captureRecorded, ({ payload }) => onCaptureRecorded(payload)).catch((error) =>
        io.console.error(`Failed to listen for ${events.captureRecorded}:`, error),
      );
    }
    io.listen(events.captureReady, ({ payload }) => onCaptureReady(payload)).catch((error) =>
      io.console.error('Failed to listen for capture-ready:', error),
    );
    io.listen(events.captureSynced, ({ payload }) => onCaptureSynced(payload)).catch((error) =>
      io.console.error(`Failed to listen for ${events.captureSynced}:`, error),
    );
    if (!multi && captureId === null && recordError) errorToast(notRecordedText(recordError));
    if (multi && recovered) errorToast(notRecoveredText('images'));
    const loaded = multi ? canvasActions.loadMultiCapture() : loadSingleCapture();
    uploads.start();
    elements.saveButton.addEventListener('click', () => saveLocally());
    elements.exportButton.addEventListener('click', () => exportToFile());
    elements.copyButton.addEventListener('click', () => copyToClipboard());
    elements.dashboardButton.addEventListener('click', () => io.openDashboard());
    return loaded;
  }

  return {
    start,
    saveLocally,
    uploadCapture: uploads.uploadCapture,
    exportAnnotations,
    exportRawPngBytes,
    get record() {
      return record;
    },
  };
}
