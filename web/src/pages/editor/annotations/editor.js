// The annotation editor: one captured image on a Konva stage with the items drawn
// over it, the tool bar, the keyboard, and the two page globals through which the
// editor window reads the picture and the list.
import { SceneCanvas } from 'konva/lib/Canvas';
import Konva from 'konva/lib/Core';
import { Arrow } from 'konva/lib/shapes/Arrow';
import { Image as ImageShape } from 'konva/lib/shapes/Image';
import { Rect } from 'konva/lib/shapes/Rect';
import { Transformer } from 'konva/lib/shapes/Transformer';
import { createHistory } from './history.js';
import {
  annotationDefaults,
  createShapeAnnotation,
  createTextAnnotation,
  NEW_TEXT,
  readNodeGeometry,
  withoutAnnotation,
  withPropsChanged,
} from './model.js';
import { renderAnnotation, stretchPreview } from './render.js';
import { createAnnotationToolbar } from './toolbar.js';

const PREVIEW_OPACITY = 0.7;
const TEXT_BOX_FONT = '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif';
// Tools under which a press on an item moves it; under the others a press draws.
const DRAGGING_TOOLS = new Set(['select', 'text']);

function isTextEntry(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
  if (target.tagName !== 'INPUT') return false;
  return ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].includes(target.type);
}

function newTransformer() {
  // Without flipping, a resize dragged past the opposite side turns the box
  // around instead of mirroring the shape with a negative scale.
  return new Transformer({ rotateEnabled: false, flipEnabled: false });
}

// The picture at the image's own pixel size: the items drawn from stage pixels at
// pixel ratio 1 / scale, the bare image put under them as it is. The canvas is
// asked for half an image pixel more than the image, so that the rounding of the
// ratio can never make it a pixel short, and it comes out exactly the image's size.
function renderPicture(image, layer, scale) {
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  const canvas = new SceneCanvas({
    width: (width + 0.5) * scale,
    height: (height + 0.5) * scale,
    pixelRatio: 1 / scale,
  });
  if (layer) layer.drawScene(canvas);
  const context = canvas.getContext()._context;
  context.save();
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.globalCompositeOperation = 'destination-over';
  context.drawImage(image, 0, 0);
  context.restore();
  return canvas.toDataURL('image/png');
}

export function createAnnotationEditor(container, toolbarContainer, imageUrl, onExport, options = {}) {
  const onSaveRequest = options.onSaveRequest;
  let image = null;
  let scale = 1;
  let stage = null;
  let annotationLayer = null;
  let transformer = null;
  let history = null;
  let toolbar = null;
  let tool = 'select';
  let color = annotationDefaults.annotationColor;
  let strokeWidth = annotationDefaults.defaultStrokeWidth;
  let selectedId = null;
  let drawing = null; // { start, preview } while a shape is being dragged out
  let drawingJustEnded = false;
  let textBox = null; // { element, finish } while a text is edited in place
  let destroyed = false;

  function exportPicture() {
    if (!stage) return;
    transformer.nodes([]);
    annotationLayer.batchDraw();
    onExport({ dataUrl: renderPicture(image, annotationLayer, scale), annotations: history.getLayers() });
  }

  function exportRaw() {
    return stage ? renderPicture(image, null, scale) : null;
  }

  globalThis.__vantrelExport = exportPicture;
  globalThis.__vantrelExportRaw = exportRaw;

  function syncToolbarState() {
    toolbar?.updateState({
      activeTool: tool,
      canUndo: history.canUndo(),
      canRedo: history.canRedo(),
      hasSelection: selectedId !== null,
    });
  }

  function commit(list) {
    history.push(list);
    syncToolbarState();
  }

  function renderAnnotations(list = history.getLayers()) {
    if (!annotationLayer) return;
    annotationLayer.destroyChildren();
    transformer = newTransformer();
    annotationLayer.add(transformer);
    const draggable = DRAGGING_TOOLS.has(tool);
    for (const item of list) {
      const shape = renderAnnotation(item, annotationLayer, scale, draggable);
      if (!shape) continue;
      shape.on('dragend', () => {
        const geometry = readNodeGeometry(shape, item.type, scale);
        commit(withPropsChanged(history.getLayers(), item.id, geometry));
      });
      shape.on('transformend', () => {
        const geometry = readNodeGeometry(shape, item.type, scale);
        shape.scaleX(1);
        shape.scaleY(1);
        if (item.type === 'rect') {
          shape.width(geometry.width * scale);
          shape.height(geometry.height * scale);
        } else if (item.type === 'text') {
          shape.fontSize(geometry.fontSize * scale);
        }
        transformer.forceUpdate();
        annotationLayer.batchDraw();
        commit(withPropsChanged(history.getLayers(), item.id, geometry));
      });
      if (item.type === 'text') shape.on('dblclick', () => editTextInPlace(shape, item.id));
    }
    // Above the items, or their wide hit strokes would cover the handles.
    transformer.moveToTop();
    annotationLayer.batchDraw();
  }

  function clearSelection() {
    selectedId = null;
    transformer?.nodes([]);
    annotationLayer?.batchDraw();
    syncToolbarState();
  }

  function setTool(next) {
    tool = next;
    const draggable = DRAGGING_TOOLS.has(tool);
    for (const shape of annotationLayer.getChildren((node) => node !== transformer)) {
      shape.draggable(draggable);
    }
    clearSelection();
  }

  function deleteSelected() {
    if (selectedId === null) return;
    const list = withoutAnnotation(history.getLayers(), selectedId);
    history.push(list);
    selectedId = null;
    renderAnnotations(list);
    syncToolbarState();
  }

  function showHistoryStep(list) {
    renderAnnotations(list);
    syncToolbarState();
  }

  function onStageMouseDown() {
    drawingJustEnded = false;
    if (tool === 'select' || tool === 'text') return;
    const start = stage.getPointerPosition();
    if (!start) return;
    const common = {
      x: start.x,
      y: start.y,
      stroke: color,
      strokeWidth: strokeWidth * scale,
      opacity: PREVIEW_OPACITY,
      listening: false,
    };
    const preview =
      tool === 'arrow'
        ? new Arrow({
            ...common,
            points: [0, 0, 0, 0],
            fill: color,
            pointerLength: 10 * scale,
            pointerWidth: 10 * scale,
          })
        : new Rect({ ...common, width: 0, height: 0, fill: 'transparent' });
    annotationLayer.add(preview);
    drawing = { start, preview };
  }

  function onStageMouseMove() {
    if (!drawing) return;
    const point = stage.getPointerPosition();
    if (!point) return;
    stretchPreview(drawing.preview, drawing.start, point);
    annotationLayer.batchDraw();
  }

  function onStageMouseUp() {
    if (!drawing) return;
    const { start, preview } = drawing;
    drawing = null;
    drawingJustEnded = true;
    const end = stage.getPointerPosition();
    preview.destroy();
    if (!end) {
      annotationLayer.batchDraw();
      return;
    }
    const { minDragDistance } = annotationDefaults;
    if (Math.abs(end.x - start.x) < minDragDistance && Math.abs(end.y - start.y) < minDragDistance) {
      annotationLayer.batchDraw();
      return;
    }
    const item = createShapeAnnotation(tool, start.x, start.y, end.x, end.y, scale, color, strokeWidth);
    const list = [...history.getLayers(), item];
    history.push(list);
    tool = 'select';
    selectedId = null;
    renderAnnotations(list);
    syncToolbarState();
  }

  function onStageClick(event) {
    // The release of a drawn shape is no click on what lies under it.
    if (drawingJustEnded) {
      drawingJustEnded = false;
      return;
    }
    if (tool === 'text') {
      const point = stage.getPointerPosition();
      if (!point || event.target !== stage) return;
      const item = createTextAnnotation(point.x, point.y, scale, color, annotationDefaults.defaultFontSize);
      const list = [...history.getLayers(), item];
      history.push(list);
      renderAnnotations(list);
      syncToolbarState();
      return;
    }
    if (tool !== 'select') return;
    if (event.target === stage) {
      clearSelection();
      return;
    }
    const id = event.target.id();
    if (!id) return;
    selectedId = id;
    transformer.nodes([event.target]);
    annotationLayer.batchDraw();
    syncToolbarState();
  }

  function editTextInPlace(shape, id) {
    if (!stage || textBox) return;
    shape.hide();
    annotationLayer.batchDraw();
    const box = document.createElement('textarea');
    box.value = shape.text();
    const origin = stage.container().getBoundingClientRect();
    const at = shape.absolutePosition();
    const fontSize = shape.fontSize();
    Object.assign(box.style, {
      position: 'fixed',
      left: `${origin.left + at.x}px`,
      top: `${origin.top + at.y}px`,
      fontSize: `${fontSize}px`,
      color: shape.fill(),
      background: 'transparent',
      border: '2px dashed #3b82f6',
      outline: 'none',
      resize: 'none',
      padding: '2px',
      margin: '0',
      overflow: 'hidden',
      minWidth: '50px',
      minHeight: `${fontSize + 4}px`,
      fontFamily: TEXT_BOX_FONT,
      zIndex: '10000',
    });
    // Each edit ends once: the box's own removal blurs it, and that blur, after
    // a commit or after Escape, must not commit again.
    const finish = (keep) => {
      if (textBox?.element !== box) return;
      textBox = null;
      const text = box.value === '' ? NEW_TEXT : box.value;
      box.remove();
      if (keep) shape.text(text);
      shape.show();
      transformer.forceUpdate();
      annotationLayer.batchDraw();
      if (keep) commit(withPropsChanged(history.getLayers(), id, { text }));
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
    textBox = { element: box, finish };
    document.body.appendChild(box);
    box.focus();
    box.select();
  }

  function onEditorKeyDown(event) {
    if (isTextEntry(event.target)) return;
    const command = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (command && key === 'z' && !event.shiftKey) {
      event.preventDefault();
      showHistoryStep(history.undo());
    }
    if (command && key === 'z' && event.shiftKey) {
      event.preventDefault();
      showHistoryStep(history.redo());
    }
    if (command && key === 's' && !event.shiftKey && onSaveRequest) {
      event.preventDefault();
      onSaveRequest();
    }
    if ((event.key === 'Delete' || event.key === 'Backspace') && selectedId !== null) {
      event.preventDefault();
      deleteSelected();
    }
  }

  function open(loaded) {
    image = loaded;
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    scale = Math.min(container.clientWidth / width, container.clientHeight / height);
    const stageWidth = Math.round(width * scale);
    const stageHeight = Math.round(height * scale);

    container.replaceChildren();
    Object.assign(container.style, { display: 'flex', alignItems: 'center', justifyContent: 'center' });
    const holder = document.createElement('div');
    holder.style.width = `${stageWidth}px`;
    holder.style.height = `${stageHeight}px`;
    container.appendChild(holder);
    stage = new Konva.Stage({ container: holder, width: stageWidth, height: stageHeight });

    const imageLayer = new Konva.Layer({ listening: false });
    imageLayer.add(new ImageShape({ image, x: 0, y: 0, width: stageWidth, height: stageHeight }));
    annotationLayer = new Konva.Layer();
    transformer = newTransformer();
    annotationLayer.add(transformer);
    stage.add(imageLayer, annotationLayer);
    imageLayer.draw();

    history = createHistory(options.initialAnnotations ?? []);
    renderAnnotations();

    stage.on('mousedown', onStageMouseDown);
    stage.on('mousemove', onStageMouseMove);
    stage.on('mouseup', onStageMouseUp);
    stage.on('click', onStageClick);

    toolbar = createAnnotationToolbar(toolbarContainer, {
      onToolChange: (next) => setTool(next),
      onColorChange: (next) => (color = next),
      onStrokeWidthChange: (next) => (strokeWidth = next),
      onUndo: () => showHistoryStep(history.undo()),
      onRedo: () => showHistoryStep(history.redo()),
      onDelete: () => deleteSelected(),
      onSave: onSaveRequest ? () => onSaveRequest() : undefined,
    });
    syncToolbarState();
    document.addEventListener('keydown', onEditorKeyDown, true);
  }

  const loading = new Image();
  loading.onload = () => {
    if (!destroyed) open(loading);
  };
  loading.src = imageUrl;

  return {
    destroy() {
      destroyed = true;
      textBox?.element.remove();
      textBox = null;
      document.removeEventListener('keydown', onEditorKeyDown, true);
      stage?.destroy();
      toolbar?.destroy();
      container.replaceChildren();
      stage = null;
      annotationLayer = null;
      if (globalThis.__vantrelExport === exportPicture) delete globalThis.__vantrelExport;
      if (globalThis.__vantrelExportRaw === exportRaw) delete globalThis.__vantrelExportRaw;
    },
  };
}
