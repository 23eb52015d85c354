// Every shape the tool bars offer, by type. A tool draws the shape of its own name:
// the ones with a preview are dragged out, the others placed by a click.
import { arrow } from './arrow.js';
import { rect } from './rect.js';
import { text } from './text.js';

const shapes = Object.freeze({ arrow, rect, text });

export const shapeOf = (type) => (Object.hasOwn(shapes, type) ? shapes[type] : null);

export const draggedShape = (tool) => (shapeOf(tool)?.preview ? shapeOf(tool) : null);
export const placedShape = (tool) => (shapeOf(tool)?.fromPoint ? shapeOf(tool) : null);

export const shapeOfNode = (node) =>
  Object.values(shapes).find((shape) => shape.konvaClass === node.getClassName()) ?? null;

// Under a tool that drags out no shape, a press on an item moves it.
export const movesItems = (tool) => draggedShape(tool) === null;
