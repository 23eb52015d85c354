// Everything of the editor window that reaches the web service: the step after a
// Save that hands the capture to the background upload, the Upload button, and
// the sign-in dialog that opens when an upload is asked for while signed out.
// `page` gives the window's own state and functions: `exportAnnotations`,
// `exportRawPngBytes`, `storeAnnotations` (Save's way of storing them; null when
// the bare image cannot be taken), `getRecord`, `setRecord`, `getBaseUrl`,
// `baseName`, and `canvasUpload` (the canvas's Upload while it has images, else null).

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

  async function signedIn() {
    try {
      return (await io.isAuthenticated()) === true;
    } catch {
      return false;
    }
  }

  // Queues a saved capture for the background upload and starts one sync pass,
  // when signed in; tells whether it did.
  async function queueForSync(record, fallbackName) {
    if (!(await signedIn())) return false;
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

  // In the sync passes' turn: a pass of an earlier Save ends before, and one that
  // starts meanwhile finds the capture out of the queue after.
  async function sendToService(record, picture, fileName, annotations) {
    const collection = await io.inQueueTurn(async () => {
      const media = await io.uploadMedia(picture, fileName);
      const made = await io.createCollection(COLLECTION_TITLE);
      await io.addCollectionItem(made.id, media.id, 0, annotations.length > 0 ? { layers: annotations } : null);
      const synced = await io.updateCapture({ id: record.id, uploadedMediaId: media.id });
      page.setRecord(synced);
      await io.markUploadDone(synced.id).catch((error) =>
        io.console.error('Failed to take the uploaded capture out of the queue:', error),
      );
      return made;
    });
    io.showToast('Uploaded! Opening editor...');
    const address = io.collectionPageUrl(await page.getBaseUrl(), collection.id);
    await io.openUrl(address).catch((error) => io.console.error('Failed to open the collection:', error));
  }

  async function uploadSingle() {
    const annotations = page.exportAnnotations();
    if (annotations === null) {
      errorToast(NO_CAPTURE_TEXT);
      return;
    }
    let signed;
    try {
      signed = await io.isAuthenticated();
    } catch {
      return;
    }
    if (signed !== true) {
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
