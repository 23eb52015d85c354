// What the dashboard shows of the library and the web service, without the DOM:
// the items of the media grid, the records the imports add, and the counted texts
// of the toasts. Node's test runner reads these directly.
import { baseName, captureName, readableServiceItem, timeAgo } from '../../shared/library-text.js';

const SYNC_TEXTS = {
  synced: ['Synced', 'Uploaded to Vantrel'],
  pending: ['Syncing', 'Waiting to sync to Vantrel'],
  failed: ['Sync failed', 'Last sync attempt failed — will retry'],
  local: ['Local only', 'Only on this device'],
};

// A state the queue may add later is shown as a capture only on this device.
const syncTexts = (state) => SYNC_TEXTS[state] ?? SYNC_TEXTS.local;
export const syncStatusLabel = (state) => syncTexts(state)[0];
export const syncStatusTitle = (state) => syncTexts(state)[1];

// An item's id: the prefix of its source and its record's or media's own id.
export const LOCAL = 'local-';
export const CLOUD = 'cloud-';

const nonEmptyText = (value) => (typeof value === 'string' && value !== '' ? value : null);
const sizeOf = (value) => (Number.isFinite(value) ? value : 0);

function localItem(record, syncStates, now) {
  return {
    id: LOCAL + record.id,
    recordId: record.id,
    source: 'local',
    filename: captureName(record.filepath),
    width: sizeOf(record.width),
    height: sizeOf(record.height),
    timeAgo: timeAgo(record.created_at, now),
    filepath: record.filepath,
    syncStatus:
      syncStates.get(record.id) ?? (nonEmptyText(record.uploaded_media_id) ? 'synced' : 'local'),
  };
}

function webItem(media, now) {
  const named = media.sourceUrl === undefined || media.sourceUrl === null ? '' : baseName(media.sourceUrl);
  return {
    id: CLOUD + media.id,
    source: 'cloud',
    filename: named || `cloud-${media.id}`,
    width: sizeOf(media.width),
    height: sizeOf(media.height),
    timeAgo: timeAgo(media.createdAt, now),
    thumbnailUrl: nonEmptyText(media.thumbnailUrl) ?? nonEmptyText(media.storageUrl),
    cloudMediaId: media.id,
  };
}

// The library's records (newest first), then the web service's media in its order, at
// most `mediaAsked` of them however many it sends.
export function buildMediaItems({ records, syncStates = new Map(), webMedia = [], mediaAsked = Infinity, now = Date.now() }) {
  return [
    ...records.map((record) => localItem(record, syncStates, now)),
    ...webMedia
      .filter(readableServiceItem)
      .slice(0, mediaAsked)
      .map((media) => webItem(media, now)),
  ];
}

// The filter "local" or "cloud" keeps that source; any other keeps all. The search
// text is matched as typed, blanks included, regardless of letter case.
export function visibleMediaItems(items, filter, search) {
  const needle = search.toLowerCase();
  return items.filter(
    (item) =>
      (filter === 'local' || filter === 'cloud' ? item.source === filter : true) &&
      (needle === '' || item.filename.toLowerCase().includes(needle)),
  );
}

// "width x height" when both are known, else nothing.
export const sizeText = ({ width, height }) => (width && height ? `${width}x${height}` : '');

// The record an import adds for one file. `now` is read anew for every record and
// `n` counts the records of the same import already added.
export function importRecord({ kind, deviceId, now, n, filepath, width = 0, height = 0 }) {
  return {
    id: `${kind === 'folder' ? 'import' : 'upload'}-${deviceId}-${now}-${n}`,
    filepath: String(filepath),
    thumbnail_path: null,
    width,
    height,
    created_at: new Date(now).toISOString(),
    uploaded_media_id: null,
    annotations_json: null,
  };
}

export const counted = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;

export const importedFilesText = (n) => `Imported ${counted(n, 'file')}`;
// The part of an import's toast for the files it could not add, with the first reason.
export const notImportedText = (n, reason) => `${counted(n, 'file')} not imported: ${reason}`;
export const importedImagesText = (n) => `Imported ${counted(n, 'image')}`;
export const uploadingText = (n) => `Uploading ${counted(n, 'file')}...`;
export const uploadedText = (n) => `Uploaded ${counted(n, 'file')}`;
export const addingText = (n, title) => `Adding ${counted(n, 'item')} to "${title}"...`;
export const addedText = (n, title) => `Added ${counted(n, 'item')} to "${title}"`;

export const cloudNotDeletedText = 'Nothing deleted: cloud media can only be deleted on Vantrel';

// A bulk delete reports the records it really deleted. Cloud items are never
// deleted from here, so when some were selected the text says they were left.
export function deletedText(deleted, cloudLeft, localSelected) {
  if (cloudLeft === 0) return `Deleted ${counted(deleted, 'item')}`;
  if (localSelected === 0) return cloudNotDeletedText;
  return `Deleted ${counted(deleted, 'item')}; ${counted(cloudLeft, 'cloud item')} left on Vantrel`;
}

// "Canvas - Dec 14, 2026".
export const canvasTitle = (date) =>
  `Canvas - ${date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' })}`;

// The name a local capture is uploaded under.
export const uploadName = (filepath) => baseName(filepath) || 'capture.png';
