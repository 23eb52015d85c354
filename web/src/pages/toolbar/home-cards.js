// What the home panel's cards say, apart from the page: the tile letter of a
// collection, the meta line of a capture and the state of its sync badge.
import { timeAgo } from '../../shared/library-text.js';

export const REMOTE_COUNT = 9;
export const LOCAL_COUNT_WITH_REMOTE = 6;
export const LOCAL_COUNT_ALONE = 9;
export const EMPTY_TEXT = 'No captures yet. Take a screenshot to get started!';

// The first character of the title, upper-cased; "?" for no title. A character
// outside the basic plane (an emoji) is not cut in half.
export function collectionLetter(title) {
  const [first] = typeof title === 'string' ? title : '';
  return first ? first.toUpperCase() : '?';
}

export const collectionTitle = (collection) =>
  typeof collection?.title === 'string' ? collection.title : '';

// "1920x1080 · 5m ago"; without a readable time only the size.
export function captureMeta(record, now = Date.now()) {
  const size = `${record.width}x${record.height}`;
  const age = timeAgo(record.created_at, now);
  return age ? `${size} \u00B7 ${age}` : size;
}

export function syncBadgeState(record) {
  const state = record?.sync_status;
  return typeof state === 'string' && state !== '' ? state : 'local';
}
