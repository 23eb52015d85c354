// The annotation tool bar: tools, colour, line width, undo, redo, and Delete and
// Save when they apply. Rebuilt whole from its state on every update.
import { icon } from './icons.js';
import { annotationDefaults, annotationTools } from './model.js';

function button(className, glyph, title, onClick) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = className;
  element.title = title;
  element.appendChild(glyph);
  element.addEventListener('click', onClick);
  return element;
}

function separator() {
  const element = document.createElement('div');
  element.className = 'toolbar-sep';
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

    const color = document.createElement('input');
    color.type = 'color';
    color.className = 'color-input';
    color.value = state.color;
    color.addEventListener('input', () => {
      state.color = color.value;
      callbacks.onColorChange(color.value);
    });
    element.appendChild(color);

    const width = document.createElement('select');
    width.className = 'stroke-select';
    for (const option of annotationDefaults.strokeWidthOptions) {
      const choice = document.createElement('option');
      choice.value = String(option);
      choice.textContent = `${option}px`;
      choice.selected = option === state.strokeWidth;
      width.appendChild(choice);
    }
    width.addEventListener('change', () => {
      state.strokeWidth = Number(width.value);
      callbacks.onStrokeWidthChange(state.strokeWidth);
    });
    element.appendChild(width);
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
