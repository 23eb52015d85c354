// The Feather line glyphs of the tool bar and the action bar, as 16-pixel SVG
// elements drawn in the current text colour.
import arrowRight from 'feather-icons/dist/icons/arrow-right.svg?raw';
import copy from 'feather-icons/dist/icons/copy.svg?raw';
import download from 'feather-icons/dist/icons/download.svg?raw';
import grid from 'feather-icons/dist/icons/grid.svg?raw';
import mousePointer from 'feather-icons/dist/icons/mouse-pointer.svg?raw';
import rotateCcw from 'feather-icons/dist/icons/rotate-ccw.svg?raw';
import rotateCw from 'feather-icons/dist/icons/rotate-cw.svg?raw';
import save from 'feather-icons/dist/icons/save.svg?raw';
import square from 'feather-icons/dist/icons/square.svg?raw';
import trash from 'feather-icons/dist/icons/trash.svg?raw';
import type from 'feather-icons/dist/icons/type.svg?raw';
import upload from 'feather-icons/dist/icons/upload.svg?raw';

const glyphs = {
  select: mousePointer,
  arrow: arrowRight,
  rect: square,
  text: type,
  undo: rotateCcw,
  redo: rotateCw,
  trash,
  save,
  grid,
  download,
  copy,
  upload,
};

const parsed = new Map();

export function icon(name) {
  if (!parsed.has(name)) {
    const svg = new DOMParser().parseFromString(glyphs[name], 'image/svg+xml').documentElement;
    svg.setAttribute('width', '16');
    svg.setAttribute('height', '16');
    svg.setAttribute('aria-hidden', 'true');
    parsed.set(name, svg);
  }
  return document.importNode(parsed.get(name), true);
}
