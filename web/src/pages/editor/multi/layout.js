// The multi-image canvas's arithmetic and the forms it sends the web service:
// where the grid puts each image, the collection's title, and the canvas layout.
// Plain functions over plain values, so node's test runner reaches them.
import { shapeOf } from '../drawing/shapes.js';

export const GRID_GAP = 20;
export const IMAGE_HEIGHT_LIMIT = 300;
// A row holds the image, a gap and the caption with its spacing.
export const ROW_HEIGHT = 360;
export const STAGE_MARGIN = 40;
// Where the layout places an image that is no longer on the canvas.
export const MISSING_POSITION = Object.freeze({ x: 0, y: 0, w: 200, h: 150 });

// Image `index` of `count`, shrunk (never enlarged) into its cell of a grid of
// ceil(sqrt(count)) columns across `areaWidth`, centred in its column.
export function gridPlacement(index, count, areaWidth, naturalWidth, naturalHeight) {
  const columns = Math.ceil(Math.sqrt(count));
  const cellWidth = (areaWidth - GRID_GAP * (columns + 1)) / columns;
  const scale = Math.min(cellWidth / naturalWidth, IMAGE_HEIGHT_LIMIT / naturalHeight, 1);
  const width = naturalWidth * scale;
  const height = naturalHeight * scale;
  const column = index % columns;
  const row = Math.floor(index / columns);
  return {
    x: GRID_GAP + column * (cellWidth + GRID_GAP) + (cellWidth - width) / 2,
    y: GRID_GAP + row * ROW_HEIGHT,
    width,
    height,
  };
}

// The stage never smaller than the visible area, and 40 pixels beyond the content.
export function stageSizeFor(area, contentRight, contentBottom) {
  return {
    width: Math.max(area.width, contentRight + STAGE_MARGIN),
    height: Math.max(area.height, contentBottom + STAGE_MARGIN),
  };
}

const shortDate = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

// "Screenshots - Jan 5, 2027"
export const collectionTitle = (date) => `Screenshots - ${shortDate.format(date)}`;

export const canvasFileName = (now, index) => `capture-${now}-${index}.png`;

// An image's place on the canvas in whole canvas pixels, from its group's
// position and scale and the image's own size.
export function imagePosition(group) {
  if (!group) return { ...MISSING_POSITION };
  return {
    x: Math.round(group.x),
    y: Math.round(group.y),
    w: Math.round(group.width * group.scaleX),
    h: Math.round(group.height * group.scaleY),
  };
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

export function canvasAnnotationId(now, random = Math.random) {
  let suffix = '';
  for (let i = 0; i < 4; i += 1) suffix += BASE36[Math.floor(random() * 36)];
  return `ann-${now}-${suffix}`;
}

// A drawn shape in the item form, by its own geometry: a scale or rotation given
// by the transformer is not part of it. `attrs` reads one attribute of the shape.
export function canvasAnnotation(type, attrs, now, random = Math.random) {
  const props = {};
  for (const key of shapeOf(type).layoutProps) props[key] = attrs(key);
  return { id: canvasAnnotationId(now, random), type, props, createdAt: new Date(now).toISOString() };
}

// The collection item of one uploaded image: its place on the canvas, or null
// when the layout has none for it.
export const canvasItemData = (position) => (position ? { layers: [], canvasPos: position } : null);
