// The line glyphs of the dashboard, as SVG elements drawn in the current
// text colour at the size the style sheet gives them.
import folderPlus from '../../shared/icons/folder-plus.svg?raw';
import folder from '../../shared/icons/folder.svg?raw';
import grid from '../../shared/icons/grid.svg?raw';
import image from '../../shared/icons/image.svg?raw';
import logOut from '../../shared/icons/log-out.svg?raw';
import settings from '../../shared/icons/settings.svg?raw';

const glyphs = { 'folder-plus': folderPlus, folder, grid, image, 'log-out': logOut, settings };

const parsed = new Map();

export function icon(name) {
  if (!parsed.has(name)) {
    const svg = new DOMParser().parseFromString(glyphs[name], 'image/svg+xml').documentElement;
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    svg.setAttribute('aria-hidden', 'true');
    parsed.set(name, svg);
  }
  return document.importNode(parsed.get(name), true);
}

// Every element of the page that names a glyph gets it as its first child.
export function placeIcons(root = document) {
  for (const element of root.querySelectorAll('[data-icon]')) element.prepend(icon(element.dataset.icon));
}
