// The arrow: a line from its start point with a filled head at x + dx, y + dy.
import { Arrow } from 'konva/lib/shapes/Arrow';
import { annotationDefaults } from '../annotations/defaults.js';

const HEAD = 10;
const HIT_WIDTH = 20;

export const arrow = Object.freeze({
  type: 'arrow',
  label: 'Arrow',
  glyph: 'arrow-right',
  Node: Arrow,
  // What the canvas layout sends of a drawn arrow.
  layoutProps: Object.freeze(['x', 'y', 'points', 'stroke', 'fill', 'strokeWidth']),

  defaults: () => ({
    points: [0, 0, 50, 50],
    stroke: annotationDefaults.annotationColor,
    strokeWidth: annotationDefaults.defaultStrokeWidth,
  }),

  stretch(preview, start, point) {
    preview.points([0, 0, point.x - start.x, point.y - start.y]);
  },

  // A drag between two stage points, in image pixels.
  fromDrag: (start, end, scale, style) => ({
    x: start.x / scale,
    y: start.y / scale,
    points: [0, 0, (end.x - start.x) / scale, (end.y - start.y) / scale],
    stroke: style.color,
    strokeWidth: style.strokeWidth,
  }),

  // The head is filled with the line's colour; an arrow's own fill is never read.
  look: (props, scale) => ({
    points: props.points.map((value) => value * scale),
    stroke: props.stroke,
    fill: props.stroke,
    strokeWidth: props.strokeWidth * scale,
    pointerLength: HEAD * scale,
    pointerWidth: HEAD * scale,
    hitStrokeWidth: HIT_WIDTH,
  }),

  // A resize only moves the start: length and direction stay.
  size: () => ({}),
  showSize() {},
});
