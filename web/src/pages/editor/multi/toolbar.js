// The canvas's tool bar: the four tools, colour, line width and Delete. Written
// once; the canvas attaches its handlers to the controls it returns.
import { icon } from '../annotations/icons.js';

export const CANVAS_COLOR = '#ef4444';
export const CANVAS_STROKE_WIDTH = 2;

const tools = [
  ['select', 'Select'],
  ['arrow', 'Arrow'],
  ['rect', 'Rectangle'],
  ['text', 'Text'],
];

function glyph(name) {
  const drawn = icon(name);
  // The pointer alone: its tail would read as a second tool.
  if (name === 'select') drawn.querySelectorAll('path')[1]?.remove();
  return drawn;
}

function separator() {
  const element = document.createElement('span');
  element.className = 'toolbar-sep';
  Object.assign(element.style, {
    display: 'inline-block',
    width: '1px',
    height: '24px',
    margin: '0 6px',
    background: 'rgba(255, 255, 255, 0.1)',
  });
  return element;
}

function button(title, content) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = 'toolbar-btn';
  element.title = title;
  element.appendChild(content);
  return element;
}

export function writeCanvasToolbar(container) {
  const bar = document.createElement('div');
  bar.className = 'annotation-toolbar';
  Object.assign(bar.style, { display: 'flex', alignItems: 'center', gap: '4px' });

  const toolButtons = tools.map(([tool, title]) => {
    const element = button(title, glyph(tool));
    element.dataset.tool = tool;
    if (tool === 'select') element.classList.add('active');
    return element;
  });

  const colorInput = document.createElement('input');
  colorInput.type = 'color';
  colorInput.className = 'color-input';
  colorInput.value = CANVAS_COLOR;
  Object.assign(colorInput.style, {
    width: '28px',
    height: '28px',
    border: 'none',
    borderRadius: '4px',
    background: 'transparent',
  });

  const widthSelect = document.createElement('select');
  widthSelect.className = 'stroke-select';
  for (const width of [1, 2, 3, 4]) {
    const option = document.createElement('option');
    option.value = String(width);
    option.textContent = `${width}px`;
    option.selected = width === CANVAS_STROKE_WIDTH;
    widthSelect.appendChild(option);
  }
  Object.assign(widthSelect.style, {
    background: '#3a3a3f',
    color: '#fafafa',
    border: '1px solid rgba(255, 255, 255, 0.1)',
    borderRadius: '4px',
    padding: '4px 8px',
    fontSize: '12px',
  });

  const deleteButton = button('Delete selected', glyph('trash'));
  deleteButton.id = 'mc-delete';
  deleteButton.style.color = '#ef4444';

  bar.append(...toolButtons, separator(), colorInput, widthSelect, separator(), deleteButton);
  container.appendChild(bar);
  return { bar, toolButtons, colorInput, widthSelect, deleteButton };
}
