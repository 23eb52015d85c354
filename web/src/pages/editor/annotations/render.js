// One annotation item as a canvas node, every length in stage pixels.
import { shapeOf } from '../drawing/shapes.js';
import { readProps } from './model.js';

// Null for an item of a type this editor does not draw; it stays in the list.
export function renderAnnotation(item, layer, scale, draggable) {
  const shape = shapeOf(item?.type);
  if (!shape) return null;
  const node = shape.render(readProps(item), scale, { id: item.id, draggable });
  layer.add(node);
  return node;
}
