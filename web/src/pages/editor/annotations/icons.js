// The line glyphs of the tool bar and the action bar, as 16-pixel SVG
// elements drawn in the current text colour.
import arrowRight from '../../../shared/icons/arrow-right.svg?raw';
import copy from '../../../shared/icons/copy.svg?raw';
import download from '../../../shared/icons/download.svg?raw';
import grid from '../../../shared/icons/grid.svg?raw';
import mousePointer from '../../../shared/icons/mouse-pointer.svg?raw';
import rotateCcw from '../../../shared/icons/rotate-ccw.svg?raw';
import rotateCw from '../../../shared/icons/rotate-cw.svg?raw';
import save from '../../../shared/icons/save.svg?raw';
import square from '../../../shared/icons/square.svg?raw';
import trash from '../../../shared/icons/trash.svg?raw';
import type from '../../../shared/icons/type.svg?raw';
import upload from '../../../shared/icons/upload.svg?raw';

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
