// The canvas's tool bar: the four tools, colour, line width and Delete. Written
// once; the canvas attaches its handlers to the controls it returns.
import { annotationDefaults } from '../annotations/defaults.js';
import { icon } from '../annotations/icons.js';
import { annotationTools } from '../annotations/model.js';
import { button, colorInput, separator, strokeWidthSelect } from '../annotations/toolbar.js';

export const CANVAS_COLOR = '#ef4444';

function glyph(name) {
  const drawn = icon(name);
  // The pointer alone: its tail would read as a second tool.
  if (name === 'select') drawn.querySelectorAll('path')[1]?.remove();
  return drawn;
}

// `on` holds the handlers: tool (id), color (value), strokeWidth (number), delete.
export function writeCanvasToolbar(container, on) {
  const bar = document.createElement('div');
  bar.className = 'annotation-toolbar';

  const toolButtons = annotationTools.map(({ id, label }) => {
    const element = button(id === 'select' ? 'toolbar-btn active' : 'toolbar-btn', glyph(id), label, () => on.tool(id));
    element.dataset.tool = id;
    return element;
  });
  const deleteButton = button('toolbar-btn', glyph('trash'), 'Delete selected', on.delete);
  deleteButton.id = 'mc-delete';
  deleteButton.classList.add('danger-icon');

  bar.append(
    ...toolButtons,
    separator('span'),
    colorInput(CANVAS_COLOR, on.color),
    strokeWidthSelect(annotationDefaults.defaultStrokeWidth, on.strokeWidth),
    separator('span'),
    deleteButton,
  );
  container.appendChild(bar);
  return { bar, toolButtons };
}
