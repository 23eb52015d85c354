// One annotation item as a Konva shape, every length in stage pixels.
import { Arrow } from 'konva/lib/shapes/Arrow';
import { Rect } from 'konva/lib/shapes/Rect';
import { Text } from 'konva/lib/shapes/Text';
import { readProps } from './model.js';

const ARROW_HEAD = 10;
const ARROW_HIT_WIDTH = 20;
const RECT_MIN_HIT_WIDTH = 15;

export function renderArrow(item, layer, scale, draggable) {
  const props = readProps(item);
  const shape = new Arrow({
    id: item.id,
    x: props.x * scale,
    y: props.y * scale,
    points: props.points.map((value) => value * scale),
    stroke: props.stroke,
    fill: props.stroke,
    strokeWidth: props.strokeWidth * scale,
    pointerLength: ARROW_HEAD * scale,
    pointerWidth: ARROW_HEAD * scale,
    hitStrokeWidth: ARROW_HIT_WIDTH,
    draggable,
    rotation: props.rotation,
  });
  layer.add(shape);
  return shape;
}

export function renderRect(item, layer, scale, draggable) {
  const props = readProps(item);
  const shape = new Rect({
    id: item.id,
    x: props.x * scale,
    y: props.y * scale,
    width: props.width * scale,
    height: props.height * scale,
    stroke: props.stroke,
    fill: props.fill,
    strokeWidth: props.strokeWidth * scale,
    hitStrokeWidth: Math.max(RECT_MIN_HIT_WIDTH, props.strokeWidth * scale * 3),
    draggable,
    rotation: props.rotation,
  });
  layer.add(shape);
  return shape;
}

export function renderText(item, layer, scale, draggable) {
  const props = readProps(item);
  const shape = new Text({
    id: item.id,
    x: props.x * scale,
    y: props.y * scale,
    text: props.text,
    fontSize: props.fontSize * scale,
    fill: props.fill,
    draggable,
    rotation: props.rotation,
  });
  layer.add(shape);
  return shape;
}

const renderers = { arrow: renderArrow, rect: renderRect, text: renderText };

// Null for an item of a type this editor does not draw; it stays in the list.
// The shape being drawn, stretched from where the press started to the pointer.
export function stretchPreview(preview, start, point) {
  if (preview instanceof Arrow) {
    preview.points([0, 0, point.x - start.x, point.y - start.y]);
    return;
  }
  preview.setAttrs({
    x: Math.min(start.x, point.x),
    y: Math.min(start.y, point.y),
    width: Math.abs(point.x - start.x),
    height: Math.abs(point.y - start.y),
  });
}

export function renderAnnotation(item, layer, scale, draggable) {
  const render = Object.hasOwn(renderers, item?.type) ? renderers[item.type] : null;
  return render ? render(item, layer, scale, draggable) : null;
}
