// The line glyphs of the tool bar and the action bar, as 16-pixel SVG
// elements drawn in the current text colour. Each shape names its own.
import { shapeList } from '../drawing/shapes.js';

const files = import.meta.glob('../../../shared/icons/*.svg', { query: '?raw', import: 'default', eager: true });

// Glyph name to icon file name.
const glyphs = {
  select: 'mouse-pointer',
  ...Object.fromEntries(shapeList.map((shape) => [shape.type, shape.glyph])),
  undo: 'rotate-ccw',
  redo: 'rotate-cw',
  trash: 'trash',
  save: 'save',
  grid: 'grid',
  download: 'download',
  copy: 'copy',
  upload: 'upload',
};

const parsed = new Map();

export function icon(name) {
  if (!parsed.has(name)) {
    const source = files[`../../../shared/icons/${glyphs[name]}.svg`];
    const svg = new DOMParser().parseFromString(source, 'image/svg+xml').documentElement;
    svg.setAttribute('width', '16');
    svg.setAttribute('height', '16');
    svg.setAttribute('aria-hidden', 'true');
    parsed.set(name, svg);
  }
  return document.importNode(parsed.get(name), true);
}
