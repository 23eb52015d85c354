// The toolbar page: the floating bar, every capture flow that starts there, and
// the home panel that the window turns into.
import '../../shared/toast.css';
import './toolbar.css';
import '../../shared/api.js';
import { events } from '../../shared/events.js';
import {
  captureActiveWindow,
  captureFullscreen,
  createCaptureFromBytes,
  setMultiPending,
  setPendingCapture,
} from '../../shared/ipc.js';
import {
  emit,
  getCurrentWindow,
  listen,
  notify,
  painted,
  primaryMonitor,
  ready,
  windowLabels,
} from '../../shared/shell.js';
import { findWindow, openWindow } from '../../shared/windows.js';
import {
  fitToolbarWindow,
  installBar,
  isMini,
  isToolbarMode,
  measureToolbar,
  showToolbarMode,
  shrinkToMini,
} from './bar.js';
import { MINI_SIZE } from './geometry.js';
import { showBarNotice } from './notice.js';
import { createCaptureFlows, doneButtonState, EDITOR_TIME_LIMIT_MS, RECORD_PATIENCE_MS } from './orchestration.js';
import { decodePngSize } from '../../shared/images.js';
import { onSignInNeeded, startSyncLoop } from '../../shared/sync.js';
import { installHomePanel, openDashboardWindow, showHomePanel } from './home-panel.js';

const appWindow = getCurrentWindow();

let doneShown = false;
function updateDoneButton({ mode, count }) {
  const single = document.getElementById('tb-mode-single');
  const multi = document.getElementById('tb-mode-multi');
  single.classList.toggle('active', mode === 'single');
  multi.classList.toggle('active', mode === 'multi');
  const { visible } = doneButtonState(mode, count);
  document.getElementById('tb-done-count').textContent = String(count);
  document.getElementById('tb-done').hidden = !visible;
  if (visible !== doneShown) {
    doneShown = visible;
    if (!isMini() && isToolbarMode()) fitToolbarWindow();
  }
}

const openLabels = await windowLabels().catch(() => []);
export const flows = createCaptureFlows({
  hideToolbar: () => appWindow.hide(),
  showToolbar: () => appWindow.show(),
  isToolbarMode,
  showToolbarMode,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  editorTimeLimit: () => new Promise((resolve) => setTimeout(resolve, EDITOR_TIME_LIMIT_MS)),
  recordPatience: () => new Promise((resolve) => setTimeout(resolve, RECORD_PATIENCE_MS)),
  primaryMonitor,
  findWindow,
  openWindow,
  captureFullscreen,
  captureActiveWindow,
  setPendingCapture,
  setMultiPending,
  createCaptureFromBytes,
  decodePngSize,
  emit,
  onModeChange: updateDoneButton,
  console,
}, { openLabels });

const onClick = (id, action) => document.getElementById(id).addEventListener('click', action);
onClick('tb-mode-single', () => flows.setCaptureMode('single'));
onClick('tb-mode-multi', () => flows.setCaptureMode('multi'));
onClick('tb-region', () => flows.startRegionCapture());
onClick('tb-fullscreen', () => flows.runFullscreenCapture());
onClick('tb-window', () => flows.runWindowCapture());
onClick('tb-done', () => flows.openMultiEditor());
onClick('tb-dashboard', openDashboardWindow);
installBar({ onDelayChosen: (seconds) => flows.runDelayedCapture(seconds) });
installHomePanel(flows);

try {
  await Promise.all([
    listen(events.captureTrigger, ({ payload }) => flows.onCaptureTrigger(payload)),
    listen(events.captureComplete, ({ payload }) => flows.onCaptureComplete(payload)),
    listen(events.showHomePanel, () => showHomePanel()),
    listen(events.openDashboard, () => openDashboardWindow()),
    listen(events.programNotice, ({ payload }) =>
      showBarNotice(payload, {
        isToolbarMode,
        barHeight: () => (isMini() ? MINI_SIZE : measureToolbar().height),
        fitBar: () => (isMini() ? shrinkToMini() : fitToolbarWindow()),
        shown: painted,
      }),
    ),
  ]);
} catch (error) {
  console.error('Failed to listen for events:', error);
}
// The loop runs while the toolbar may be hidden: a token the service refused is
// told on the desktop, as the user may be anywhere.
onSignInNeeded((text) =>
  notify('Vantrel', text).catch((error) => console.error('Failed to tell the user to sign in again:', error)),
);
// This page alone runs the upload queue's loop, for as long as the program runs;
// started once the captures are heard, as its first pass asks the keyring.
startSyncLoop();
ready();
