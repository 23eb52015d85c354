// The selection on the overlay: which mode the page runs in, the rectangle
// between two points and what is asked of the capture, in physical pixels.

export const MIN_SELECTION = 10;

export function overlayMode(search) {
  const mode = new URLSearchParams(search).get('mode');
  return mode ? mode : 'region';
}

export function instructionText(mode) {
  return mode === 'freeform'
    ? 'Draw a shape to capture. Press ESC to cancel.'
    : 'Click and drag to select region. Press ESC to cancel.';
}

// Only region mode draws; every other mode captures without drawing.
export const drawsSelection = (mode) => mode === 'region';

export function selectionRect(start, end) {
  return {
    left: Math.min(start.x, end.x),
    top: Math.min(start.y, end.y),
    width: Math.abs(end.x - start.x),
    height: Math.abs(end.y - start.y),
  };
}

export function isLargeEnough(rect) {
  return rect.width >= MIN_SELECTION && rect.height >= MIN_SELECTION;
}

// CSS pixels to the physical pixels of the capture; halves round up.
export function physicalRect(rect, devicePixelRatio) {
  const ratio = devicePixelRatio || 1;
  return {
    x: Math.round(rect.left * ratio),
    y: Math.round(rect.top * ratio),
    width: Math.round(rect.width * ratio),
    height: Math.round(rect.height * ratio),
  };
}

export function sizeLabel(rect) {
  return {
    text: `${Math.round(rect.width)} x ${Math.round(rect.height)}`,
    left: rect.left + rect.width / 2 - 30,
    top: rect.top + rect.height + 10,
  };
}
