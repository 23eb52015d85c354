// The rectangle: an outline kept by its top-left corner whichever way it was dragged.
import { Rect } from 'konva/lib/shapes/Rect';
import { annotationDefaults } from '../annotations/defaults.js';

const MIN_HIT_WIDTH = 15;
const MIN_SIZE = 5;

export const rect = Object.freeze({
  type: 'rect',
  label: 'Rectangle',
  glyph: 'square',
  Node: Rect,
  layoutProps: Object.freeze(['x', 'y', 'width', 'height', 'stroke', 'strokeWidth']),

  defaults: () => ({
    width: 50,
    height: 50,
    stroke: annotationDefaults.annotationColor,
    fill: 'transparent',
    strokeWidth: annotationDefaults.defaultStrokeWidth,
  }),

  stretch(preview, start, point) {
    preview.setAttrs({
      x: Math.min(start.x, point.x),
      y: Math.min(start.y, point.y),
      width: Math.abs(point.x - start.x),
      height: Math.abs(point.y - start.y),
    });
  },

  fromDrag(start, end, scale, style) {
    const x = start.x / scale;
    const y = start.y / scale;
    const u = (end.x - start.x) / scale;
    const v = (end.y - start.y) / scale;
    return {
      x: u < 0 ? x + u : x,
      y: v < 0 ? y + v : y,
      width: Math.abs(u),
      height: Math.abs(v),
      stroke: style.color,
      strokeWidth: style.strokeWidth,
    };
  },

  look: (props, scale) => ({
    width: props.width * scale,
    height: props.height * scale,
    stroke: props.stroke,
    fill: props.fill ?? 'transparent',
    strokeWidth: props.strokeWidth * scale,
    hitStrokeWidth: Math.max(MIN_HIT_WIDTH, props.strokeWidth * scale * 3),
  }),

  size: (node, scale) => ({
    width: Math.max(MIN_SIZE, (node.width() * node.scaleX()) / scale),
    height: Math.max(MIN_SIZE, (node.height() * node.scaleY()) / scale),
  }),

  showSize(node, size, scale) {
    node.width(size.width * scale);
    node.height(size.height * scale);
  },
});
