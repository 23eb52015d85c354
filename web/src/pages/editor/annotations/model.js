// The annotation list: the one form in which a capture's arrows, rectangles and
// texts are kept, in image pixels (stage pixels divided by the display scale).
// Pure functions over plain items, so node's test runner reaches them.
import { annotationDefaults } from './defaults.js';
import { rect } from '../drawing/rect.js';
import { draggedShape, placedShape, shapeList, shapeOf } from '../drawing/shapes.js';
import { text } from '../drawing/text.js';

export { annotationDefaults };

// Select, then a tool for every shape.
export const annotationTools = Object.freeze([
  Object.freeze({ id: 'select', label: 'Select' }),
  ...shapeList.map(({ type, label }) => Object.freeze({ id: type, label })),
]);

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

// A drag between two stage points: the shape that tool drags out, and a rectangle
// for any other tool.
export function createShapeAnnotation(tool, x0, y0, x1, y1, scale, color, width) {
  const shape = draggedShape(tool) ?? rect;
  const props = shape.fromDrag({ x: x0, y: y0 }, { x: x1, y: y1 }, scale, { color, strokeWidth: width });
  return stamped(shape.type, props);
}

// A click at a stage point: the shape that tool places, and a text for any other tool.
export function createPlacedAnnotation(tool, x, y, scale, color, fontSize) {
  const shape = placedShape(tool) ?? text;
  return stamped(shape.type, shape.fromPoint({ x, y }, scale, { color, fontSize }));
}

// The props an item is drawn with: what it holds, a default for whatever is
// missing (null counts as missing). Items of other types have none.
export function readProps(item) {
  const shape = shapeOf(item?.type);
  if (!shape) return null;
  const props = item.props !== null && typeof item.props === 'object' ? item.props : {};
  const read = shape.defaults();
  for (const key of Object.keys(read)) {
    if (props[key] !== undefined && props[key] !== null) read[key] = props[key];
  }
  return read;
}

// Where a moved or resized shape now is, in image pixels. An arrow keeps its
// points: a resize only moves its start.
export function readNodeGeometry(node, type, scale) {
  const shape = shapeOf(type);
  return { x: node.x() / scale, y: node.y() / scale, rotation: node.rotation(), ...shape?.size(node, scale) };
}

// The list with the item of that id given `changes` over its props; every other
// item, of whatever type, stays as it is and where it is.
export function withPropsChanged(list, id, changes) {
  return list.map((item) =>
    item.id === id ? { ...item, props: { ...(item.props ?? {}), ...changes } } : item,
  );
}

export const withoutAnnotation = (list, id) => list.filter((item) => item.id !== id);
