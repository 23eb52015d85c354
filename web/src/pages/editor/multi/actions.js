// The editor window in multi mode: it takes the parked image list, builds the
// canvas on it, and saves and uploads the canvas. `page` gives the window's
// `exportPicture` (the export the canvas gave, or null),
// `onExport` (the export callback that keeps it), `dataUrlToBytes` and
// `getBaseUrl`; `uploads` is the window's upload and sign-in part.
import { publishCollection, signedIn } from '../../../shared/publish.js';
import { failureText } from '../upload.js';
import { canvasFileName, canvasItemData, collectionTitle } from './layout.js';

export function createCanvasActions(io, elements, page, uploads) {
  let sourceImages = [];
  let canvas = null;
  let saving = null; // the running Save, which a second Save joins
  const errorToast = (message) => io.showToast(message, null, 'error');

  async function loadMultiCapture() {
    let list;
    try {
      list = await io.getMultiPending();
    } catch (error) {
      io.console.error('Failed to take the pending images:', error);
      return;
    }
    if (!list || list.length === 0) return;
    sourceImages = [...list].map((bytes) => ({ bytes, url: io.bytesToDataUrl(bytes) }));
    canvas?.destroy();
    canvas = io.createMultiCanvas(elements.editorRoot, elements.toolbarContainer, sourceImages, page.onExport);
  }

  async function recordCanvas() {
    const exported = page.exportPicture();
    if (!exported) {
      errorToast('Nothing to save yet.');
      return;
    }
    try {
      const bytes = page.dataUrlToBytes(exported.dataUrl);
      const size = await io.decodePngSize(bytes);
      const record = await io.createCaptureFromBytes(bytes, size.width, size.height, '[]');
      for (const source of sourceImages) {
        try {
          const { width, height } = await io.decodePngSize(source.bytes);
          await io.createCaptureFromBytes(source.bytes, width, height, null);
        } catch (error) {
          io.console.error('Failed to persist source image:', error);
        }
      }
      const queued = await uploads.queueForSync(record, `canvas-${io.now()}.png`);
      io.showToast(queued ? 'Canvas saved locally. Syncing to Vantrel…' : 'Canvas saved locally. Sign in to sync.');
    } catch (error) {
      errorToast(`Save failed: ${failureText(error)}`);
    }
  }

  // A Save pressed while one runs is the same Save: the canvas and its images are
  // recorded once.
  function saveCanvasLocally() {
    saving ??= recordCanvas().finally(() => (saving = null));
    return saving;
  }

  function sendCanvas(onCanvas) {
    const layout = canvas.getCanvasLayout();
    return publishCollection(
      { ...io, getBaseUrl: page.getBaseUrl },
      {
        entries: onCanvas.map(({ source, index }, position) => ({
          picture: () => io.bytesToBlob(source.bytes),
          fileName: canvasFileName(io.now(), index),
          progressText: `Uploading ${position + 1}/${onCanvas.length}...`,
        })),
        showProgress: uploads.showUploadProgress,
        title: collectionTitle(new Date(io.now())),
        itemData: (position) => canvasItemData(layout.imagePositions[onCanvas[position].index] ?? null),
        completed: async (collection) => {
          if (layout.canvasAnnotations.length > 0) {
            await io.saveCanvasAnnotations(collection.id, layout.canvasAnnotations);
          }
        },
        openingText: 'Uploaded! Opening canvas editor...',
      },
    );
  }

  async function uploadCanvas() {
    // An image the user deleted from the canvas is not published.
    const onCanvas = sourceImages
      .map((source, index) => ({ source, index }))
      .filter(({ index }) => canvas.hasImage(index));
    if (onCanvas.length === 0) {
      errorToast('Nothing to upload: every image was deleted from the canvas.');
      return;
    }
    const signed = await signedIn(io.isAuthenticated);
    if (signed === null) return;
    if (!signed) {
      uploads.openAuthModal();
      return;
    }
    uploads.setUploadBusy(true);
    try {
      await sendCanvas(onCanvas);
    } catch (error) {
      errorToast(`Upload failed: ${failureText(error, 'Upload failed')}`);
    } finally {
      uploads.setUploadBusy(false);
    }
  }

  return {
    loadMultiCapture,
    // A canvas that shows its images keeps them: a newer canvas's list is not its.
    hasCanvas: () => canvas !== null,
    canvas: () => canvas,
    saveCanvasLocally,
    uploadCanvas,
    hasImages: () => sourceImages.length > 0,
  };
}
