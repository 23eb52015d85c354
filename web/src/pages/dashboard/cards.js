// The cards of the three grids and the pieces they share. Every text from the
// library, the file system or the web service goes in as text.
import { captureName, LIBRARY_UNREADABLE, timeAgo } from '../../shared/library-text.js';
import { icon } from './icons.js';
import { sizeText } from './library.js';

export function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// The thumbnail area: a hidden picture over its placeholder, which the style sheet
// draws as the picture icon unless it is given content.
export function thumbnailArea(placeholderContent) {
  const area = element('div', 'media-card-thumb');
  const image = element('img', 'hidden');
  image.alt = '';
  const placeholder = element('div', 'placeholder');
  if (placeholderContent) placeholder.append(placeholderContent);
  area.append(image, placeholder);
  return { area, image, placeholder };
}

// The meta line: the parts that have a text, in order.
export function metaLine(...parts) {
  const line = element('div', 'media-card-meta');
  for (const part of parts) {
    if (typeof part === 'string') {
      if (part !== '') line.append(element('span', '', part));
    } else {
      line.append(part);
    }
  }
  return line;
}

export function infoBlock(title, meta) {
  const info = element('div', 'media-card-info');
  info.append(element('div', 'media-card-title', title), meta);
  return info;
}

// A card button whose click does not also reach the card.
export function actionButton(text, onClick, { danger = false, action } = {}) {
  const button = element('button', danger ? 'card-action-btn danger' : 'card-action-btn', text);
  button.type = 'button';
  if (action) button.dataset.action = action;
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return button;
}

export function actionsRow(...buttons) {
  const row = element('div', 'media-card-actions');
  row.append(...buttons);
  return row;
}

// A record of the Overview: opened by a click, deleted by its button.
export function createOverviewCard(record, { watcher, openCapture, deleteRecord }) {
  const card = element('div', 'media-card');
  const thumb = thumbnailArea();
  if (record.filepath) {
    watcher.watch(thumb.area, { id: record.id, filepath: record.filepath, ...thumb });
  }
  const open = () => openCapture(record.filepath, record.id);
  card.append(
    thumb.area,
    infoBlock(captureName(record.filepath), metaLine(sizeText(record), timeAgo(record.created_at))),
    actionsRow(
      actionButton('Edit', open),
      actionButton('Delete', () => deleteRecord(record, card, thumb.area), { danger: true }),
    ),
  );
  card.addEventListener('click', open);
  return card;
}

// A collection of the web service, opened in the browser.
export function createCollectionCard(collection, { openCollection, copyLink }) {
  const card = element('div', 'media-card');
  const title = typeof collection.title === 'string' ? collection.title : '';
  const letter = element('span', '', title === '' ? '?' : Array.from(title)[0].toUpperCase());
  const thumb = thumbnailArea(letter);
  thumb.placeholder.classList.add('letter');
  const status = element('span', 'source-badge cloud', collection.status || 'active');
  const open = () => openCollection(collection);
  card.append(
    thumb.area,
    infoBlock(title, metaLine(timeAgo(collection.createdAt), status)),
    actionsRow(actionButton('Open', open), actionButton('Copy Link', () => copyLink(collection))),
  );
  card.addEventListener('click', open);
  return card;
}

// An empty state: its icon, its line and the smaller line below.
export function fillEmptyState(box, iconName, line, sub) {
  box.replaceChildren(icon(iconName), element('div', '', line), element('div', 'sub', sub));
  box.classList.remove('hidden');
}

// The notice that stands in for a library that could not be read, with the
// reason the library gave; hidden again by `hideLibraryError`.
export function showLibraryError(box, reason) {
  box.replaceChildren(element('div', '', LIBRARY_UNREADABLE), element('div', 'sub', reason));
  box.classList.remove('hidden');
}

export function hideLibraryError(box) {
  box.classList.add('hidden');
  box.replaceChildren();
}
