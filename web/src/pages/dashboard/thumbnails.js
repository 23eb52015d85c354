// Thumbnails of library captures. A capture's file is read over the bridge only
// when its card comes into view, and at most once until its record is deleted or
// the page's records are loaded again: every later card of the same record shows
// the picture already made. The picture is made at the size of the largest card:
// the web view paints a 4K picture into a small card slowly, on every frame.
import { bytesToBlob } from '../../shared/ipc.js';

// A grid track of at least 180 px never grows to twice that plus the gap, and the
// thumbnail area is 16:10 of the track.
const LARGEST_THUMB = { width: 372, height: 233 };
// The bridge answers one command at a time; a few reads in flight keep it busy
// while the page makes the last picture.
const READS_IN_FLIGHT = 4;

// The picture scaled to cover the largest thumbnail on this screen. When the
// record tells its shape it is decoded at that size, given only the side that
// decides, so a wrong record never distorts it; else it is decoded whole and
// scaled. A picture no larger stays as it is. Fails for bytes that are no picture.
export async function shrinkPicture(blob, { width = 0, height = 0 } = {}, scale = globalThis.devicePixelRatio || 1) {
  const box = { width: Math.ceil(LARGEST_THUMB.width * scale), height: Math.ceil(LARGEST_THUMB.height * scale) };
  const cover = (w, h) => Math.min(1, Math.max(box.width / w, box.height / h));
  const known = width > 0 && height > 0;
  if (known && cover(width, height) === 1) return blob;
  let resize = {};
  if (known) {
    const wide = width / height >= box.width / box.height;
    resize = { [wide ? 'resizeHeight' : 'resizeWidth']: wide ? box.height : box.width, resizeQuality: 'medium' };
  }
  const picture = await createImageBitmap(blob, resize);
  const factor = cover(picture.width, picture.height);
  if (!known && factor === 1) {
    picture.close();
    return blob;
  }
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(picture.width * factor));
  canvas.height = Math.max(1, Math.round(picture.height * factor));
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'medium';
  context.drawImage(picture, 0, 0, canvas.width, canvas.height);
  picture.close();
  return new Promise((resolve, reject) =>
    canvas.toBlob((made) => (made ? resolve(made) : reject(new Error('no picture'))), 'image/png'),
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

  function make(id, entry, size) {
    return new Promise((resolve) => {
      waiting.push(async () => {
        // Released while it waited: nobody shows it any more.
        if (entries.get(id) !== entry) return resolve(null);
        try {
          const blob = await shrink(bytesToBlob(await readFileBytes(entry.filepath)), size);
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

  // `size`: the picture's width and height as the record gives them (0 unknown).
  function picture(id, filepath, size) {
    const known = entries.get(id);
    if (known && known.filepath === filepath) return known.picture;
    if (known) release(id);
    const entry = { filepath, url: null, picture: null };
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

  function releaseAll() {
    for (const id of [...entries.keys()]) release(id);
  }

  return { picture, release, releaseAll };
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
