// The text: placed by a click, edited in place, sized by its font.
import { Text } from 'konva/lib/shapes/Text';
import { annotationDefaults } from '../annotations/defaults.js';

export const NEW_TEXT = 'Type here';
const MIN_FONT_SIZE = 8;

export const text = Object.freeze({
  type: 'text',
  label: 'Text',
  glyph: 'type',
  Node: Text,
  layoutProps: Object.freeze(['x', 'y', 'text', 'fill', 'fontSize']),
  editable: true,

  defaults: () => ({
    text: NEW_TEXT,
    fill: annotationDefaults.annotationColor,
    fontSize: annotationDefaults.defaultFontSize,
  }),

  // A new text at a stage point, in image pixels; the font size is in image pixels already.
  fromPoint: (point, scale, style) => ({
    x: point.x / scale,
    y: point.y / scale,
    text: NEW_TEXT,
    fill: style.color,
    fontSize: style.fontSize,
  }),

  look: (props, scale) => ({ text: props.text, fontSize: props.fontSize * scale, fill: props.fill }),

  size: (node, scale) => ({ fontSize: Math.max(MIN_FONT_SIZE, (node.fontSize() * node.scaleY()) / scale) }),

  showSize(node, size, scale) {
    node.fontSize(size.fontSize * scale);
  },
});
