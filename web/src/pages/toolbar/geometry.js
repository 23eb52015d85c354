// Where the toolbar window goes: fitting it to the bar, the drag threshold and
// snapping to a corner of the primary monitor. Monitor and window figures come
// from the shell in physical pixels; every answer here is in logical pixels.

export const MIN_BAR_WIDTH = 200;
export const MIN_BAR_HEIGHT = 40;
export const MINI_SIZE = 44;
export const DRAG_THRESHOLD = 4;
export const SNAP_MARGIN = 12;
export const SNAP_DISTANCE = 120;

// The window size for a bar whose bounding box measured width x height CSS px.
export function barWindowSize(width, height) {
  return {
    width: Math.max(MIN_BAR_WIDTH, Math.ceil(width)),
    height: Math.max(MIN_BAR_HEIGHT, Math.ceil(height)),
  };
}

// Whether a pointer that moved by (dx, dy) since the press has become a drag.
export function isDragMovement(dx, dy) {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD;
}

// The window's top-left in logical pixels at the press; without a primary
// monitor the scale factor is 1.
export function logicalPosition(outerPosition, monitor) {
  const scale = monitor?.scaleFactor || 1;
  return { x: outerPosition.x / scale, y: outerPosition.y / scale };
}

// The window's top-left in logical pixels that puts its `grip` point (CSS pixels of
// the window) under the pointer, which the shell reports in physical pixels.
export function draggedWindowPosition(pointer, scale, grip) {
  return { x: pointer.x / scale - grip.x, y: pointer.y / scale - grip.y };
}

// Where to move the window after a drop, or null to leave it. Within
// SNAP_DISTANCE of a corner position it goes there (on a tie the earlier corner
// of top-left, top-right, bottom-left, bottom-right wins); otherwise it is only
// kept inside the monitor, SNAP_MARGIN in from each edge.
export function snapTarget(monitor, outerPosition, outerSize) {
  if (!monitor) return null;
  const scale = monitor.scaleFactor || 1;
  const mx = monitor.position.x / scale;
  const my = monitor.position.y / scale;
  const mw = monitor.size.width / scale;
  const mh = monitor.size.height / scale;
  const wx = outerPosition.x / scale;
  const wy = outerPosition.y / scale;
  const ww = outerSize.width / scale;
  const wh = outerSize.height / scale;
  const d = SNAP_MARGIN;
  const left = mx + d;
  const right = mx + mw - ww - d;
  const top = my + d;
  const bottom = my + mh - wh - d;
  const corners = [
    { x: left, y: top },
    { x: right, y: top },
    { x: left, y: bottom },
    { x: right, y: bottom },
  ];
  let nearest = corners[0];
  let nearestDistance = Math.hypot(nearest.x - wx, nearest.y - wy);
  for (const corner of corners.slice(1)) {
    const distance = Math.hypot(corner.x - wx, corner.y - wy);
    if (distance < nearestDistance) {
      nearest = corner;
      nearestDistance = distance;
    }
  }
  if (nearestDistance <= SNAP_DISTANCE) return nearest;
  const x = Math.min(Math.max(wx, left), right);
  const y = Math.min(Math.max(wy, top), bottom);
  return x !== wx || y !== wy ? { x, y } : null;
}

// Room for the delay menu: the window grows to hold both the bar and the menu,
// whose box is given in CSS pixels of the page.
export function windowSizeWithMenu(barSize, menuBox) {
  return {
    width: Math.max(barSize.width, Math.ceil(menuBox.right)),
    height: Math.max(barSize.height, Math.ceil(menuBox.bottom)),
  };
}

// Whether the delay menu has to open above the bar: when the window grown
// downwards would reach past the bottom of the primary monitor.
export function delayMenuOpensAbove(monitor, windowTop, grownHeight) {
  if (!monitor) return false;
  const scale = monitor.scaleFactor || 1;
  const bottom = (monitor.position.y + monitor.size.height) / scale;
  return windowTop + grownHeight > bottom;
}
