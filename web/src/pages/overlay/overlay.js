// The selection overlay: the user drags a rectangle over the primary monitor;
// the overlay hides, lets the screen settle, captures that rectangle, hands the
// bytes to the toolbar page with "capture-complete" and closes.
import './overlay.css';
import { events } from '../../shared/events.js';
import { captureRegion } from '../../shared/ipc.js';
import { emit, getCurrentWindow, ready } from '../../shared/shell.js';
import {
  drawsSelection,
  instructionText,
  isLargeEnough,
  overlayMode,
  physicalRect,
  selectionRect,
  sizeLabel,
} from './selection.js';

const SETTLE_MS = 200;
const appWindow = getCurrentWindow();
const canvas = document.getElementById('overlay-canvas');
const context = canvas.getContext('2d');
const tooltip = document.getElementById('dimensions-tooltip');
const instruction = document.getElementById('mode-label');
const mode = overlayMode(location.search);

let selecting = false;
let start = { x: 0, y: 0 };
let current = { x: 0, y: 0 };

instruction.textContent = instructionText(mode);

// The canvas draws with the sheet's palette, read once the sheet applies.
const themeStyle = getComputedStyle(document.documentElement);
const palette = {
  scrim: themeStyle.getPropertyValue('--scrim').trim(),
  accent: themeStyle.getPropertyValue('--accent').trim(),
};

// A frame is drawn only when the selection or the window changed, and a canvas that is
// clear already is left alone: each drawing is the whole screen again for the web
// process and for a compositing manager, so redrawing an unchanged picture on every
// animation frame kept a core busy and held the first frames back.
let drawPending = false;
let canvasDrawn = false;
function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(draw);
}

function sizeCanvas() {
  canvas.width = window.innerWidth;
  canvas.height = window.innerHeight;
  canvasDrawn = false;
  scheduleDraw();
}

function draw() {
  drawPending = false;
  if (canvasDrawn) context.clearRect(0, 0, canvas.width, canvas.height);
  canvasDrawn = false;
  if (selecting && drawsSelection(mode)) {
    canvasDrawn = true;
    const rect = selectionRect(start, current);
    context.fillStyle = palette.scrim;
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.clearRect(rect.left, rect.top, rect.width, rect.height);
    context.strokeStyle = palette.accent;
    context.lineWidth = 2;
    context.strokeRect(rect.left, rect.top, rect.width, rect.height);
    const label = sizeLabel(rect);
    tooltip.textContent = label.text;
    tooltip.style.left = `${label.left}px`;
    tooltip.style.top = `${label.top}px`;
    tooltip.hidden = false;
  }
}

async function captureSelection(rect) {
  try {
    await appWindow.hide();
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const region = physicalRect(rect, window.devicePixelRatio);
    const bytes = await captureRegion(region.x, region.y, region.width, region.height);
    await emit(events.captureComplete, { bytes });
  } catch (error) {
    console.error('Region capture failed:', error);
  }
  closeOverlay();
}

function closeOverlay() {
  appWindow.close().catch((error) => console.error('Failed to close the overlay:', error));
}

canvas.addEventListener('mousedown', (event) => {
  selecting = true;
  start = { x: event.clientX, y: event.clientY };
  current = start;
  instruction.hidden = true;
  scheduleDraw();
});

canvas.addEventListener('mousemove', (event) => {
  if (!selecting) return;
  current = { x: event.clientX, y: event.clientY };
  scheduleDraw();
});

canvas.addEventListener('mouseup', (event) => {
  if (!selecting) return;
  selecting = false;
  scheduleDraw();
  const rect = selectionRect(start, { x: event.clientX, y: event.clientY });
  if (isLargeEnough(rect)) captureSelection(rect);
});

window.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') closeOverlay();
});

window.addEventListener('resize', sizeCanvas);
sizeCanvas();
ready();
