// A card-sized picture of a file's bytes, made where no page is drawn: in a worker
// of the thumbnail makers, or wherever OffscreenCanvas exists.
import { coverSize, decodePngScaled, readablePng } from './png-thumbnail.js';

async function encoded(pixels, { width, height }) {
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
}

// The picture scaled to cover `box`; a picture no larger stays as it is. A PNG of
// the kinds captures come in is read by its own header; any other picture by the
// engine: decoded at the record's size when the record tells its shape, given only
// the side that decides, so a wrong record never distorts it, else decoded whole
// and scaled. Fails for bytes that are no picture.
export async function shrinkPicture(bytes, { width = 0, height = 0 }, box) {
  const blob = () => new Blob([bytes], { type: 'image/png' });
  const png = readablePng(bytes);
  if (png) {
    const size = coverSize(png.width, png.height, box);
    if (size.width === png.width && size.height === png.height) return blob();
    return encoded(decodePngScaled(png, size), size);
  }
  const cover = (w, h) => Math.min(1, Math.max(box.width / w, box.height / h));
  const known = width > 0 && height > 0;
  if (known && cover(width, height) === 1) return blob();
  let resize = {};
  if (known) {
    const wide = width / height >= box.width / box.height;
    resize = { [wide ? 'resizeHeight' : 'resizeWidth']: wide ? box.height : box.width, resizeQuality: 'medium' };
  }
  const picture = await createImageBitmap(blob(), resize);
  const factor = cover(picture.width, picture.height);
  if (!known && factor === 1) {
    picture.close();
    return blob();
  }
  const canvas = new OffscreenCanvas(
    Math.max(1, Math.round(picture.width * factor)),
    Math.max(1, Math.round(picture.height * factor)),
  );
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'medium';
  context.drawImage(picture, 0, 0, canvas.width, canvas.height);
  picture.close();
  return canvas.convertToBlob({ type: 'image/png' });
}
