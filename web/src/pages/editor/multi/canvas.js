// The multi-image canvas: the source images in a grid on one free Konva stage,
// where the user moves, scales and rotates them and draws arrows, rectangles and
// texts anywhere. The canvas is its own state: there is no list and no undo. The
// window reads the picture and the layout through what this returns; the page
// globals give the same to scripts run in the page.
import Konva from 'konva/lib/Core';
import { Image as ImageShape } from 'konva/lib/shapes/Image';
import { Rect } from 'konva/lib/shapes/Rect';
import { Text } from 'konva/lib/shapes/Text';
import { Transformer } from 'konva/lib/shapes/Transformer';
import { annotationDefaults } from '../annotations/defaults.js';
import { createDrawingGesture } from '../drawing/gesture.js';
import { draggedShape, movesItems, placedShape, shapeOfNode } from '../drawing/shapes.js';
import { createTextEditing, isTextEntry } from '../drawing/text-box.js';
import { canvasAnnotation, gridPlacement, imagePosition, stageSizeFor } from './layout.js';
import { CANVAS_COLOR, writeCanvasToolbar } from './toolbar.js';

const BACKGROUND = '#0d1117';
const EXPORT_PIXEL_RATIO = 2;
const TEXT_SIZE = 18;
const TEXT_BOX_LOOK = Object.freeze({ fontFamily: 'sans-serif', minWidth: '60px' });
// The canvas is not scaled: one stage pixel is one canvas pixel.
const CANVAS_SCALE = 1;

const groupName = (index) => `image-group-${index}`;
const copied = (value) => (Array.isArray(value) ? [...value] : value);

// `images` are the source images ({ url }) in list order; `onExport` receives
// { dataUrl, annotations } on every export, as the single editor's does.
export function createMultiCanvas(container, toolbarContainer, images, onExport) {
  let tool = 'select';
  let color = CANVAS_COLOR;
  let strokeWidth = annotationDefaults.defaultStrokeWidth;

  container.replaceChildren();
  container.style.overflow = 'auto';
  toolbarContainer.replaceChildren();

  const width = container.clientWidth || 1000;
  const height = container.clientHeight || 700;
  const stage = new Konva.Stage({ container, width, height });
  const backgroundLayer = new Konva.Layer({ listening: false });
  const background = new Rect({ x: 0, y: 0, width, height, fill: BACKGROUND });
  backgroundLayer.add(background);
  const imageLayer = new Konva.Layer();
  const annotationLayer = new Konva.Layer();
  const transformer = new Transformer({
    rotateEnabled: true,
    enabledAnchors: ['top-left', 'top-right', 'bottom-left', 'bottom-right'],
  });
  annotationLayer.add(transformer);
  stage.add(backgroundLayer, imageLayer, annotationLayer);
  backgroundLayer.draw();

  const drawnShapes = () => annotationLayer.getChildren((node) => node !== transformer);
  const imageGroups = () => imageLayer.getChildren();

  function growStageToContent() {
    let right = 0;
    let bottom = 0;
    for (const group of imageGroups()) {
      const image = group.findOne('Image');
      if (!image) continue;
      right = Math.max(right, group.x() + image.width() * group.scaleX());
      bottom = Math.max(bottom, group.y() + image.height() * group.scaleY());
    }
    for (const shape of drawnShapes()) {
      const box = shape.getClientRect();
      right = Math.max(right, box.x + box.width);
      bottom = Math.max(bottom, box.y + box.height);
    }
    const size = stageSizeFor({ width: container.clientWidth, height: container.clientHeight }, right, bottom);
    stage.size(size);
    background.size(size);
    backgroundLayer.batchDraw();
  }

  function select(node) {
    // A drawing tool's press belongs to the drawing, also when it lands on a node.
    if (!movesItems(tool) || gesture.endedByRelease()) return;
    transformer.nodes([node]);
    annotationLayer.batchDraw();
  }

  function clearSelection() {
    transformer.nodes([]);
    annotationLayer.batchDraw();
  }

  function deleteSelected() {
    for (const node of transformer.nodes()) node.destroy();
    transformer.nodes([]);
    imageLayer.batchDraw();
    annotationLayer.batchDraw();
    growStageToContent();
  }

  function attachMoving(node) {
    node.on('click', () => select(node));
    node.on('dragend transformend', growStageToContent);
  }

  const loaded = { count: 0 };
  images.forEach((source, index) => {
    const picture = new Image();
    picture.onload = () => {
      const place = gridPlacement(index, images.length, width, picture.naturalWidth, picture.naturalHeight);
      const group = new Konva.Group({
        name: groupName(index),
        x: place.x,
        y: place.y,
        draggable: movesItems(tool),
      });
      group.add(
        new Rect({
          width: place.width,
          height: place.height,
          fill: 'transparent',
          shadowColor: 'black',
          shadowBlur: 12,
          shadowOffset: { x: 0, y: 4 },
          shadowOpacity: 0.4,
          cornerRadius: 4,
        }),
        new ImageShape({ image: picture, width: place.width, height: place.height, cornerRadius: 4 }),
        new Text({
          text: `Image ${index + 1}`,
          x: 0,
          y: place.height + 6,
          width: place.width,
          align: 'center',
          fontSize: 11,
          fill: '#9e9e9e',
        }),
      );
      attachMoving(group);
      imageLayer.add(group);
      loaded.count += 1;
      if (loaded.count === images.length) {
        imageLayer.draw();
        growStageToContent();
      }
    };
    picture.src = source.url;
  });

  const controls = writeCanvasToolbar(toolbarContainer, {
    tool: setTool,
    color: (value) => (color = value),
    strokeWidth: (value) => (strokeWidth = value),
    delete: deleteSelected,
  });

  function setTool(next) {
    tool = next;
    for (const element of controls.toolButtons) {
      element.classList.toggle('active', element.dataset.tool === next);
    }
    const moving = movesItems(tool);
    for (const node of [...imageGroups(), ...drawnShapes()]) node.draggable(moving);
    if (tool !== 'select') clearSelection();
  }

  function onShapeDrawn(shape, start, end) {
    const drawn = shape.render(shape.fromDrag(start, end, CANVAS_SCALE, { color, strokeWidth }), CANVAS_SCALE, {
      draggable: true,
    });
    attachMoving(drawn);
    annotationLayer.add(drawn);
    // Above the shapes, or a new shape would cover the handles.
    transformer.moveToTop();
    annotationLayer.batchDraw();
    growStageToContent();
    setTool('select');
  }

  const gesture = createDrawingGesture(stage, annotationLayer, {
    draggedShape: () => draggedShape(tool),
    style: () => ({ color, strokeWidth }),
    scale: () => CANVAS_SCALE,
    onDrawn: onShapeDrawn,
  });
  const textEditing = createTextEditing(stage, annotationLayer, { look: TEXT_BOX_LOOK });

  const onBackground = (target) => target === stage || target === background;

  function onClick(event) {
    // The release of a drawn shape is no click on what lies under it.
    if (gesture.endedByRelease()) return;
    const placed = placedShape(tool);
    if (placed) {
      const point = stage.getPointerPosition();
      if (!point || !onBackground(event.target)) return;
      const props = placed.fromPoint(point, CANVAS_SCALE, { color, fontSize: TEXT_SIZE });
      const text = placed.render(props, CANVAS_SCALE, { draggable: true });
      attachMoving(text);
      if (placed.editable) textEditing.watch(text);
      annotationLayer.add(text);
      transformer.moveToTop();
      annotationLayer.batchDraw();
      return;
    }
    if (tool === 'select' && onBackground(event.target)) clearSelection();
  }

  function onKeyDown(event) {
    if (isTextEntry(event.target)) return;
    if ((event.key === 'Delete' || event.key === 'Backspace') && transformer.nodes().length > 0) {
      event.preventDefault();
      deleteSelected();
    }
  }

  stage.on('click', onClick);
  document.addEventListener('keydown', onKeyDown);

  function picture() {
    clearSelection();
    stage.draw();
    return stage.toDataURL({ pixelRatio: EXPORT_PIXEL_RATIO });
  }

  function exportPicture() {
    onExport({ dataUrl: picture(), annotations: [] });
  }

  const findGroup = (index) => imageLayer.findOne(`.${groupName(index)}`);

  function getCanvasLayout() {
    const imagePositions = images.map((_, index) => {
      const group = findGroup(index);
      const image = group?.findOne('Image');
      return imagePosition(
        image && { x: group.x(), y: group.y(), width: image.width(), height: image.height(), scaleX: group.scaleX(), scaleY: group.scaleY() },
      );
    });
    const now = Date.now();
    const canvasAnnotations = drawnShapes().map((shape) =>
      canvasAnnotation(shapeOfNode(shape).type, (key) => copied(shape[key]()), now),
    );
    return { imagePositions, canvasAnnotations };
  }

  globalThis.__vantrelExport = exportPicture;
  globalThis.__vantrelExportRaw = picture;
  globalThis.__vantrelGetCanvasLayout = getCanvasLayout;

  const observer = new ResizeObserver(() => growStageToContent());
  observer.observe(container);

  return {
    // Whether image `index` is still on the canvas: the user may have deleted it.
    hasImage: (index) => Boolean(findGroup(index)?.findOne('Image')),
    exportPicture,
    exportRaw: picture,
    getCanvasLayout,
    destroy() {
      observer.disconnect();
      document.removeEventListener('keydown', onKeyDown);
      gesture.destroy();
      textEditing.destroy();
      stage.destroy();
      controls.bar.remove();
      container.replaceChildren();
      for (const [name, own] of [
        ['__vantrelExport', exportPicture],
        ['__vantrelExportRaw', picture],
        ['__vantrelGetCanvasLayout', getCanvasLayout],
      ]) {
        if (globalThis[name] === own) delete globalThis[name];
      }
    },
  };
}
