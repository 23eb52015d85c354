// The editor page: one capture's annotation editor and its action bar.
import '../../shared/toast.css';
import './main.css';
import {
  addCollectionItem,
  collectionPageUrl,
  createCollection,
  saveCanvasAnnotations,
  uploadMedia,
} from '../../shared/api.js';
import { createPairing, tokenPlaceholder } from '../../shared/device-pairing.js';
import {
  bytesToBlob,
  bytesToDataUrl,
  copyImageToClipboard,
  createCaptureFromBytes,
  getCapture,
  getMultiPending,
  getPendingCapture,
  getSettings,
  isAuthenticated,
  markUploadDone,
  queueUpload,
  readFileBytes,
  saveCaptureToFile,
  updateCapture,
} from '../../shared/ipc.js';
import { decodePngSize } from '../../shared/images.js';
import { inQueueTurn, onSignInNeeded, triggerSync } from '../../shared/sync.js';
import { showToast } from '../../shared/toast.js';
import { listen, openUrl, ready, saveDialog } from '../../shared/shell.js';
import { bringForwardOrCreate, dashboardWindow } from '../../shared/windows.js';
import { createAnnotationEditor } from './annotations/editor.js';
import { icon } from './annotations/icons.js';
import { createMultiCanvas } from './multi/canvas.js';
import { createEditorPage } from './page.js';

const byId = (id) => document.getElementById(id);

for (const button of document.querySelectorAll('#action-bar [data-icon]')) {
  button.prepend(icon(button.dataset.icon));
}

const params = new URLSearchParams(location.search);
const page = createEditorPage(
  {
    getCapture,
    getPendingCapture,
    getMultiPending,
    getSettings,
    updateCapture,
    createCaptureFromBytes,
    saveCaptureToFile,
    copyImageToClipboard,
    isAuthenticated,
    queueUpload,
    markUploadDone,
    readFileBytes,
    bytesToDataUrl,
    bytesToBlob,
    decodePngSize,
    createAnnotationEditor,
    createMultiCanvas,
    uploadMedia,
    createCollection,
    addCollectionItem,
    saveCanvasAnnotations,
    collectionPageUrl,
    createPairing,
    tokenPlaceholder,
    openUrl,
    triggerSync,
    inQueueTurn,
    showToast,
    saveDialog,
    listen,
    openDashboard: () => bringForwardOrCreate(dashboardWindow, 'Failed to open dashboard:'),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    replaceAddress: (search) => history.replaceState(null, '', search),
    console,
  },
  {
    toolbarContainer: byId('toolbar-container'),
    editorRoot: byId('editor-root'),
    syncPill: byId('sync-pill'),
    uploadButton: byId('btn-upload'),
    authModal: byId('auth-modal'),
    modalError: byId('modal-error'),
    tokenInput: byId('modal-token-input'),
    browserLoginButton: byId('modal-browser-login'),
    saveTokenButton: byId('modal-save-token'),
    closeModalButton: byId('modal-close'),
    saveButton: byId('btn-save-local'),
    exportButton: byId('btn-save'),
    copyButton: byId('btn-copy'),
    dashboardButton: byId('btn-dashboard'),
    conflictModal: byId('conflict-modal'),
    conflictSaveAsNew: byId('conflict-save-as-new'),
    conflictKeepWeb: byId('conflict-keep-web'),
    conflictCancel: byId('conflict-cancel'),
  },
  {
    captureId: params.get('captureId') || null,
    multi: params.get('mode') === 'multi',
    recordError: params.get('recordError') || null,
    recording: params.get('recording') || null,
    recovered: params.has('recovered'),
  },
);
onSignInNeeded((text) => showToast(text, null, 'error'));
page.start();

ready();
