// The multi-image canvas: the source images in a grid on one free Konva stage,
// where the user moves, scales and rotates them and draws arrows, rectangles and
// texts anywhere. The canvas is its own state: there is no list and no undo. It
// sets the page globals through which the page reads the picture and the layout.
import Konva from 'konva/lib/Core';
import { Arrow } from 'konva/lib/shapes/Arrow';
import { Image as ImageShape } from 'konva/lib/shapes/Image';
import { Rect } from 'konva/lib/shapes/Rect';
import { Text } from 'konva/lib/shapes/Text';
import { Transformer } from 'konva/lib/shapes/Transformer';
import {
  canvasAnnotation,
  gridPlacement,
  imagePosition,
  stageSizeFor,
} from './layout.js';
import { stretchPreview } from '../annotations/render.js';
import { CANVAS_COLOR, CANVAS_STROKE_WIDTH, writeCanvasToolbar } from './toolbar.js';

const BACKGROUND = '#0d1117';
const MIN_DRAG_DISTANCE = 12;
const PREVIEW_OPACITY = 0.7;
const EXPORT_PIXEL_RATIO = 2;
const NEW_TEXT = 'Type here';
const TEXT_SIZE = 18;
// Under these tools a press on an image or a shape moves it; under the others
// it draws.
const MOVING_TOOLS = new Set(['select', 'text']);
const SHAPE_TYPES = { Arrow: 'arrow', Rect: 'rect', Text: 'text' };

function isTextEntry(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
  if (target.tagName !== 'INPUT') return false;
  return ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].includes(target.type);
}

const groupName = (index) => `image-group-${index}`;
const copied = (value) => (Array.isArray(value) ? [...value] : value);

// `images` are the source images ({ url }) in list order; `onExport` receives
// { dataUrl, annotations } on every export, as the single editor's does.
export function createMultiCanvas(container, toolbarContainer, images, onExport) {
  let tool = 'select';
  let color = CANVAS_COLOR;
  let strokeWidth = CANVAS_STROKE_WIDTH;
  let drawing = null; // { start, preview } while a shape is being dragged out
  let drawingJustEnded = false;
  let textBox = null; // the text box while a text is edited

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
    if (!MOVING_TOOLS.has(tool) || drawingJustEnded) return;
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
        draggable: MOVING_TOOLS.has(tool),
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

  const controls = writeCanvasToolbar(toolbarContainer);

  function setTool(next) {
    tool = next;
    for (const element of controls.toolButtons) {
      element.classList.toggle('active', element.dataset.tool === next);
    }
    const moving = MOVING_TOOLS.has(tool);
    for (const node of [...imageGroups(), ...drawnShapes()]) node.draggable(moving);
    if (tool !== 'select') clearSelection();
  }

  for (const element of controls.toolButtons) {
    element.addEventListener('click', () => setTool(element.dataset.tool));
  }
  controls.colorInput.addEventListener('input', () => (color = controls.colorInput.value));
  controls.widthSelect.addEventListener('change', () => (strokeWidth = Number(controls.widthSelect.value)));
  controls.deleteButton.addEventListener('click', deleteSelected);

  function onPress() {
    drawingJustEnded = false;
    if (MOVING_TOOLS.has(tool)) return;
    const start = stage.getPointerPosition();
    if (!start) return;
    const common = {
      x: start.x,
      y: start.y,
      stroke: color,
      strokeWidth,
      opacity: PREVIEW_OPACITY,
      listening: false,
    };
    const preview =
      tool === 'arrow'
        ? new Arrow({ ...common, points: [0, 0, 0, 0], fill: color, pointerLength: 10, pointerWidth: 10 })
        : new Rect({ ...common, width: 0, height: 0, fill: 'transparent' });
    annotationLayer.add(preview);
    drawing = { start, preview };
  }

  function onMove() {
    if (!drawing) return;
    const point = stage.getPointerPosition();
    if (!point) return;
    stretchPreview(drawing.preview, drawing.start, point);
    annotationLayer.batchDraw();
  }

  function onRelease() {
    if (!drawing) return;
    const { start, preview } = drawing;
    drawing = null;
    drawingJustEnded = true;
    const end = stage.getPointerPosition();
    const arrow = preview instanceof Arrow;
    preview.destroy();
    if (!end) {
      annotationLayer.batchDraw();
      return;
    }
    const dx = end.x - start.x;
    const dy = end.y - start.y;
    if (Math.abs(dx) < MIN_DRAG_DISTANCE && Math.abs(dy) < MIN_DRAG_DISTANCE) {
      annotationLayer.batchDraw();
      return;
    }
    const shape = arrow
      ? new Arrow({
          x: start.x,
          y: start.y,
          points: [0, 0, dx, dy],
          stroke: color,
          fill: color,
          strokeWidth,
          pointerLength: 10,
          pointerWidth: 10,
          draggable: true,
        })
      : new Rect({
          x: Math.min(start.x, end.x),
          y: Math.min(start.y, end.y),
          width: Math.abs(dx),
          height: Math.abs(dy),
          stroke: color,
          fill: 'transparent',
          strokeWidth,
          draggable: true,
        });
    attachMoving(shape);
    annotationLayer.add(shape);
    // Above the shapes, or a new shape would cover the handles.
    transformer.moveToTop();
    annotationLayer.batchDraw();
    growStageToContent();
    setTool('select');
  }

  const onBackground = (target) => target === stage || target === background;

  function onClick(event) {
    // The release of a drawn shape is no click on what lies under it.
    if (drawingJustEnded) {
      drawingJustEnded = false;
      return;
    }
    if (tool === 'text') {
      const point = stage.getPointerPosition();
      if (!point || !onBackground(event.target)) return;
      const text = new Text({ x: point.x, y: point.y, text: NEW_TEXT, fontSize: TEXT_SIZE, fill: color, draggable: true });
      attachMoving(text);
      text.on('dblclick', () => editText(text));
      annotationLayer.add(text);
      transformer.moveToTop();
      annotationLayer.batchDraw();
      return;
    }
    if (tool === 'select' && onBackground(event.target)) clearSelection();
  }

  function editText(text) {
    if (textBox) return;
    text.hide();
    annotationLayer.batchDraw();
    const box = document.createElement('textarea');
    box.value = text.text();
    const origin = stage.getContent().getBoundingClientRect();
    const at = text.absolutePosition();
    Object.assign(box.style, {
      position: 'fixed',
      left: `${origin.left + at.x}px`,
      top: `${origin.top + at.y}px`,
      fontSize: `${text.fontSize()}px`,
      color: text.fill(),
      background: 'transparent',
      border: '2px dashed #3b82f6',
      outline: 'none',
      resize: 'none',
      padding: '2px',
      zIndex: '10000',
      fontFamily: 'sans-serif',
      minWidth: '60px',
    });
    // Each edit ends once: the box's own removal blurs it, and that blur, after
    // Enter or after Escape, must not commit again.
    const finish = (keep) => {
      if (textBox !== box) return;
      textBox = null;
      if (keep) text.text(box.value === '' ? NEW_TEXT : box.value);
      box.remove();
      text.show();
      transformer.forceUpdate();
      annotationLayer.batchDraw();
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
    textBox = box;
    document.body.appendChild(box);
    box.focus();
    box.select();
  }

  function onKeyDown(event) {
    if (isTextEntry(event.target)) return;
    if ((event.key === 'Delete' || event.key === 'Backspace') && transformer.nodes().length > 0) {
      event.preventDefault();
      deleteSelected();
    }
  }

  stage.on('mousedown', onPress);
  stage.on('mousemove', onMove);
  stage.on('mouseup', onRelease);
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
      canvasAnnotation(SHAPE_TYPES[shape.getClassName()], (key) => copied(shape[key]()), now),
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
    destroy() {
      observer.disconnect();
      document.removeEventListener('keydown', onKeyDown);
      textBox?.remove();
      textBox = null;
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
