// Texts that the pages show for library records: ages and file names. No DOM
// here, so node's test runner reads them directly.

// The library writes a capture's time as SQLite's "YYYY-MM-DD HH:MM:SS", which is
// UTC though it says no zone; the date parser would take it as local time.
const ZONELESS = /^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/;

// Milliseconds since 1970 UTC, or NaN for a text that is no time.
export function libraryTime(text) {
  if (typeof text !== 'string') return Number.NaN;
  const trimmed = text.trim();
  return Date.parse(ZONELESS.test(trimmed) ? `${trimmed.replace(' ', 'T')}Z` : trimmed);
}

// "Just now", "<m>m ago", "<h>h ago" or "<d>d ago"; a time still to come is
// "Just now", and a text that is no time has no age (an empty text).
export function timeAgo(text, now = Date.now()) {
  const then = libraryTime(text);
  if (Number.isNaN(then)) return '';
  const seconds = Math.trunc((now - then) / 1000);
  if (seconds < 60) return 'Just now';
  const minutes = Math.trunc(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.trunc(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.trunc(hours / 24)}d ago`;
}

// The last part of a path after its final slash or backslash (empty when the
// path ends in one).
export function baseName(path) {
  const text = String(path ?? '');
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

// The name a capture's card shows.
export const captureName = (filepath) => baseName(filepath) || 'capture';
