// The annotation editor: one captured image on a Konva stage with the items drawn
// over it, the tool bar, the keyboard, and the picture and the list it exports:
// the editor window calls the two exports on what this returns, and the page
// globals `__vantrelExport` and `__vantrelExportRaw` give the same two to scripts
// run in the page.
import { SceneCanvas } from 'konva/lib/Canvas';
import Konva from 'konva/lib/Core';
import { Image as ImageShape } from 'konva/lib/shapes/Image';
import { Transformer } from 'konva/lib/shapes/Transformer';
import { createDrawingGesture } from '../drawing/gesture.js';
import { draggedShape, movesItems, placedShape, shapeOf } from '../drawing/shapes.js';
import { createTextEditing, isTextEntry } from '../drawing/text-box.js';
import { createHistory } from './undo.js';
import {
  annotationDefaults,
  createPlacedAnnotation,
  createShapeAnnotation,
  readNodeGeometry,
  withoutAnnotation,
  withPropsChanged,
} from './model.js';
import { renderAnnotation } from './render.js';
import { createAnnotationToolbar } from './toolbar.js';

const TEXT_BOX_LOOK = Object.freeze({
  fontFamily: '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
  minWidth: '50px',
});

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

// `options.onOpen`, when given, hears once that the image is drawn on its stage, and
// `options.onLoadFailed` that it could not be loaded.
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
  let gesture = null;
  let textEditing = null;
  let destroyed = false;

  function exportPicture() {
    if (!stage) return;
    // The picture is taken without the handles; they come back at once, so the
    // item the tool bar offers to delete is still the one shown selected.
    transformer.nodes([]);
    const dataUrl = renderPicture(image, annotationLayer, scale);
    showSelection();
    onExport({ dataUrl, annotations: history.getLayers() });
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
    const draggable = movesItems(tool);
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
        shapeOf(item.type).showSize(shape, geometry, scale);
        transformer.forceUpdate();
        annotationLayer.batchDraw();
        commit(withPropsChanged(history.getLayers(), item.id, geometry));
      });
      if (shapeOf(item.type).editable) textEditing.watch(shape);
    }
    // Above the items, or their wide hit strokes would cover the handles.
    transformer.moveToTop();
    showSelection();
  }

  // The remembered selection gets its handles on the item that now carries its id,
  // or is forgotten when no such item is drawn (an undone creation), so Delete
  // never takes an item that shows no selection.
  function showSelection() {
    const [selected] = selectedId === null ? [] : annotationLayer.getChildren((node) => node !== transformer && node.id() === selectedId);
    if (!selected) selectedId = null;
    transformer.nodes(selected ? [selected] : []);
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
    const draggable = movesItems(tool);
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

  function onShapeDrawn(shape, start, end) {
    const item = createShapeAnnotation(shape.type, start.x, start.y, end.x, end.y, scale, color, strokeWidth);
    const list = [...history.getLayers(), item];
    history.push(list);
    tool = 'select';
    selectedId = null;
    renderAnnotations(list);
    syncToolbarState();
  }

  function onStageClick(event) {
    // The release of a drawn shape is no click on what lies under it.
    if (gesture.endedByRelease()) return;
    if (placedShape(tool)) {
      const point = stage.getPointerPosition();
      if (!point || event.target !== stage) return;
      const item = createPlacedAnnotation(tool, point.x, point.y, scale, color, annotationDefaults.defaultFontSize);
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
    history = createHistory(options.initialAnnotations ?? []);
    // The tool bar first: its height comes out of the canvas area, which is
    // measured only once the bar is in place, or the stage would reach under both bars.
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

    const width = image.naturalWidth;
    const height = image.naturalHeight;
    // The area's exact inner size, rounded down: a stage a fraction of a pixel
    // larger would lose its last row or column under the action bar.
    const area = container.getBoundingClientRect();
    scale = Math.min(Math.floor(area.width) / width, Math.floor(area.height) / height);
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

    textEditing = createTextEditing(stage, annotationLayer, {
      look: TEXT_BOX_LOOK,
      onCommit: (shape, text) => commit(withPropsChanged(history.getLayers(), shape.id(), { text })),
    });
    renderAnnotations();

    gesture = createDrawingGesture(stage, annotationLayer, {
      draggedShape: () => draggedShape(tool),
      style: () => ({ color, strokeWidth }),
      scale: () => scale,
      onDrawn: onShapeDrawn,
    });
    stage.on('click', onStageClick);
    document.addEventListener('keydown', onEditorKeyDown, true);
    options.onOpen?.();
  }

  const loading = new Image();
  loading.onload = () => {
    if (!destroyed) open(loading);
  };
  loading.onerror = () => {
    if (!destroyed) options.onLoadFailed?.();
  };
  loading.src = imageUrl;

  return {
    exportPicture,
    exportRaw,
    destroy() {
      destroyed = true;
      gesture?.destroy();
      textEditing?.destroy();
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
