// One annotation item as a Konva shape, every length in stage pixels.
import { shapeOf } from '../drawing/shapes.js';
import { readProps } from './model.js';

function renderAs(type) {
  return (item, layer, scale, draggable) => {
    const shape = shapeOf(type).render(readProps(item), scale, { id: item.id, draggable });
    layer.add(shape);
    return shape;
  };
}

export const renderArrow = renderAs('arrow');
export const renderRect = renderAs('rect');
export const renderText = renderAs('text');

const renderers = { arrow: renderArrow, rect: renderRect, text: renderText };

// Null for an item of a type this editor does not draw; it stays in the list.
export function renderAnnotation(item, layer, scale, draggable) {
  const render = Object.hasOwn(renderers, item?.type) ? renderers[item.type] : null;
  return render ? render(item, layer, scale, draggable) : null;
}
