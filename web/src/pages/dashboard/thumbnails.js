// Thumbnails of library captures. A capture's file is read over the bridge only
// when its card comes into view. Its picture is made once, at the size of the
// largest card, by workers away from the page's thread, and kept for its record
// while the page lives: a card of the same record, after a search, a reload or a
// later visit, shows the picture already made. A 4K picture in a small card would
// cost the web view a scaling on every frame.

// A grid track of at least 180 px never grows to twice that plus the gap, and the
// thumbnail area is 16:10 of the track.
const LARGEST_THUMB = { width: 372, height: 233 };
// A first screen holds nine cards: three makers share them out, and leave the
// page's own thread a core on a small machine.
const MAKERS = Math.max(1, Math.min(3, (globalThis.navigator?.hardwareConcurrency ?? 2) - 1));

export const thumbnailBox = (scale = globalThis.devicePixelRatio || 1) => ({
  width: Math.ceil(LARGEST_THUMB.width * scale),
  height: Math.ceil(LARGEST_THUMB.height * scale),
});

// `make(bytes, size)` resolves to the picture of the bytes at the thumbnail's size,
// or null for bytes that are no picture. The workers start on first use and each
// makes one picture at a time.
export function createPictureMakers(count = MAKERS) {
  const idle = [];
  const jobs = [];
  let started = 0;

  function next() {
    while (jobs.length > 0 && (idle.length > 0 || started < count)) {
      if (idle.length === 0) {
        started += 1;
        idle.push(new Worker(new URL('./thumbnail-worker.js', import.meta.url), { type: 'module' }));
      }
      run(idle.pop(), jobs.shift());
    }
  }

  function run(worker, { bytes, size, resolve }) {
    const done = (picture) => {
      worker.onmessage = null;
      worker.onerror = null;
      idle.push(worker);
      resolve(picture);
      next();
    };
    worker.onmessage = ({ data }) => done(data instanceof Blob ? data : null);
    worker.onerror = () => done(null);
    // Copied, not moved: the engine refuses to move a buffer the bridge has made.
    const view = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
    worker.postMessage({ bytes: view, size, box: thumbnailBox() });
  }

  function make(bytes, size) {
    return new Promise((resolve) => {
      jobs.push({ bytes, size, resolve });
      next();
    });
  }

  return { make, count };
}

// The object URLs of the pictures, one per record id. `picture` resolves to the
// URL, or null when the file cannot be read or is no picture (the card keeps its
// placeholder until the records are loaded again).
export function createThumbnailStore({ readFileBytes, makers = createPictureMakers() }) {
  const entries = new Map(); // record id -> { filepath, state, url, picture }
  const waiting = [];
  // One read ahead of the makers, so a maker never waits for the bridge.
  const inFlight = makers.count + 1;
  let reading = 0;

  function next() {
    while (reading < inFlight && waiting.length > 0) {
      const task = waiting.shift();
      reading += 1;
      task().finally(() => {
        reading -= 1;
        next();
      });
    }
  }

  function make(id, entry, size) {
    return new Promise((resolve) => {
      waiting.push(async () => {
        // Given up while it waited: nobody shows it any more.
        if (entries.get(id) !== entry) return resolve(null);
        entry.state = 'making';
        let blob = null;
        try {
          blob = await makers.make(await readFileBytes(entry.filepath), size);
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

  // `size`: the picture's width and height as the record gives them (0 unknown).
  function picture(id, filepath, size) {
    const known = entries.get(id);
    if (known && known.filepath === filepath) return known.picture;
    if (known) release(id);
    const entry = { filepath, state: 'waiting', url: null, picture: null };
    entries.set(id, entry);
    entry.picture = make(id, entry, size);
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
  const watched = new Map(); // thumbnail area -> { id, filepath, size, image, placeholder }
  let observer = null;

  // Bytes that are no picture leave the placeholder in place.
  function show({ id, filepath, size, image, placeholder }) {
    store.picture(id, filepath, size).then((url) => {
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
