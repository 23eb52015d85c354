// Texts the pages show for library records and web-service items, and which of
// those items can be shown. No DOM here, so node's test runner reads them directly.

// What the web service sends is shown only when it can be: an object with an id. One
// item that is not must cost that item alone, never the page.
export const readableServiceItem = (item) =>
  item !== null &&
  typeof item === 'object' &&
  !Array.isArray(item) &&
  ((typeof item.id === 'string' && item.id !== '') || Number.isFinite(item.id));

// The library writes its own times as SQLite's zoneless "YYYY-MM-DD HH:MM:SS",
// which is UTC. Read as it stands, a browser would take it as local time.
const ZONELESS_TIME = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/;

// Milliseconds since the epoch, or NaN when the text is no time.
export function parseLibraryTime(text) {
  if (typeof text !== 'string') return Number.NaN;
  const trimmed = text.trim();
  if (ZONELESS_TIME.test(trimmed)) return Date.parse(`${trimmed.replace(' ', 'T')}Z`);
  return Date.parse(trimmed);
}

// "Just now", "<m>m ago", "<h>h ago" or "<d>d ago"; a time in the future is
// "Just now". A text that is no time gives no age at all (an empty text).
export function timeAgo(text, now = Date.now()) {
  const then = parseLibraryTime(text);
  if (Number.isNaN(then)) return '';
  const seconds = Math.trunc((Number(now) - then) / 1000);
  if (seconds < 60) return 'Just now';
  const minutes = Math.trunc(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.trunc(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.trunc(hours / 24)}d ago`;
}

// The last part of a file path after its final slash or backslash; empty when
// the path ends in one.
export function baseName(filepath) {
  const path = String(filepath ?? '');
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// The name a capture card shows.
export const captureName = (filepath) => baseName(filepath) || 'capture';

// What a page shows instead of an empty library when the library cannot be read:
// an empty list would tell the user that their captures are gone.
export const LIBRARY_UNREADABLE = 'The library could not be read';

// A refusal's own text: commands refuse with a plain text, other failures are errors.
export function failureMessage(error) {
  if (error instanceof Error) return error.message || String(error);
  return typeof error === 'string' && error !== '' ? error : String(error ?? 'Unknown error');
}

// The web service's media id as the library keeps it: a text as it stands, a whole
// number as its decimal text. Anything else cannot be kept as an id (a number past
// 2^53 has lost digits already): `error` says so.
export function mediaIdText(value) {
  if (typeof value === 'string') return { id: value };
  if (Number.isSafeInteger(value)) return { id: String(value) };
  const shown = JSON.stringify(value) ?? String(value);
  const cut = shown.length > 60 ? `${shown.slice(0, 60)}...` : shown;
  return { error: `The web service answered a media id the library cannot keep: ${cut}` };
}
