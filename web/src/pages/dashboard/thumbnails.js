import { bytesToBlob } from '../../shared/ipc.js';

// Thumbnails of library captures. A capture's picture is asked for only when its
// card comes into view. The program makes it, at the size the card shows it, on
// threads of its own, so neither the whole file nor its decoding reaches the page;
// it is kept for its record while the page lives: a card of the same record, after
// a search, a reload or a later visit, shows the picture already made, unless the
// card has grown past it. A picture larger than its card would cost the page its
// memory (each picture is held decoded, for the card and for its badge's backdrop)
// and a scaling on every frame.

// A grid track of at least 180 px never grows to twice that plus the gap, and the
// thumbnail area is 16:10 of the track.
const LARGEST_THUMB = { width: 372, height: 233 };
// Widths are rounded up to this many device pixels, so that cards a few pixels
// apart, or a window resized a little, share their pictures.
const WIDTH_STEP = 32;
// Enough asked at once to keep the program's threads busy, few enough that a
// quick scroll past many cards leaves little to finish that nobody sees.
const ASKED_AT_ONCE = Math.max(2, Math.min(8, globalThis.navigator?.hardwareConcurrency ?? 4));

// The box, in device pixels, of a picture for a thumbnail area `areaWidth` CSS
// pixels wide; the largest card's when the width is not known.
export function thumbnailBox(areaWidth = 0, scale = globalThis.devicePixelRatio || 1) {
  const largest = Math.ceil(LARGEST_THUMB.width * scale);
  const width = areaWidth > 0 ? Math.min(largest, Math.ceil((areaWidth * scale) / WIDTH_STEP) * WIDTH_STEP) : largest;
  return { width, height: Math.ceil((width * LARGEST_THUMB.height) / LARGEST_THUMB.width) };
}

// The object URLs of the pictures, one per record id, shared by the grids that
// show them: the Overview's newest captures are the Media Library's first screen.
// Each grid asks through a holder of its own (`holder()`); a picture goes when no
// grid holds it any more. `picture(id, filepath, box)` resolves to the URL of a
// picture at least as wide as the box, or null when the file cannot be read or is
// no picture (the card keeps its placeholder until the records are loaded again).
// `readThumbnail(filepath, width, height)` answers the bytes of the file's picture
// covering that box.
export function createThumbnailStore({ readThumbnail, askedAtOnce = ASKED_AT_ONCE }) {
  const entries = new Map(); // record id -> { filepath, box, state, url, picture, holders }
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
        let blob = null;
        try {
          blob = bytesToBlob(await readThumbnail(entry.filepath, entry.box.width, entry.box.height));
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

  function drop(id) {
    const entry = entries.get(id);
    if (!entry) return;
    entries.delete(id);
    if (entry.url) URL.revokeObjectURL(entry.url);
  }

  function letGo(holder, id) {
    const entry = entries.get(id);
    if (!entry?.holders.delete(holder)) return;
    if (entry.holders.size === 0) drop(id);
  }

  function holder() {
    const self = {
      picture(id, filepath, box = thumbnailBox()) {
        const known = entries.get(id);
        if (known && known.filepath === filepath && known.box.width >= box.width) {
          known.holders.add(self);
          return known.picture;
        }
        // The record now points at another file, or its card has grown: made
        // again, for every grid that holds it.
        const holders = new Set([self, ...(known?.filepath === filepath ? known.holders : [])]);
        if (known) drop(id);
        const entry = { filepath, box, state: 'waiting', url: null, picture: null, holders };
        entries.set(id, entry);
        entry.picture = make(id, entry);
        return entry.picture;
      },
      release: (id) => letGo(self, id),
      // A new load of the grid's records: pictures of records that are gone or
      // point at another file go, and files that could not be shown are tried again.
      keepOnly(records) {
        const files = new Map(records.map((record) => [record.id, record.filepath]));
        for (const [id, entry] of [...entries]) {
          if (entry.state === 'failed' && (files.has(id) || entry.holders.has(self))) drop(id);
          else if (entry.holders.has(self) && files.get(id) !== entry.filepath) letGo(self, id);
        }
      },
      // The grid's page is left: what it still waited for is not read; what is
      // being made is finished and kept.
      stopWaiting() {
        for (const [id, entry] of [...entries]) if (entry.state === 'waiting') letGo(self, id);
      },
    };
    return self;
  }

  return { holder };
}
// Puts pictures into the thumbnail areas of one grid as they come into view
// inside `root`, the scrolling column.
export function createThumbnailWatcher(store, root) {
  const watched = new Map(); // thumbnail area -> { id, filepath, image, placeholder }
  let observer = null;

  // Bytes that are no picture leave the placeholder in place.
  function show({ id, filepath, image, placeholder }, areaWidth) {
    store.picture(id, filepath, thumbnailBox(areaWidth)).then((url) => {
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
      if (target) show(target, entry.boundingClientRect.width);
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
