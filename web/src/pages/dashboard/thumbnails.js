// Thumbnails of library captures. A capture's file is read over the bridge only
// when its card comes into view, and at most once until its record is deleted or
// the page's records are loaded again: every later card of the same record takes
// the picture already made. Pictures are shrunk to the largest size a card shows,
// so hundreds of 4K captures do not stay decoded in the page.
import { bytesToBlob } from '../../shared/ipc.js';

// A grid track of at least 180 px never grows to twice that plus the gap, and the
// thumbnail area is 16:10 of the track.
const LARGEST_THUMB = { width: 372, height: 233 };
// The bridge answers one command at a time; two reads in flight keep it busy
// while the page decodes the last one.
const READS_IN_FLIGHT = 2;

function decoded(blob) {
  const url = URL.createObjectURL(blob);
  const image = new Image();
  image.src = url;
  return image.decode().then(
    () => {
      URL.revokeObjectURL(url);
      return image;
    },
    (error) => {
      URL.revokeObjectURL(url);
      throw error;
    },
  );
}

// The picture at the size of the largest card on this screen; one that is no
// larger stays as it is. Fails for bytes that are no picture.
export async function shrinkPicture(blob, box = LARGEST_THUMB, scale = globalThis.devicePixelRatio || 1) {
  const image = await decoded(blob);
  const factor = Math.max((box.width * scale) / image.naturalWidth, (box.height * scale) / image.naturalHeight);
  if (factor >= 1) return blob;
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(image.naturalWidth * factor));
  canvas.height = Math.max(1, Math.round(image.naturalHeight * factor));
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  return new Promise((resolve, reject) =>
    canvas.toBlob((small) => (small ? resolve(small) : reject(new Error('no picture'))), 'image/png'),
  );
}

// The object URLs of the pictures, one per record id. `picture` resolves to the
// URL, or null when the file cannot be read or is no picture (the card keeps its
// placeholder; the failure too is kept until the records are loaded again).
export function createThumbnailStore({ readFileBytes, shrink = shrinkPicture }) {
  const entries = new Map(); // record id -> { filepath, url, picture }
  const waiting = [];
  let reading = 0;

  function next() {
    while (reading < READS_IN_FLIGHT && waiting.length > 0) {
      const task = waiting.shift();
      reading += 1;
      task().finally(() => {
        reading -= 1;
        next();
      });
    }
  }

  function make(id, entry) {
    return new Promise((resolve) => {
      waiting.push(async () => {
        // Released while it waited: nobody shows it any more.
        if (entries.get(id) !== entry) return resolve(null);
        try {
          const blob = await shrink(bytesToBlob(await readFileBytes(entry.filepath)));
          if (entries.get(id) !== entry) return resolve(null);
          entry.url = URL.createObjectURL(blob);
          resolve(entry.url);
        } catch {
          resolve(null);
        }
      });
      next();
    });
  }

  function picture(id, filepath) {
    const known = entries.get(id);
    if (known && known.filepath === filepath) return known.picture;
    if (known) release(id);
    const entry = { filepath, url: null, picture: null };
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

  function releaseAll() {
    for (const id of [...entries.keys()]) release(id);
  }

  return { picture, release, releaseAll };
}

// Puts pictures into the thumbnail areas of one grid as they come into view
// inside `root`, the scrolling column.
export function createThumbnailWatcher(store, root) {
  const watched = new Map(); // thumbnail area -> { id, filepath, image, placeholder }
  let observer = null;

  function show(target) {
    store.picture(target.id, target.filepath).then((url) => {
      if (!url || !target.image.isConnected) return;
      target.image.src = url;
      target.image.classList.remove('hidden');
      target.placeholder.classList.add('hidden');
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
