// Everything of the editor window that reaches the web service: the step after a
// Save that hands the capture to the background upload, the Upload button, and
// the sign-in dialog that opens when an upload is asked for while signed out.
// `page` gives the window's own state and functions: `exportAnnotations`,
// `exportRawPngBytes`, `storeAnnotations` (Save's way of storing them; null when
// the bare image cannot be taken), `getRecord`, `setRecord`, `getBaseUrl`,
// `baseName`, and `canvasUpload` (the canvas's Upload while it has images, else null).
import { mediaIdText } from '../../shared/library-text.js';
import { publishCollection, signedIn } from '../../shared/publish.js';

const COLLECTION_TITLE = 'Desktop Capture';
const NO_CAPTURE_TEXT = 'No capture to upload. Take a screenshot first.';

// A refusal of a command arrives as its own text, and is shown as it stands.
export function failureText(error, fallback = 'Unknown error') {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' && error !== '' ? error : fallback;
}

const afterSaveToasts = {
  saved: { synced: 'Saved locally. Syncing to Vantrel…', local: "Saved locally. Sign in to sync when you're online." },
  'new capture': { synced: 'Saved as a new capture. Syncing…', local: 'Saved as a new capture. Sign in to sync.' },
};

export function createUploads(io, elements, page) {
  let idleContent = [];
  const errorToast = (message) => io.showToast(message, null, 'error');

  // Queues a saved capture for the background upload and starts one sync pass,
  // when signed in; tells whether it did.
  async function queueForSync(record, fallbackName) {
    if ((await signedIn(io.isAuthenticated)) !== true) return false;
    await io.queueUpload(record.id, record.filepath, page.baseName(record.filepath) || fallbackName);
    io.triggerSync();
    return true;
  }

  async function afterSave(record, variant) {
    const queued = await queueForSync(record, `capture-${io.now()}.png`);
    io.showToast(afterSaveToasts[variant][queued ? 'synced' : 'local']);
  }

  function setUploadBusy(busy) {
    const button = elements.uploadButton;
    button.disabled = busy;
    if (busy) button.textContent = 'Uploading...';
    else button.replaceChildren(...idleContent.map((node) => node.cloneNode(true)));
  }

  const showUploadProgress = (text) => (elements.uploadButton.textContent = text);

  function showAuthModalError(text) {
    elements.modalError.textContent = text;
    elements.modalError.classList.remove('hidden');
  }

  function hideAuthModalError() {
    elements.modalError.textContent = '';
    elements.modalError.classList.add('hidden');
  }

  function openAuthModal() {
    elements.authModal.classList.remove('hidden');
    hideAuthModalError();
    elements.tokenInput.value = '';
  }

  function closeAuthModal() {
    elements.authModal.classList.add('hidden');
  }

  // The bare image: the annotations are never drawn into the uploaded picture.
  async function barePicture(record) {
    const bytes = page.exportRawPngBytes() ?? (await io.readFileBytes(record.filepath));
    return io.bytesToBlob(bytes);
  }

  // The service's steps run in the sync passes' turn: a pass of an earlier Save
  // ends before, and one that starts meanwhile finds the capture out of the queue
  // after. Once the capture is synced, a page that does not open is no failed upload.
  function sendToService(record, picture, fileName, annotations) {
    return publishCollection(
      { ...io, getBaseUrl: page.getBaseUrl },
      {
        entries: [{ picture: () => picture, fileName }],
        title: COLLECTION_TITLE,
        itemData: () => (annotations.length > 0 ? { layers: annotations } : null),
        within: io.inQueueTurn,
        completed: async (collection, [mediaId]) => {
          const kept = mediaIdText(mediaId);
          if (kept.error) throw new Error(kept.error);
          const synced = await io.updateCapture({ id: record.id, uploadedMediaId: kept.id });
          page.setRecord(synced);
          await io.markUploadDone(synced.id).catch((error) =>
            io.console.error('Failed to take the uploaded capture out of the queue:', error),
          );
        },
        openingText: 'Uploaded! Opening editor...',
        openFailed: (error) => io.console.error('Failed to open the collection:', error),
      },
    );
  }

  async function uploadSingle() {
    const annotations = page.exportAnnotations();
    if (annotations === null) {
      errorToast(NO_CAPTURE_TEXT);
      return;
    }
    const signed = await signedIn(io.isAuthenticated);
    if (signed === null) return;
    if (!signed) {
      openAuthModal();
      return;
    }
    setUploadBusy(true);
    try {
      const record = await page.storeAnnotations(annotations);
      if (!record) throw new Error('Could not read capture');
      const fileName = page.baseName(record.filepath) || `vantrel-capture-${io.now()}.png`;
      const picture = await barePicture(record);
      try {
        await sendToService(record, picture, fileName, annotations);
      } catch (error) {
        await io.queueUpload(record.id, record.filepath, fileName);
        io.triggerSync();
        errorToast(`Upload failed: ${failureText(error)}. Saved locally — will sync later.`);
      }
    } catch (error) {
      errorToast(`Failed to save capture: ${failureText(error)}`);
    } finally {
      setUploadBusy(false);
    }
  }

  function uploadCapture() {
    const uploadCanvas = page.canvasUpload();
    return uploadCanvas ? uploadCanvas() : uploadSingle();
  }

  const pairing = io.createPairing({
    button: elements.browserLoginButton,
    idleText: 'Sign in with Browser',
    waitingText: (code) => `Waiting (${code})...`,
    showMessage: (text) => showAuthModalError(text),
    clearMessage: hideAuthModalError,
    clearMessageAtStart: false,
    expiryText: 'Code expired. Try again.',
    startFailureText: () => 'Could not connect to server.',
    onApproved: async () => {
      closeAuthModal();
      io.showToast('Connected! Uploading...');
      await uploadCapture();
    },
    tokenField: elements.tokenInput,
    storeFailureText: (error) => (error instanceof Error ? error.message : 'Failed to save token'),
    onTokenSaved: async () => {
      closeAuthModal();
      io.showToast('Token saved! Uploading...');
      await uploadCapture();
    },
  });

  function start() {
    idleContent = [...elements.uploadButton.childNodes].map((node) => node.cloneNode(true));
    elements.tokenInput.placeholder = io.tokenPlaceholder;
    elements.uploadButton.addEventListener('click', () => uploadCapture());
    elements.browserLoginButton.addEventListener('click', () => pairing.signIn());
    elements.saveTokenButton.addEventListener('click', () => pairing.saveToken());
    elements.closeModalButton.addEventListener('click', closeAuthModal);
  }

  return {
    start,
    afterSave,
    queueForSync,
    uploadCapture,
    setUploadBusy,
    showUploadProgress,
    openAuthModal,
    closeAuthModal,
    showAuthModalError,
    modalSignInWithBrowser: () => pairing.signIn(),
    saveModalToken: () => pairing.saveToken(),
  };
}
