// What the Media Library does with the selected items at once: delete them,
// upload them, add them to a collection, or gather them into a new collection
// opened in the web service's canvas editor. `selected` is what the actions ask
// of the grid: the selected item ids, the record of a library item, taking a
// deleted record off the page, saying the page changed, and clearing the
// selection; `annotateButton` shows the canvas upload's progress.
import {
  addCollectionItem,
  collectionPageUrl,
  createCollection,
  getBaseUrl,
  uploadMedia,
} from '../../shared/api.js';
import { bytesToBlob, deleteCaptureRecord, isAuthenticated, readFileBytes } from '../../shared/ipc.js';
import { publishCollection, signedIn as askSignedIn } from '../../shared/publish.js';
import { openUrl } from '../../shared/shell.js';
import { showToast } from '../../shared/toast.js';
import {
  addedText,
  addingText,
  canvasTitle,
  CLOUD,
  deletedText,
  LOCAL,
  uploadedText,
  uploadingText,
  uploadName,
} from './library.js';

const ANNOTATE_TEXT = 'Annotate in Canvas';

const errorToast = (message) => showToast(message, null, 'error');
const signedIn = async () => (await askSignedIn(isAuthenticated)) === true;
const publishing = { uploadMedia, createCollection, addCollectionItem, collectionPageUrl, getBaseUrl, openUrl, showToast };
const pictureOf = async (record) => bytesToBlob(await readFileBytes(record.filepath));
const uploadRecord = async (record) => uploadMedia(await pictureOf(record), uploadName(record.filepath));

export function createBulkActions({ selected, annotateButton }) {
  // Only library records are deleted; cloud items stay selected and on the grid,
  // and the toast says so.
  async function bulkDelete() {
    const itemIds = selected.ids();
    if (itemIds.length === 0) return;
    let deleted = 0;
    let localSelected = 0;
    let cloudLeft = 0;
    for (const itemId of itemIds) {
      if (!itemId.startsWith(LOCAL)) {
        cloudLeft += 1;
        continue;
      }
      localSelected += 1;
      try {
        await deleteCaptureRecord(itemId.slice(LOCAL.length));
      } catch (error) {
        console.error('Failed to delete:', itemId, error);
        continue;
      }
      selected.drop(itemId);
      deleted += 1;
    }
    selected.changed();
    const text = deletedText(deleted, cloudLeft, localSelected);
    if (localSelected === 0) errorToast(text);
    else showToast(text);
  }

  async function bulkUpload() {
    const localIds = selected.ids().filter((itemId) => itemId.startsWith(LOCAL));
    if (localIds.length === 0) {
      showToast('No local captures selected for upload');
      return;
    }
    if (!(await signedIn())) {
      errorToast('Connect to Vantrel first to upload');
      return;
    }
    showToast(uploadingText(localIds.length));
    let uploaded = 0;
    for (const itemId of localIds) {
      const record = selected.recordOf(itemId);
      if (!record) continue;
      try {
        await uploadRecord(record);
        uploaded += 1;
      } catch (error) {
        console.error('Failed to upload:', record.filepath, error);
      }
    }
    showToast(uploadedText(uploaded));
    selected.clear();
  }

  async function addSelectedToCollection(collectionId, title) {
    const itemIds = selected.ids();
    if (itemIds.length === 0) return;
    showToast(addingText(itemIds.length, title));
    let added = 0;
    for (const itemId of itemIds) {
      try {
        if (itemId.startsWith(LOCAL)) {
          const record = selected.recordOf(itemId);
          if (!record) continue;
          const media = await uploadRecord(record);
          await addCollectionItem(collectionId, media.id, added);
        } else {
          await addCollectionItem(collectionId, itemId.slice(CLOUD.length), added);
        }
        added += 1;
      } catch (error) {
        console.error('Failed to add item to collection:', itemId, error);
      }
    }
    showToast(addedText(added, title));
    selected.clear();
  }

  // Gathers the selection into a new collection and opens it in the browser,
  // where the web service offers its canvas editor.
  async function annotateInCanvas() {
    const itemIds = selected.ids();
    if (itemIds.length === 0) return;
    if (!(await signedIn())) {
      errorToast('Connect to Vantrel first to use canvas annotation');
      return;
    }
    annotateButton.disabled = true;
    annotateButton.textContent = 'Uploading...';
    try {
      const entries = [];
      let uploading = 0;
      for (const itemId of itemIds) {
        if (!itemId.startsWith(LOCAL)) {
          entries.push({ mediaId: itemId.slice(CLOUD.length) });
          continue;
        }
        const record = selected.recordOf(itemId);
        if (!record) continue;
        uploading += 1;
        entries.push({
          picture: () => pictureOf(record),
          fileName: uploadName(record.filepath),
          progressText: `Uploading ${uploading} of ${itemIds.length}...`,
        });
      }
      const collection = await publishCollection(publishing, {
        entries,
        showProgress: (text) => (annotateButton.textContent = text),
        creatingText: 'Creating collection...',
        title: canvasTitle(new Date()),
        openingText: 'Opening canvas editor...',
      });
      if (!collection) {
        errorToast('No images to annotate');
        return;
      }
      selected.clear();
    } catch (error) {
      errorToast(`Annotation failed: ${error instanceof Error ? error.message : 'Failed'}`);
    } finally {
      annotateButton.disabled = false;
      annotateButton.textContent = ANNOTATE_TEXT;
    }
  }

  return { bulkDelete, bulkUpload, addSelectedToCollection, annotateInCanvas };
}
