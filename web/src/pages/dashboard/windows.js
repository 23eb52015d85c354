// The other windows the dashboard opens or drives: an editor on a library capture,
// the preferences window, and the toolbar for a new capture.
import { readFileBytes, setPendingCapture } from '../../shared/ipc.js';
import { showToast } from '../../shared/toast.js';
import { emit } from '../../shell/event.js';
import { WebviewWindow } from '../../shell/window.js';

// The editor's page starts listening only once it has loaded.
const CAPTURE_READY_DELAY_MS = 300;

export async function openLocalCapture(filepath, id) {
  try {
    await setPendingCapture(await readFileBytes(filepath));
  } catch (error) {
    showToast('Failed to open capture', null, 'error');
    console.error('Failed to open capture:', error);
    return;
  }
  const editor = new WebviewWindow(`editor-${Date.now()}`, {
    url: id ? `index.html?captureId=${encodeURIComponent(id)}` : 'index.html',
    title: 'Vantrel -- Annotate',
    width: 900,
    height: 700,
    center: true,
  });
  editor.once('shell://created', () =>
    setTimeout(() => {
      emit('capture-ready', { captureId: id }).catch((error) =>
        console.error('Failed to announce the capture:', error),
      );
    }, CAPTURE_READY_DELAY_MS),
  );
}

async function bringUp(label, options) {
  const existing = await WebviewWindow.getByLabel(label);
  if (existing) {
    await existing.show();
    await existing.setFocus();
    return;
  }
  const created = new WebviewWindow(label, options);
  await new Promise((resolve, reject) => {
    created.once('shell://created', resolve);
    created.once('shell://error', ({ payload }) => reject(payload?.error));
  });
}

export function openSettingsWindow() {
  return bringUp('settings', {
    url: 'settings.html',
    title: 'Vantrel Preferences',
    width: 500,
    height: 600,
    center: true,
    resizable: false,
  }).catch((error) => console.error('Failed to open settings:', error));
}

// The toolbar page runs the capture; the dashboard stays where it is.
export async function triggerNewCapture() {
  try {
    const toolbar = await WebviewWindow.getByLabel('toolbar');
    if (!toolbar) return;
    await toolbar.show();
    await emit('capture-trigger', 'region');
  } catch (error) {
    console.error('Failed to trigger capture:', error);
  }
}
