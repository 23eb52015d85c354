// The bar itself: sizing the window to it, the mini icon, dragging the window by
// the grip, snapping to a corner and the delay menu.
import { cursorPosition, getCurrentWindow, painted, primaryMonitor } from '../../shared/shell.js';
import {
  barWindowSize,
  delayMenuOpensAbove,
  draggedWindowPosition,
  isDragMovement,
  logicalPosition,
  MINI_SIZE,
  snapTarget,
  windowSizeWithMenu,
} from './geometry.js';
import { withBarNotice } from './notice.js';
import { isInteractiveTarget } from './targets.js';

const CLICK_SWALLOW_MS = 50;
const MENU_GAP = 4;
const appWindow = getCurrentWindow();
const bar = () => document.getElementById('toolbar');
// Resolves once a frame of what the page paints now is on screen.
const framesShown = () =>
  new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
const buttonRow = () => document.getElementById('toolbar-buttons');

const state = {
  toolbarMode: true,
  mini: false,
  drag: null,
  delayMenu: null,
};

export const isToolbarMode = () => state.toolbarMode;
export const isMini = () => state.mini;
// The home panel takes the window over and gives it back with showToolbarMode.
export function leaveToolbarMode() {
  state.toolbarMode = false;
}

export function measureToolbar() {
  const element = bar();
  const wasMini = element.classList.contains('mini');
  if (wasMini) element.classList.remove('mini');
  const row = buttonRow();
  const rowDisplay = row.style.display;
  row.style.display = 'flex';
  const box = element.getBoundingClientRect();
  row.style.display = rowDisplay;
  if (wasMini) element.classList.add('mini');
  return barWindowSize(box.width, box.height);
}

// The window is the bar's only while the bar shows: the home panel sizes it itself,
// and a fit measured then (the bar hidden) would shrink the panel to the bar's least size.
export function fitToolbarWindow() {
  if (!state.toolbarMode) return Promise.resolve();
  const { width, height } = withBarNotice(measureToolbar());
  return appWindow.setSize(width, height);
}

export function shrinkToMini() {
  const { width, height } = withBarNotice({ width: MINI_SIZE, height: MINI_SIZE });
  return appWindow.setSize(width, height);
}

export async function snapToCorner() {
  const monitor = await primaryMonitor();
  if (!monitor) return;
  const [position, size] = await Promise.all([appWindow.outerPosition(), appWindow.outerSize()]);
  const target = snapTarget(monitor, position, size);
  if (target) await appWindow.setPosition(target.x, target.y);
}

export async function collapseToolbar() {
  const menu = removeDelayMenu();
  if (menu) await restoreAfterDelayMenu(menu);
  state.mini = true;
  // The window takes the icon's size only once the icon is on screen, and the bar's
  // before the bar shows again: WebKit paints a window's new size a while after the
  // window gets it, and in between the bar's left end showed cut round.
  bar().classList.add('mini');
  await painted();
  await shrinkToMini();
  await snapToCorner();
}

export async function expandToolbar() {
  if (!state.mini) return;
  state.mini = false;
  await fitToolbarWindow();
  await framesShown();
  bar().classList.remove('mini');
  await painted();
  await snapToCorner();
}

export async function showToolbarMode() {
  state.toolbarMode = true;
  const panel = document.getElementById('home-panel');
  if (panel) panel.hidden = true;
  bar().hidden = false;
  bar().classList.remove('mini');
  state.mini = false;
  document.body.classList.remove('home-mode');
  await fitToolbarWindow();
  await appWindow.setAlwaysOnTop(true);
}

// A tooltip shown as a drag starts went along with the window and stayed up after
// the drop, and the delay button's covered its own menu: the element has no title
// meanwhile. Answers what puts it back.
function withoutTitle(element) {
  const title = element.getAttribute('title');
  element.removeAttribute('title');
  return () => {
    if (title !== null) element.setAttribute('title', title);
  };
}

export function startDrag(event) {
  if (event.button !== 0) return;
  const onGrip = Boolean(event.target.closest?.('#drag-handle'));
  if (!onGrip && !(state.mini && !isInteractiveTarget(event.target))) return;
  const scale = primaryMonitor().then((monitor) => monitor?.scaleFactor || 1);
  scale.catch((error) => console.error('Failed to read the monitor scale:', error));
  state.drag = {
    // Where the window was taken, in its own CSS pixels; it stays under the pointer.
    grip: { x: event.clientX, y: event.clientY },
    scale,
    lastMove: Promise.resolve(),
    moved: false,
    pointerId: event.pointerId,
  };
}

export function onDragMove(event) {
  const drag = state.drag;
  if (!drag) return;
  if (!drag.moved) {
    // The window has not moved yet, so the page's own coordinates measure the pointer.
    if (!isDragMovement(event.clientX - drag.grip.x, event.clientY - drag.grip.y)) return;
    drag.moved = true;
    try {
      bar().setPointerCapture(drag.pointerId);
    } catch {
      // Without capture the page still sees the moves while the pointer is over it.
    }
    document.body.classList.add('dragging');
    drag.restoreTitle = withoutTitle(document.getElementById('drag-handle'));
  }
  // Once the window moves, a pointer event's screen coordinates are reckoned from where
  // the window was, so the pointer's place is asked of the shell. The answers come in
  // order, and each move sets a whole position: the last one wins.
  drag.lastMove = Promise.all([cursorPosition(), drag.scale]).then(
    ([pointer, scale]) => {
      const place = draggedWindowPosition(pointer, scale, drag.grip);
      return appWindow.setPosition(place.x, place.y);
    },
    () => undefined,
  );
}

export async function endDrag() {
  const drag = state.drag;
  if (!drag) return;
  state.drag = null;
  if (!drag.moved) return;
  try {
    bar().releasePointerCapture(drag.pointerId);
  } catch {
    // The capture may already be gone with the pointer.
  }
  document.body.classList.remove('dragging');
  drag.restoreTitle();
  // The click that ends a drag comes right after the release, long before the
  // snap has finished, so the swallowing starts now and ends 50 ms after it.
  const swallow = swallowNextClick();
  try {
    await drag.lastMove.catch(() => undefined);
    await snapToCorner();
  } finally {
    setTimeout(swallow.stop, CLICK_SWALLOW_MS);
  }
}

function swallowNextClick() {
  const onClick = (event) => {
    event.stopPropagation();
    event.preventDefault();
    stop();
  };
  const stop = () => document.removeEventListener('click', onClick, true);
  document.addEventListener('click', onClick, true);
  return { stop };
}

// Removes the open delay menu; answers what it was, or null when none was open.
function removeDelayMenu() {
  const open = state.delayMenu;
  if (!open) return null;
  open.element.remove();
  open.restoreTitle();
  state.delayMenu = null;
  return open;
}

// The home panel takes the whole window: an open menu goes without refitting,
// as the panel sizes the window itself.
export function dropDelayMenu() {
  if (removeDelayMenu()) document.body.style.paddingTop = '';
}

// Gives the window back to the bar alone, where it stood before the menu.
async function restoreAfterDelayMenu(open) {
  if (open.raisedBy > 0) {
    document.body.style.paddingTop = '';
    await appWindow.setPosition(open.barPosition.x, open.barPosition.y);
  }
  await fitToolbarWindow();
}

// The window is fitted to the bar alone, so it grows while the menu is open:
// downwards, or upwards when the menu would pass the bottom of the monitor.
export async function toggleDelayMenu(onChoose) {
  const open = removeDelayMenu();
  if (open) {
    await restoreAfterDelayMenu(open);
    return;
  }
  const button = document.getElementById('tb-delayed').getBoundingClientRect();
  const menu = document.createElement('div');
  menu.className = 'delay-menu';
  const opened = {
    element: menu,
    raisedBy: 0,
    barPosition: null,
    restoreTitle: withoutTitle(document.getElementById('tb-delayed')),
  };
  for (const seconds of [3, 5, 10]) {
    const option = document.createElement('button');
    option.className = 'delay-option';
    option.dataset.delay = String(seconds);
    option.textContent = `${seconds}s`;
    option.addEventListener('click', () => {
      const chosen = Number.parseInt(option.dataset.delay, 10);
      if (removeDelayMenu()) restoreAfterDelayMenu(opened);
      onChoose(chosen);
    });
    menu.appendChild(option);
  }
  menu.style.left = `${button.left}px`;
  menu.style.top = `${button.bottom + MENU_GAP}px`;
  document.body.appendChild(menu);
  state.delayMenu = opened;
  const barSize = measureToolbar();
  const below = windowSizeWithMenu(barSize, menu.getBoundingClientRect());
  const [monitor, position] = await Promise.all([primaryMonitor(), appWindow.outerPosition()]);
  const place = logicalPosition(position, monitor);
  // Closed again while the shell answered: the closing has refitted the window.
  if (state.delayMenu !== opened) return;
  if (!delayMenuOpensAbove(monitor, place.y, below.height)) {
    await appWindow.setSize(below.width, below.height);
    return;
  }
  const menuHeight = menu.getBoundingClientRect().height;
  opened.raisedBy = Math.ceil(menuHeight + MENU_GAP);
  opened.barPosition = place;
  document.body.style.paddingTop = `${opened.raisedBy}px`;
  menu.style.top = '0px';
  await appWindow.setPosition(place.x, place.y - opened.raisedBy);
  await appWindow.setSize(below.width, barSize.height + opened.raisedBy);
}

export function installBar({ onDelayChosen }) {
  const element = bar();
  element.addEventListener('pointerdown', startDrag);
  window.addEventListener('pointermove', onDragMove);
  window.addEventListener('pointerup', endDrag);
  window.addEventListener('pointercancel', endDrag);
  document.getElementById('tb-collapse').addEventListener('click', collapseToolbar);
  document.getElementById('collapsed-icon').addEventListener('click', (event) => {
    if (state.drag) return;
    event.stopPropagation();
    expandToolbar();
  });
  document
    .getElementById('tb-delayed')
    .addEventListener('click', () => toggleDelayMenu(onDelayChosen));
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (!state.mini) fitToolbarWindow();
    }, 0),
  );
}
