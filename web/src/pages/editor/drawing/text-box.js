// Editing a text in place: a double click on an editable text hides it and puts a
// multi-line box with its text over it; leaving the box or Enter commits, Escape
// gives up, Shift+Enter breaks the line.
//
// The double click is counted here from the texts' clicks, not taken from the
// canvas library: its window stays open across clicks, so the first press of a
// double click that follows an edit within it already counted as a double click,
// and the second press then fell on the fresh box. Here every double click is a
// new pair of clicks on the same text.
import Konva from 'konva/lib/Core';
import { NEW_TEXT } from './text.js';

const BOX_STYLE = Object.freeze({
  position: 'fixed',
  background: 'transparent',
  border: '2px dashed #3b82f6',
  outline: 'none',
  resize: 'none',
  padding: '2px',
  margin: '0',
  overflow: 'hidden',
  zIndex: '10000',
});

// A key pressed in a text field belongs to that field, not to the canvas.
export function isTextEntry(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
  if (target.tagName !== 'INPUT') return false;
  return ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].includes(target.type);
}

// `look` gives the box's font family and minimum width; `onCommit(node, text)`,
// when given, hears every committed edit, also one that changed nothing.
export function createTextEditing(stage, layer, { look, onCommit }) {
  const editable = new WeakSet();
  let lastClick = null; // { node, at }
  let open = null; // { box, finish } while a text is edited

  function edit(node) {
    node.hide();
    layer.batchDraw();
    const box = document.createElement('textarea');
    box.value = node.text();
    const origin = stage.container().getBoundingClientRect();
    const at = node.absolutePosition();
    const fontSize = node.fontSize();
    Object.assign(box.style, BOX_STYLE, {
      left: `${origin.left + at.x}px`,
      top: `${origin.top + at.y}px`,
      fontSize: `${fontSize}px`,
      color: node.fill(),
      minWidth: look.minWidth,
      minHeight: `${fontSize + 4}px`,
      fontFamily: look.fontFamily,
    });
    // Each edit ends once: the box's own removal blurs it, and that blur, after
    // a commit or after Escape, must not commit again.
    const finish = (keep) => {
      if (open?.box !== box) return;
      open = null;
      lastClick = null;
      const value = box.value === '' ? NEW_TEXT : box.value;
      box.remove();
      if (keep) node.text(value);
      node.show();
      // Handles around the text follow its new size.
      for (const transformer of layer.find('Transformer')) transformer.forceUpdate();
      layer.batchDraw();
      if (keep) onCommit?.(node, value);
    };
    box.addEventListener('blur', () => finish(true));
    box.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.shiftKey) {
        event.preventDefault();
        finish(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        finish(false);
      }
    });
    open = { box, finish };
    document.body.appendChild(box);
    box.focus();
    box.select();
  }

  stage.on('click.text-editing', (event) => {
    const node = event.target;
    const now = performance.now();
    const second = lastClick?.node === node && now - lastClick.at <= Konva.dblClickWindow;
    lastClick = second ? null : { node, at: now };
    if (second && editable.has(node) && !open) edit(node);
  });

  return {
    // Lets a double click on this text node edit it.
    watch(node) {
      editable.add(node);
    },
    destroy() {
      open?.box.remove();
      open = null;
    },
  };
}
