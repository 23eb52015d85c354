// The Feather line glyphs of the dashboard, as SVG elements drawn in the current
// text colour at the size the style sheet gives them.
import folderPlus from 'feather-icons/dist/icons/folder-plus.svg?raw';
import folder from 'feather-icons/dist/icons/folder.svg?raw';
import grid from 'feather-icons/dist/icons/grid.svg?raw';
import image from 'feather-icons/dist/icons/image.svg?raw';
import logOut from 'feather-icons/dist/icons/log-out.svg?raw';
import settings from 'feather-icons/dist/icons/settings.svg?raw';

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
