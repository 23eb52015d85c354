// Every shape the tool bars offer, by type: the one list that the tools, their
// icons, the drawing and the reading of stored items all come from. A tool draws
// the shape of its own name. Adding a shape is one module, its icon under
// shared/icons/ and one line below.
//
// Every shape module provides:
//   type          the item's `type` and the id of its tool
//   label, glyph  its tool button's title and icon (a file name of shared/icons/)
//   Node          the canvas library's class it is drawn with
//   defaults()    its own props with the value each takes when a stored item
//                 lacks it; the position and rotation start at 0
//   look(props, scale)
//                 its own attributes of the drawn node, in stage pixels; the
//                 position and rotation are the registry's
//   size(node, scale), showSize(node, size, scale)
//                 the props a resize changes, read from the node in image pixels,
//                 and the node given that size again at scale 1
//   layoutProps   the attributes the canvas layout sends of a drawn one
//   editable      (optional) a double click edits its text in place
// A drag shape also provides
//   fromDrag(start, end, scale, style)
//                 its props from a drag between two stage points
//   stretch(preview, start, point)
//                 its preview following the pointer
// and a placed shape instead
//   fromPoint(point, scale, style)
//                 its props when a click places it
// `style` holds the colour and the line width or font size.
import { arrow } from './arrow.js';
import { rect } from './rect.js';
import { text } from './text.js';

// The node of a shape with `props` in image pixels drawn at `scale`, with `attrs`
// (id, draggable) given to it. It carries its type, so what is on the canvas is
// told apart by the shape it was drawn as.
function render(shape, props, scale, attrs = {}) {
  return new shape.Node({
    ...attrs,
    shapeType: shape.type,
    x: props.x * scale,
    y: props.y * scale,
    ...shape.look(props, scale),
    rotation: props.rotation ?? 0,
  });
}

function registered(shape) {
  const drawn = {
    ...shape,
    defaults: () => ({ x: 0, y: 0, ...shape.defaults(), rotation: 0 }),
    render: (props, scale, attrs) => render(shape, props, scale, attrs),
  };
  // A drag's preview is the shape of a drag that has not moved yet.
  if (shape.fromDrag) {
    drawn.preview = (start, style, scale) => render(shape, shape.fromDrag(start, start, scale, style), scale);
  }
  return Object.freeze(drawn);
}

// In tool bar order.
export const shapeList = Object.freeze([arrow, rect, text].map(registered));

const byType = new Map(shapeList.map((shape) => [shape.type, shape]));

export const shapeOf = (type) => byType.get(type) ?? null;

export const draggedShape = (tool) => (shapeOf(tool)?.fromDrag ? shapeOf(tool) : null);
export const placedShape = (tool) => (shapeOf(tool)?.fromPoint ? shapeOf(tool) : null);

export const shapeOfNode = (node) => shapeOf(node.getAttr('shapeType'));

// Under a tool that drags out no shape, a press on an item moves it.
export const movesItems = (tool) => draggedShape(tool) === null;
