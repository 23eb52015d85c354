// The Overview: the three counts and the eight newest captures.
import { getRecentCollections } from '../../shared/api.js';
import { deleteCaptureRecord, getPendingUploads, getRecentCaptures, isAuthenticated } from '../../shared/ipc.js';
import { showToast } from '../../shared/toast.js';
import { createOverviewCard } from './cards.js';

const RECORDS_ASKED = 50;
const CARDS_SHOWN = 8;
const COLLECTIONS_COUNTED = 100;

const listOrEmpty = (asked) => asked.then((list) => (Array.isArray(list) ? list : []), () => []);

export function createOverview({ grid, stats, store, watcher, openCapture }) {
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
    const [records, pending, signedIn] = await Promise.all([
      listOrEmpty(getRecentCaptures(RECORDS_ASKED)),
      listOrEmpty(getPendingUploads()),
      isAuthenticated().then((value) => value === true, () => false),
    ]);
    stats.local.textContent = String(records.length);
    stats.pending.textContent = String(pending.length);
    stats.collections.textContent = await collectionsCount(signedIn);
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
