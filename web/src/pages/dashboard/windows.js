// The other windows the dashboard opens or drives: an editor on a library capture,
// the preferences window, and the toolbar for a new capture.
import { readFileBytes, setPendingCapture } from '../../shared/ipc.js';
import { showToast } from '../../shared/toast.js';
import { events } from '../../shared/events.js';
import { emit } from '../../shared/shell.js';
import {
  bringForwardOrCreate,
  DASHBOARD_EDITOR_TITLE,
  editorWindow,
  findWindow,
  openEditorAndAnnounce,
  openWindow,
  preferencesWindow,
} from '../../shared/windows.js';

const editorIo = { openWindow, emit, wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) };

export async function openLocalCapture(filepath, id) {
  try {
    await setPendingCapture(await readFileBytes(filepath));
  } catch (error) {
    showToast('Failed to open capture', null, 'error');
    console.error('Failed to open capture:', error);
    return;
  }
  await openEditorAndAnnounce(
    editorWindow(`editor-${Date.now()}`, id || null, DASHBOARD_EDITOR_TITLE),
    { captureId: id },
    (error) => console.error('Failed to open editor:', error),
    editorIo,
  );
}

export const openSettingsWindow = () => bringForwardOrCreate(preferencesWindow, 'Failed to open settings:');

// The toolbar page runs the capture; the dashboard stays where it is.
export async function triggerNewCapture() {
  try {
    const toolbar = await findWindow('toolbar');
    if (!toolbar) return;
    await toolbar.show();
    await emit(events.captureTrigger, 'region');
  } catch (error) {
    console.error('Failed to trigger capture:', error);
  }
}
