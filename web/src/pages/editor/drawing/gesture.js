// Dragging a shape out: the press on the stage starts a preview, the pointer
// stretches it wherever it goes, and the release makes the shape, or nothing when
// the drag was too short or ended off the canvas. The move and the release are
// heard on the window, so a release over the page's buttons or outside the window
// ends the gesture too, and a release the page never heard (the button found up
// at the next move, or another press) drops the preview instead of leaving it.
import { annotationDefaults } from '../annotations/defaults.js';

const PREVIEW_OPACITY = 0.7;
const PRIMARY_BUTTON = 0;
const PRIMARY_HELD = 1;

// `draggedShape()` is the shape the current tool drags out, or null; `style()` the
// colour and width; `scale` the stage pixels per drawn pixel; `onDrawn(shape,
// start, end)` makes the shape from two stage points.
export function createDrawingGesture(stage, layer, { draggedShape, style, scale, onDrawn }) {
  let drawing = null; // { shape, start, preview }
  let endedByRelease = false;

  const pointerOf = (event) => {
    stage.setPointersPositions(event);
    return stage.getPointerPosition();
  };

  function onCanvas(event) {
    const hit = document.elementFromPoint(event.clientX, event.clientY);
    return hit !== null && stage.content.contains(hit);
  }

  function stop() {
    window.removeEventListener('pointermove', onMove, true);
    window.removeEventListener('pointerup', onRelease, true);
    window.removeEventListener('pointercancel', drop, true);
    window.removeEventListener('blur', drop);
    drawing.preview.destroy();
    drawing = null;
    layer.batchDraw();
  }

  function drop() {
    if (drawing) stop();
  }

  function onMove(event) {
    if ((event.buttons & PRIMARY_HELD) === 0) {
      drop();
      return;
    }
    drawing.shape.stretch(drawing.preview, drawing.start, pointerOf(event));
    layer.batchDraw();
  }

  function onRelease(event) {
    if (event.button !== PRIMARY_BUTTON) return;
    const { shape, start } = drawing;
    const end = onCanvas(event) ? pointerOf(event) : null;
    stop();
    endedByRelease = true;
    if (!end) return;
    const { minDragDistance } = annotationDefaults;
    if (Math.abs(end.x - start.x) < minDragDistance && Math.abs(end.y - start.y) < minDragDistance) return;
    onDrawn(shape, start, end);
  }

  function onPress(event) {
    endedByRelease = false;
    drop();
    const shape = draggedShape();
    if (!shape || event.evt.button !== PRIMARY_BUTTON) return;
    const start = stage.getPointerPosition();
    if (!start) return;
    const preview = shape.preview(start, style(), scale());
    preview.setAttrs({ opacity: PREVIEW_OPACITY, listening: false });
    layer.add(preview);
    drawing = { shape, start, preview };
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onRelease, true);
    window.addEventListener('pointercancel', drop, true);
    window.addEventListener('blur', drop);
  }

  stage.on('mousedown', onPress);
  return {
    // Whether the last press ended a drawing: its click is no click on what lies under it.
    endedByRelease: () => endedByRelease,
    destroy: drop,
  };
}
