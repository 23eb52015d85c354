// The Overview: the three counts and the eight newest captures.
import { getRecentCollections } from '../../shared/api.js';
import {
  countCaptures,
  deleteCaptureRecord,
  getPendingUploads,
  getRecentCaptures,
  isAuthenticated,
} from '../../shared/ipc.js';
import { failureMessage } from '../../shared/library-text.js';
import { showToast } from '../../shared/toast.js';
import { createOverviewCard, hideLibraryError, showLibraryError } from './cards.js';

const RECORDS_ASKED = 50;
const CARDS_SHOWN = 8;
const COLLECTIONS_COUNTED = 100;

// A list, or the reason it could not be read.
const listOrFailure = (asked) =>
  asked.then(
    (list) => ({ list: Array.isArray(list) ? list : [] }),
    (error) => ({ list: [], failure: failureMessage(error) }),
  );

// `libraryError` is the notice shown in place of the cards when the library cannot
// be read.
export function createOverview({ grid, stats, libraryError, store, watcher, openCapture }) {
  async function deleteRecord(record, card, area) {
    try {
      await deleteCaptureRecord(record.id);
    } catch (error) {
      console.error('Failed to delete:', record.id, error);
      return;
    }
    watcher.forget(area);
    store.release(record.id);
    card.remove();
    showToast('Capture deleted');
  }

  async function collectionsCount(signedIn) {
    if (!signedIn) return '--';
    try {
      return String((await getRecentCollections(COLLECTIONS_COUNTED)).length);
    } catch {
      return '--';
    }
  }

  function leave() {
    watcher.forgetAll();
    store.stopWaiting();
  }

  async function loadOverview() {
    watcher.forgetAll();
    grid.replaceChildren();
    const [captures, pending, signedIn, total] = await Promise.all([
      listOrFailure(getRecentCaptures(RECORDS_ASKED)),
      listOrFailure(getPendingUploads()),
      isAuthenticated().then((value) => value === true, () => false),
      countCaptures().then((count) => (Number.isInteger(count) ? count : null), () => null),
    ]);
    const records = captures.list;
    // The library's own count: the listing stops at the records this page shows.
    stats.local.textContent = captures.failure ? '--' : String(total ?? records.length);
    stats.pending.textContent = pending.failure ? '--' : String(pending.list.length);
    stats.collections.textContent = await collectionsCount(signedIn);
    const failure = captures.failure ?? pending.failure;
    if (failure) showLibraryError(libraryError, failure);
    else hideLibraryError(libraryError);
    // A load that overlapped this one may have drawn its cards already.
    watcher.forgetAll();
    const shown = records.slice(0, CARDS_SHOWN);
    store.keepOnly(shown);
    grid.replaceChildren(
      ...shown
        .map((record) => createOverviewCard(record, { watcher, openCapture, deleteRecord })),
    );
  }

  return { loadOverview, leave };
}
