import { bytesToBlob } from '../../shared/ipc.js';

// Thumbnails of library captures. A capture's picture is asked for only when its
// card comes into view. The program makes it, at the size of the largest card, on
// threads of its own, so neither the whole file nor its decoding reaches the page;
// it is kept for its record while the page lives: a card of the same record, after
// a search, a reload or a later visit, shows the picture already made. A 4K picture
// in a small card would also cost the web view a scaling on every frame.

// A grid track of at least 180 px never grows to twice that plus the gap, and the
// thumbnail area is 16:10 of the track.
const LARGEST_THUMB = { width: 372, height: 233 };
// Enough asked at once to keep the program's threads busy, few enough that a
// quick scroll past many cards leaves little to finish that nobody sees.
const ASKED_AT_ONCE = Math.max(2, Math.min(8, globalThis.navigator?.hardwareConcurrency ?? 4));

export const thumbnailBox = (scale = globalThis.devicePixelRatio || 1) => ({
  width: Math.ceil(LARGEST_THUMB.width * scale),
  height: Math.ceil(LARGEST_THUMB.height * scale),
});

// The object URLs of the pictures, one per record id. `picture` resolves to the
// URL, or null when the file cannot be read or is no picture (the card keeps its
// placeholder until the records are loaded again). `readThumbnail(filepath, width,
// height)` answers the bytes of the file's picture covering that box.
export function createThumbnailStore({ readThumbnail, askedAtOnce = ASKED_AT_ONCE }) {
  const entries = new Map(); // record id -> { filepath, state, url, picture }
  const waiting = [];
  let asked = 0;

  function next() {
    while (asked < askedAtOnce && waiting.length > 0) {
      const task = waiting.shift();
      asked += 1;
      task().finally(() => {
        asked -= 1;
        next();
      });
    }
  }

  function make(id, entry) {
    return new Promise((resolve) => {
      waiting.push(async () => {
        // Given up while it waited: nobody shows it any more.
        if (entries.get(id) !== entry) return resolve(null);
        entry.state = 'making';
        const box = thumbnailBox();
        let blob = null;
        try {
          blob = bytesToBlob(await readThumbnail(entry.filepath, box.width, box.height));
        } catch {
          // An unreadable file keeps the placeholder, as bytes that are no picture do.
        }
        if (!blob) {
          entry.state = 'failed';
          return resolve(null);
        }
        entry.state = 'made';
        if (entries.get(id) !== entry) return resolve(null);
        entry.url = URL.createObjectURL(blob);
        resolve(entry.url);
      });
      next();
    });
  }

  function picture(id, filepath) {
    const known = entries.get(id);
    if (known && known.filepath === filepath) return known.picture;
    if (known) release(id);
    const entry = { filepath, state: 'waiting', url: null, picture: null };
    entries.set(id, entry);
    entry.picture = make(id, entry);
    return entry.picture;
  }
  function release(id) {
    const entry = entries.get(id);
    if (!entry) return;
    entries.delete(id);
    if (entry.url) URL.revokeObjectURL(entry.url);
  }

  // A new load of the records: pictures of records that are gone or point at
  // another file go, and files that could not be shown are tried again.
  function keepOnly(records) {
    const files = new Map(records.map((record) => [record.id, record.filepath]));
    for (const [id, entry] of [...entries]) {
      if (files.get(id) !== entry.filepath || entry.state === 'failed') release(id);
    }
  }

  // The page is left: what it still waited for is not read; what is being made
  // is finished and kept.
  function stopWaiting() {
    for (const [id, entry] of [...entries]) if (entry.state === 'waiting') release(id);
  }

  return { picture, release, keepOnly, stopWaiting };
}
// Puts pictures into the thumbnail areas of one grid as they come into view
// inside `root`, the scrolling column.
export function createThumbnailWatcher(store, root) {
  const watched = new Map(); // thumbnail area -> { id, filepath, image, placeholder }
  let observer = null;

  // Bytes that are no picture leave the placeholder in place.
  function show({ id, filepath, image, placeholder }) {
    store.picture(id, filepath).then((url) => {
      if (!url || !image.isConnected) return;
      image.addEventListener(
        'load',
        () => {
          image.classList.remove('hidden');
          placeholder.classList.add('hidden');
        },
        { once: true },
      );
      image.src = url;
      // The badge over the picture blurs it as its backdrop.
      image.closest('.media-card')?.style.setProperty('--picture', `url("${url}")`);
    });
  }

  function seen(entries) {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const target = watched.get(entry.target);
      forget(entry.target);
      if (target) show(target);
    }
  }

  // Made on first use, so a page that replaced the observer beforehand (the
  // benchmark's floor) gets its own.
  function watch(area, target) {
    observer ??= new IntersectionObserver(seen, { root });
    watched.set(area, target);
    observer.observe(area);
  }

  function forget(area) {
    if (!watched.delete(area)) return;
    observer.unobserve(area);
  }

  function forgetAll() {
    watched.clear();
    observer?.disconnect();
  }

  return { watch, forget, forgetAll };
}
