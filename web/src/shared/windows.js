// The windows the pages open, each as its label and the options the shell makes it
// with (page, title, size), and the one way to open them. The toolbar window is
// the native side's own.
import preferences from '../../../config/preferences-window.json' with { type: 'json' };
import { WebviewWindow } from '../shell/window.js';
import { events } from './events.js';

export const EDITOR_TITLE = 'Vantrel — Annotate';
// The dashboard's editors have always carried this title.
export const DASHBOARD_EDITOR_TITLE = 'Vantrel -- Annotate';

export const OVERLAY_LABEL = 'overlay';

// An editor's page listens for "capture-ready" only once it has loaded, so the
// opener announces the capture this long after the window exists.
export const CAPTURE_READY_DELAY_MS = 300;

// The tray opens it too, from the same description, where the window system places
// it; the pages open it centred.
export const preferencesWindow = {
  label: preferences.label,
  options: {
    url: preferences.url,
    title: preferences.title,
    width: preferences.width,
    height: preferences.height,
    center: true,
    resizable: preferences.resizable,
  },
};

export const dashboardWindow = {
  label: 'dashboard',
  options: { url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true },
};

const FALLBACK_MONITOR = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };

// Covers the primary monitor (or a 1920 x 1080 screen when the system names none).
// The monitor comes in physical pixels, a window is placed in logical ones. A
// position that falls between two logical pixels is rounded onto the monitor, so the
// overlay's first column and row still lie on it.
export function overlayWindow(monitor, mode) {
  const shown = monitor ?? FALLBACK_MONITOR;
  const scale = shown.scaleFactor || 1;
  return {
    label: OVERLAY_LABEL,
    options: {
      url: `overlay.html?mode=${mode}`,
      x: Math.ceil(shown.position.x / scale),
      y: Math.ceil(shown.position.y / scale),
      width: shown.size.width / scale,
      height: shown.size.height / scale,
      transparent: true,
      decorations: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      resizable: false,
      focus: true,
    },
  };
}

// An editor on one capture; without an id, on a capture that has no record, and
// then with the reason it could not be recorded when there is one, for the editor
// to tell, or, `recording`, with its record still to come under the editor's label.
export function editorWindow(label, captureId, title = EDITOR_TITLE, recordError = null, recording = false) {
  const hasId = captureId !== null && captureId !== undefined;
  let url = 'index.html';
  if (hasId) url = `index.html?captureId=${encodeURIComponent(captureId)}`;
  else if (recordError) url = `index.html?recordError=${encodeURIComponent(recordError)}`;
  else if (recording) url = `index.html?recording=${encodeURIComponent(label)}`;
  return {
    label,
    options: {
      url,
      title,
      width: 900,
      height: 700,
      center: true,
    },
  };
}

export function multiEditorWindow(label, count) {
  return {
    label,
    options: { url: 'index.html?mode=multi', title: `Vantrel — ${count} Images`, width: 1100, height: 800, center: true },
  };
}

// The one way an editor is opened on bytes parked for it: asks for the window and,
// once the shell reports it made, gives its page the time to listen, then sends
// "capture-ready" with `payload` to every window (only the editor it names acts on
// it). `io` brings `openWindow`, `wait` and `emit`; `failed` hears the shell's
// refusal and a failed announcement. Rejects when asking for the window throws,
// else resolves once it has been asked for, with `told`: settles once the editor
// has been told, or the shell could not make it.
export async function openEditorAndAnnounce(spec, payload, failed, io) {
  let settle;
  const told = new Promise((resolve) => (settle = resolve));
  await io.openWindow(spec, {
    created: () =>
      io
        .wait(CAPTURE_READY_DELAY_MS)
        .then(() => io.emit(events.captureReady, payload))
        .catch(failed)
        .finally(settle),
    error: ({ error }) => {
      failed(error);
      settle();
    },
  });
  return { told };
}

// The window with that label, or null when there is none.
export const findWindow = (label) => WebviewWindow.getByLabel(label);

// Asks for the window. `notices` may hold handlers for `created`, `error` and
// `destroyed`, each given the notice's payload; a refusal of the shell arrives as
// the error notice. Settles once the shell has taken the request.
export function openWindow({ label, options }, notices = {}) {
  const created = new WebviewWindow(label, options);
  for (const [name, handler] of Object.entries(notices)) {
    created.once(`shell://${name}`, ({ payload }) => handler(payload ?? {}));
  }
  return created.requested.then(
    () => undefined,
    () => undefined,
  );
}

// Shows the window and gives it the focus when it exists, else makes it. A
// failure, the shell's refusal included, is written to the console after
// `failureText`.
export async function bringForwardOrCreate(spec, failureText) {
  const failed = (error) => console.error(failureText, error);
  try {
    const existing = await findWindow(spec.label);
    if (existing) {
      await existing.show();
      await existing.setFocus();
      return;
    }
    await openWindow(spec, { error: ({ error }) => failed(error) });
  } catch (error) {
    failed(error);
  }
}
