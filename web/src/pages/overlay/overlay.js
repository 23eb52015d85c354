// The selection overlay: the user drags a rectangle over the primary monitor;
// the overlay hides, lets the screen settle, captures that rectangle, hands the
// bytes to the toolbar page with "capture-complete" and closes.
import './overlay.css';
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

function sizeCanvas() {
  canvas.width = window.innerWidth;
  canvas.height = window.innerHeight;
}

function draw() {
  context.clearRect(0, 0, canvas.width, canvas.height);
  if (selecting && drawsSelection(mode)) {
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
  requestAnimationFrame(draw);
}

async function captureSelection(rect) {
  try {
    await appWindow.hide();
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const region = physicalRect(rect, window.devicePixelRatio);
    const bytes = await captureRegion(region.x, region.y, region.width, region.height);
    await emit('capture-complete', { bytes });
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
});

canvas.addEventListener('mousemove', (event) => {
  if (selecting) current = { x: event.clientX, y: event.clientY };
});

canvas.addEventListener('mouseup', (event) => {
  if (!selecting) return;
  selecting = false;
  const rect = selectionRect(start, { x: event.clientX, y: event.clientY });
  if (isLargeEnough(rect)) captureSelection(rect);
});

window.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') closeOverlay();
});

window.addEventListener('resize', sizeCanvas);
sizeCanvas();
requestAnimationFrame(draw);
ready();
