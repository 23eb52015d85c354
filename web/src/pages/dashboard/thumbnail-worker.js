// One thumbnail maker: decodes and scales one file at a time off the page's thread
// and answers the picture, or null for bytes that are no picture.
import { shrinkPicture } from './shrink.js';

self.addEventListener('message', async ({ data: { bytes, size, box } }) => {
  try {
    self.postMessage(await shrinkPicture(bytes, size, box));
  } catch {
    self.postMessage(null);
  }
});
