// The annotation list: the one form in which a capture's arrows, rectangles and
// texts are kept, in image pixels (stage pixels divided by the display scale).
// Pure functions over plain items, so node's test runner reaches them. The
// editor's constants live with the web-service client's.
import { annotationDefaults } from '../../../shared/api.js';

export { annotationDefaults };

export const annotationTools = Object.freeze([
  Object.freeze({ id: 'select', label: 'Select' }),
  Object.freeze({ id: 'arrow', label: 'Arrow' }),
  Object.freeze({ id: 'rect', label: 'Rectangle' }),
  Object.freeze({ id: 'text', label: 'Text' }),
]);

export const NEW_TEXT = 'Type here';
const MIN_RECT_SIZE = 5;
const MIN_FONT_SIZE = 8;

let idCounter = 0;

export function newAnnotationId(now = Date.now()) {
  const id = `ann_${now}_${idCounter}`;
  idCounter += 1;
  return id;
}

function stamped(type, props) {
  const now = Date.now();
  return { id: newAnnotationId(now), type, props, createdAt: new Date(now).toISOString() };
}

// A drag between two stage points: an arrow for the tool "arrow", else a rectangle
// stored by its top-left corner whichever way it was dragged.
export function createShapeAnnotation(tool, x0, y0, x1, y1, scale, color, width) {
  const x = x0 / scale;
  const y = y0 / scale;
  const dx = (x1 - x0) / scale;
  const dy = (y1 - y0) / scale;
  if (tool === 'arrow') {
    return stamped('arrow', { x, y, points: [0, 0, dx, dy], stroke: color, strokeWidth: width });
  }
  return stamped('rect', {
    x: dx < 0 ? x + dx : x,
    y: dy < 0 ? y + dy : y,
    width: Math.abs(dx),
    height: Math.abs(dy),
    stroke: color,
    strokeWidth: width,
  });
}

export function createTextAnnotation(x, y, scale, color, fontSize) {
  return stamped('text', { x: x / scale, y: y / scale, text: NEW_TEXT, fill: color, fontSize });
}

const readDefaults = {
  arrow: () => ({
    x: 0,
    y: 0,
    points: [0, 0, 50, 50],
    stroke: annotationDefaults.annotationColor,
    strokeWidth: annotationDefaults.defaultStrokeWidth,
    rotation: 0,
  }),
  rect: () => ({
    x: 0,
    y: 0,
    width: 50,
    height: 50,
    stroke: annotationDefaults.annotationColor,
    fill: 'transparent',
    strokeWidth: annotationDefaults.defaultStrokeWidth,
    rotation: 0,
  }),
  text: () => ({
    x: 0,
    y: 0,
    text: NEW_TEXT,
    fill: annotationDefaults.annotationColor,
    fontSize: annotationDefaults.defaultFontSize,
    rotation: 0,
  }),
};

export const isDrawnType = (type) => Object.hasOwn(readDefaults, type);

// The props an item is drawn with: what it holds, a default for whatever is
// missing (null counts as missing). Items of other types have none.
export function readProps(item) {
  if (!isDrawnType(item?.type)) return null;
  const props = item.props !== null && typeof item.props === 'object' ? item.props : {};
  const read = readDefaults[item.type]();
  for (const key of Object.keys(read)) {
    if (props[key] !== undefined && props[key] !== null) read[key] = props[key];
  }
  return read;
}

// Where a moved or resized shape now is, in image pixels. An arrow keeps its
// points: a resize only moves its start.
export function readNodeGeometry(node, type, scale) {
  const geometry = { x: node.x() / scale, y: node.y() / scale, rotation: node.rotation() };
  if (type === 'rect') {
    geometry.width = Math.max(MIN_RECT_SIZE, (node.width() * node.scaleX()) / scale);
    geometry.height = Math.max(MIN_RECT_SIZE, (node.height() * node.scaleY()) / scale);
  } else if (type === 'text') {
    geometry.fontSize = Math.max(MIN_FONT_SIZE, (node.fontSize() * node.scaleY()) / scale);
  }
  return geometry;
}

// The list with the item of that id given `changes` over its props; every other
// item, of whatever type, stays as it is and where it is.
export function withPropsChanged(list, id, changes) {
  return list.map((item) =>
    item.id === id ? { ...item, props: { ...(item.props ?? {}), ...changes } } : item,
  );
}

export const withoutAnnotation = (list, id) => list.filter((item) => item.id !== id);
