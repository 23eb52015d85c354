// The capture flows of the toolbar page: what happens between a trigger (tray,
// hotkey, bar button) and an editor window waiting for the bytes. Everything
// that touches the shell, the backend, the clock or the page comes in through
// `io`, so the order of the steps can be followed without a browser.
//
// Only one flow runs at a time, from the trigger until its editor has been told
// of its capture. The backend parks a single capture for the next editor, and a
// second flow would show the toolbar inside the first one's capture or hand one
// capture's bytes to another capture's editor; a quick hand on a hotkey would
// open an editor for every press.

import { events } from '../../shared/events.js';
import { failureMessage } from '../../shared/library-text.js';
import {
  editorWindow,
  multiEditorWindow,
  openEditorAndAnnounce,
  OVERLAY_LABEL,
  overlayWindow,
} from '../../shared/windows.js';

export const CAPTURE_SETTLE_MS = 200;
// A capture's flow waits for its editor to be made and told at most this long
// (`io.editorTimeLimit`), so a window the shell never reports does not stop every
// later capture.
export const EDITOR_TIME_LIMIT_MS = 5000;
// A capture's record waits this long (`io.recordPatience`) before its editor opens
// without it. A free library records a capture in well under a tenth of that; one
// that another program holds locked takes a busy timeout for every command queued
// before the record, and the user would look at nothing all that while.
export const RECORD_PATIENCE_MS = 500;

// "delay_5" -> 5; null for anything else.
export function delaySeconds(payload) {
  const match = /^delay_(3|5|10)$/.exec(String(payload));
  return match ? Number(match[1]) : null;
}

// Whether the Done button shows, and with which count.
export function doneButtonState(mode, count) {
  return { visible: mode === 'multi' && count > 0, count };
}

// The last number of the editors open among `labels`.
export function lastEditorNumber(labels) {
  const numbers = labels.map((label) => /^(?:multi-)?editor-(\d+)$/.exec(label)?.[1]).filter(Boolean);
  return Math.max(0, ...numbers.map(Number));
}

// `openLabels`: the windows open as the page starts. A page loaded anew after its
// web process ended finds the editors it opened before still there, and numbers its
// next ones after theirs.
export function createCaptureFlows(io, { openLabels = [] } = {}) {
  let mode = 'single';
  let multiList = [];
  let editorCounter = lastEditorNumber(openLabels);
  let runningFlow = null;
  let handoff = Promise.resolve();
  // Settles once the editor of the running flow's capture has been told of it, or
  // could not be made.
  let editorHandOff = null;

  const modeChanged = () => io.onModeChange({ mode, count: multiList.length });

  async function showToolbar() {
    try {
      await io.showToolbar();
    } catch (error) {
      io.console.error('Failed to show the toolbar:', error);
    }
  }

  // Runs one flow unless another one is under way.
  async function exclusive(name, flow) {
    if (runningFlow) {
      io.console.warn(`Capture already in progress (${runningFlow}), ignored:`, name);
      return;
    }
    runningFlow = name;
    editorHandOff = null;
    try {
      await flow();
      await editorHandOff;
    } finally {
      runningFlow = null;
      editorHandOff = null;
    }
  }

  function startOverlayCapture(overlayMode) {
    return exclusive(overlayMode, async () => {
      try {
        const existing = await io.findWindow(OVERLAY_LABEL);
        await existing?.close();
      } catch {
        // An overlay left from before only needs to be gone; the new one
        // replaces it either way.
      }
      let finished;
      const done = new Promise((resolve) => (finished = resolve));
      try {
        await io.hideToolbar();
        const monitor = await io.primaryMonitor();
        await io.openWindow(overlayWindow(monitor, overlayMode), {
          // The toolbar's show is sent before the flow can end and answered after:
          // a press made on seeing the toolbar back finds no flow running, and the
          // next flow's hide still reaches the shell after this show.
          destroyed: async () => {
            const shown = showToolbar();
            await handoff;
            finished();
            await shown;
          },
          error: async ({ error }) => {
            io.console.error('Overlay error:', error);
            await showToolbar();
            finished();
          },
        });
      } catch (error) {
        io.console.error('Failed to open overlay:', error);
        await showToolbar();
        finished();
      }
      await done;
    });
  }

  function runDirectCapture(name, settleMs, capture, failureText) {
    return exclusive(name, async () => {
      try {
        await io.hideToolbar();
        await io.wait(settleMs);
        const bytes = await capture();
        await handleCaptureBytes(bytes);
      } catch (error) {
        io.console.error(failureText, error);
      }
      await showToolbar();
    });
  }

  async function handleCaptureBytes(bytes) {
    if (mode === 'multi') {
      multiList.push(bytes);
      modeChanged();
      return;
    }
    await openEditorForCapture(bytes);
  }

  // The capture's record, as the editor is given it: its id, or why there is none.
  async function recordCapture(bytes) {
    try {
      const { width, height } = await io.decodePngSize(bytes);
      const record = await io.createCaptureFromBytes(bytes, width, height, null);
      return { captureId: record.id, record, recordError: null };
    } catch (error) {
      io.console.error('Failed to persist capture:', error);
      return { captureId: null, record: null, recordError: failureMessage(error) };
    }
  }

  // A capture that cannot be recorded still opens, its bytes parked for the
  // editor, which tells the user why and records it on Save. One whose record is
  // slow to come opens without it, and its editor is sent the record, or why there
  // is none, once it comes: the record is not made twice.
  async function openEditorForCapture(bytes) {
    await io.setPendingCapture(bytes);
    const recording = recordCapture(bytes);
    const recorded = await Promise.race([recording, io.recordPatience().then(() => null)]);
    if (recorded) {
      ({ handedOn: editorHandOff } = await askForEditor(recorded.captureId, recorded.recordError));
      return;
    }
    const { label, handedOn } = await askForEditor(null, null, true);
    editorHandOff = handedOn;
    recording.then(({ record, recordError }) =>
      io.emit(events.captureRecorded, { recording: label, record, recordError }).catch((error) =>
        io.console.error('Failed to tell the editor of its record:', error),
      ),
    );
  }

  // Resolves once the window has been asked for, with `handedOn`: settles once
  // the editor has been told of its capture, could not be made, or the shell has
  // not answered within the limit.
  // `recording`: the record is still to come, and the editor waits for it.
  async function askForEditor(captureId, recordError = null, recording = false) {
    editorCounter += 1;
    const label = `editor-${editorCounter}`;
    const spec = editorWindow(label, captureId, undefined, recordError, recording);
    const failed = (error) => io.console.error('Failed to open editor:', error);
    try {
      const { told } = await openEditorAndAnnounce(spec, { captureId: captureId ?? null }, failed, io);
      return { label, handedOn: Promise.race([told, io.editorTimeLimit()]) };
    } catch (error) {
      failed(error);
      return { label, handedOn: Promise.resolve() };
    }
  }

  // Also opens library captures from the home panel, which parks their bytes
  // first. Resolves once the window has been asked for.
  async function openEditorWindow(captureId) {
    await askForEditor(captureId);
  }

  async function openMultiEditor() {
    if (multiList.length === 0) return;
    const failed = (error) => io.console.error('Failed to open multi editor:', error);
    try {
      await io.setMultiPending(multiList);
    } catch (error) {
      failed(error);
      return;
    }
    editorCounter += 1;
    try {
      const spec = multiEditorWindow(`multi-editor-${editorCounter}`, multiList.length);
      await openEditorAndAnnounce(spec, { multi: true }, failed, io);
    } catch (error) {
      failed(error);
      return;
    }
    multiList = [];
    mode = 'single';
    modeChanged();
  }

  function setCaptureMode(next) {
    mode = next === 'multi' ? 'multi' : 'single';
    modeChanged();
  }

  const startRegionCapture = () => startOverlayCapture('region');
  const startFreeformCapture = () => startOverlayCapture('freeform');
  const runFullscreenCapture = () =>
    runDirectCapture('fullscreen', CAPTURE_SETTLE_MS, io.captureFullscreen, 'Fullscreen capture failed:');
  const runWindowCapture = () =>
    runDirectCapture('window', CAPTURE_SETTLE_MS, io.captureActiveWindow, 'Window capture failed:');
  const runDelayedCapture = (seconds) =>
    runDirectCapture(`delay_${seconds}`, seconds * 1000, io.captureFullscreen, 'Delayed capture failed:');

  async function onCaptureTrigger(payload) {
    if (runningFlow) {
      io.console.warn(`Capture already in progress (${runningFlow}), ignored:`, payload);
      return;
    }
    if (!io.isToolbarMode()) await io.showToolbarMode();
    const seconds = delaySeconds(payload);
    if (seconds !== null) return runDelayedCapture(seconds);
    const flows = {
      region: startRegionCapture,
      freeform: startFreeformCapture,
      fullscreen: runFullscreenCapture,
      window: runWindowCapture,
    };
    if (Object.hasOwn(flows, payload)) await flows[payload]();
  }

  // The overlay's bytes. Without this line a failed hand-off would leave the
  // user with no editor and no word of why.
  function onCaptureComplete(payload) {
    handoff = handleCaptureBytes(payload?.bytes).catch((error) =>
      io.console.error('Failed to hand on capture:', error),
    );
    return handoff;
  }

  return {
    onCaptureTrigger,
    onCaptureComplete,
    startRegionCapture,
    startFreeformCapture,
    runFullscreenCapture,
    runWindowCapture,
    runDelayedCapture,
    setCaptureMode,
    openMultiEditor,
    openEditorWindow,
    get mode() {
      return mode;
    },
    get collectedCount() {
      return multiList.length;
    },
  };
}
