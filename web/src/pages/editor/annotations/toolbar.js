// The annotation tool bar: tools, colour, line width, undo, redo, and Delete and
// Save when they apply. Rebuilt whole from its state on every update.
import { icon } from './icons.js';
import { annotationDefaults, annotationTools } from './model.js';

// The controls both tool bars are made of.
export function button(className, glyph, title, onClick) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = className;
  element.title = title;
  element.appendChild(glyph);
  if (onClick) element.addEventListener('click', onClick);
  return element;
}

export function separator(tag = 'div') {
  const element = document.createElement(tag);
  element.className = 'toolbar-sep';
  return element;
}

export function colorInput(value, onInput) {
  const element = document.createElement('input');
  element.type = 'color';
  element.className = 'color-input';
  element.value = value;
  element.addEventListener('input', () => onInput(element.value));
  return element;
}

export function strokeWidthSelect(selected, onChange) {
  const element = document.createElement('select');
  element.className = 'stroke-select';
  for (const width of annotationDefaults.strokeWidthOptions) {
    const option = document.createElement('option');
    option.value = String(width);
    option.textContent = `${width}px`;
    option.selected = width === selected;
    element.appendChild(option);
  }
  element.addEventListener('change', () => onChange(Number(element.value)));
  return element;
}

export function createAnnotationToolbar(container, callbacks) {
  const state = {
    activeTool: 'select',
    color: annotationDefaults.annotationColor,
    strokeWidth: annotationDefaults.defaultStrokeWidth,
    canUndo: false,
    canRedo: false,
    hasSelection: false,
  };
  const element = document.createElement('div');
  element.className = 'annotation-toolbar';
  container.appendChild(element);

  function build() {
    element.replaceChildren();
    for (const tool of annotationTools) {
      const className = tool.id === state.activeTool ? 'toolbar-btn active' : 'toolbar-btn';
      element.appendChild(
        button(className, icon(tool.id), tool.label, () => callbacks.onToolChange(tool.id)),
      );
    }
    element.appendChild(separator());

    element.appendChild(
      colorInput(state.color, (color) => {
        state.color = color;
        callbacks.onColorChange(color);
      }),
    );
    element.appendChild(
      strokeWidthSelect(state.strokeWidth, (width) => {
        state.strokeWidth = width;
        callbacks.onStrokeWidthChange(width);
      }),
    );
    element.appendChild(separator());

    const historyButton = (enabled, glyph, title, action) =>
      button(enabled ? 'toolbar-btn' : 'toolbar-btn disabled', icon(glyph), title, () => {
        if (enabled) action();
      });
    element.appendChild(historyButton(state.canUndo, 'undo', 'Undo (Ctrl+Z)', callbacks.onUndo));
    element.appendChild(
      historyButton(state.canRedo, 'redo', 'Redo (Ctrl+Shift+Z)', callbacks.onRedo),
    );

    if (state.hasSelection) {
      element.appendChild(separator());
      const trash = icon('trash');
      trash.classList.add('danger-icon');
      element.appendChild(button('toolbar-btn', trash, 'Delete (Del)', () => callbacks.onDelete()));
    }
    if (callbacks.onSave) {
      element.appendChild(separator());
      element.appendChild(
        button('toolbar-btn save-btn', icon('save'), 'Save locally (Ctrl+S)', () =>
          callbacks.onSave(),
        ),
      );
    }
  }

  build();
  return {
    element,
    updateState(partial) {
      for (const key of Object.keys(state)) {
        if (partial[key] !== undefined) state[key] = partial[key];
      }
      build();
    },
    destroy() {
      element.remove();
    },
  };
}
