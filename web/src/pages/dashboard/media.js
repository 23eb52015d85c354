// The Media Library page: the library's captures with their sync state and the
// user's media on the web service in one grid, filtered, searched and selected;
// what is done with the selection at once is `bulk-actions`, the collection menu
// `collection-menu`.
import { getRecentMedia } from '../../shared/api.js';
import { deleteCaptureRecord, getCapturesWithSync, isAuthenticated, searchCaptures } from '../../shared/ipc.js';
import { signedIn as askSignedIn } from '../../shared/publish.js';
import { failureMessage } from '../../shared/library-text.js';
import { showToast } from '../../shared/toast.js';
import { createBulkActions } from './bulk-actions.js';
import {
  actionButton,
  actionsRow,
  element,
  hideLibraryError,
  infoBlock,
  metaLine,
  showLibraryError,
  thumbnailArea,
} from './cards.js';
import { createCollectionMenu } from './collection-menu.js';
import {
  buildMediaItems,
  cloudNotDeletedText,
  LOCAL,
  sizeText,
  syncStatusLabel,
  syncStatusTitle,
  visibleMediaItems,
} from './library.js';

const CAPTURES_ASKED = 500;
const MEDIA_ASKED = 200;

const errorToast = (message) => showToast(message, null, 'error');
const signedIn = async () => (await askSignedIn(isAuthenticated)) === true;
const listOrEmpty = (asked) => asked.then((list) => (Array.isArray(list) ? list : []), () => []);

// `elements`: the page's controls by their role; `store` and `watcher` the
// thumbnails of this grid; `openCapture` opens a record in an editor;
// `importFiles` runs the file import for this page's Upload button.
export function createMediaLibrary({ elements, store, watcher, openCapture, importFiles }) {
  const { grid, libraryError, column, empty, bar, count, menu, menuWrap, annotateButton, search } = elements;
  let filter = 'all';
  // Why the library could not be read at the last load, or null. The page then
  // says so instead of showing an empty library; the web media still show.
  let libraryFailure = null;
  // Whether the library may hold more captures than a load brings (it brought as
  // many as it asked for). A search then asks the library, and the captures it
  // finds join the page's items, after the loaded ones, which are all newer.
  let moreInLibrary = false;
  let searchesOnTheWay = 0;
  let searchText = '';
  const selection = new Set(); // item ids, in the order they were selected
  let records = [];
  let items = []; // every item of the last load, local ones first
  let itemsKey = ''; // the items as they were loaded, to tell a load that changed nothing
  // The card of each item of the last load, all in the grid in the items' order. A
  // render only hides and shows them: the cards a search leaves out stay in the
  // document without being laid out, and a picture once shown stays in its card.
  // A card is filled when it first comes near the view; until then it is an empty
  // box that the style sheet draws as a card waiting for its picture, so a load of
  // hundreds builds only the few that are seen.
  let cards = new Map();
  const unfilled = new Map(); // card -> its item
  let filler = null;

  const recordOf = (itemId) => records.find((record) => LOCAL + record.id === itemId);
  const shownCards = () => [...cards.values()].filter((card) => !card.classList.contains('hidden'));

  function updateBulkBar() {
    bar.classList.toggle('hidden', selection.size === 0);
    count.textContent = `${selection.size} selected`;
  }

  function mark(card, selected) {
    card.classList.toggle('selected', selected);
    const checkbox = card.querySelector('.card-checkbox');
    if (checkbox) checkbox.checked = selected;
  }

  function select(itemId, card, selected) {
    if (selected) selection.add(itemId);
    else selection.delete(itemId);
    mark(card, selected);
    updateBulkBar();
  }

  function clearMediaSelection() {
    selection.clear();
    for (const card of cards.values()) mark(card, false);
    updateBulkBar();
  }

  // "No media found" would be untrue of a library that could not be read; its
  // notice says what is wrong instead. The web media alone are known to be none.
  function showEmptyWhen(bare) {
    const unknown = (libraryFailure !== null || searchesOnTheWay > 0) && filter !== 'cloud';
    empty.classList.toggle('hidden', !bare || unknown);
  }

  function showEmptyWhenBare() {
    showEmptyWhen(shownCards().length === 0);
  }

  // Takes a deleted record off the page: its card, its selection and its picture.
  function dropRecord(itemId) {
    itemsKey = ''; // the cards are no longer a load's
    const card = cards.get(itemId);
    if (card) {
      forgetCard(card);
      card.remove();
      cards.delete(itemId);
    }
    selection.delete(itemId);
    const recordId = itemId.slice(LOCAL.length);
    records = records.filter((record) => record.id !== recordId);
    items = items.filter((item) => item.id !== itemId);
    store.release(recordId);
  }

  async function deleteOne(item) {
    if (item.source !== 'local') {
      errorToast(cloudNotDeletedText);
      return;
    }
    try {
      await deleteCaptureRecord(item.recordId);
    } catch (error) {
      console.error('Failed to delete:', item.id, error);
      return;
    }
    dropRecord(item.id);
    updateBulkBar();
    showToast('Capture deleted');
    showEmptyWhenBare();
  }

  function fillNearCards(entries) {
    for (const entry of entries) {
      if (!entry.isIntersecting || !unfilled.has(entry.target)) continue;
      const card = entry.target;
      fillMediaCard(card, unfilled.get(card));
      unfilled.delete(card);
      filler.unobserve(card);
    }
  }

  // Half a screen ahead, so a card is filled before it scrolls into view.
  function createMediaCard(item) {
    const card = element('div', 'media-card unfilled');
    card.setAttribute('data-id', item.id);
    card.dataset.source = item.source;
    waitToFill(card, item);
    return card;
  }

  function waitToFill(card, item) {
    filler ??= new IntersectionObserver(fillNearCards, { root: column, rootMargin: '50% 0px' });
    unfilled.set(card, item);
    filler.observe(card);
  }

  const watchPicture = (item, thumb) => watcher.watch(thumb.area, { id: item.recordId, filepath: item.filepath, ...thumb });

  function forgetCard(card) {
    if (unfilled.delete(card)) filler.unobserve(card);
    else watcher.forget(card.querySelector('.media-card-thumb'));
  }

  function forgetAllCards() {
    unfilled.clear();
    filler?.disconnect();
    watcher.forgetAll();
  }

  function fillMediaCard(card, item) {
    card.classList.remove('unfilled');
    const box = element('div', 'media-card-select');
    const checkbox = element('input', 'card-checkbox');
    checkbox.type = 'checkbox';
    checkbox.checked = selection.has(item.id);
    checkbox.addEventListener('click', (event) => event.stopPropagation());
    checkbox.addEventListener('change', () => select(item.id, card, checkbox.checked));
    box.append(checkbox);
    card.append(box);

    if (item.source === 'local') {
      const sync = element('div', 'media-card-sync');
      const badge = element('span', 'sync-badge', syncStatusLabel(item.syncStatus));
      badge.setAttribute('data-state', item.syncStatus);
      badge.title = syncStatusTitle(item.syncStatus);
      sync.append(badge);
      card.append(sync);
    }

    const thumb = thumbnailArea();
    if (item.source === 'local' && item.filepath) {
      watchPicture(item, thumb);
    } else if (item.thumbnailUrl) {
      thumb.image.src = item.thumbnailUrl;
      thumb.image.classList.remove('hidden');
      thumb.placeholder.classList.add('hidden');
    }
    card.append(thumb.area);

    // A local card's one state is its sync badge: a "local" beside "Synced" would
    // say two things of the same capture.
    const source = item.source === 'cloud' ? element('span', 'source-badge cloud', item.source) : '';
    card.append(infoBlock(item.filename, metaLine(sizeText(item), item.timeAgo, source)));

    const open = () => openCapture(item.filepath, item.recordId);
    const buttons = [];
    if (item.source === 'local') buttons.push(actionButton('Edit', open, { action: 'edit' }));
    buttons.push(actionButton('Delete', () => deleteOne(item), { danger: true, action: 'delete' }));
    card.append(actionsRow(...buttons));

    card.addEventListener('click', (event) => {
      if (event.target.closest('.media-card-select, .media-card-actions')) return;
      if (event.ctrlKey || event.metaKey) {
        select(item.id, card, !selection.has(item.id));
      } else if (item.source === 'local' && item.filepath) {
        open();
      }
    });
  }

  // Captures a search found that the page does not hold yet, as cards after the
  // loaded captures and before the web media.
  function addFoundCaptures(found) {
    const fresh = found.filter((capture) => !cards.has(LOCAL + capture.id));
    if (fresh.length === 0) return;
    const foundRecords = fresh.map(({ sync_status, sync_error, ...record }) => record);
    const syncStates = new Map(fresh.map((capture) => [capture.id, capture.sync_status]));
    const foundItems = buildMediaItems({ records: foundRecords, syncStates });
    records = [...records, ...foundRecords];
    const firstWeb = items.findIndex((item) => item.source !== 'local');
    const at = firstWeb === -1 ? items.length : firstWeb;
    const nextCard = firstWeb === -1 ? null : cards.get(items[firstWeb].id);
    items = [...items.slice(0, at), ...foundItems, ...items.slice(at)];
    const ordered = new Map();
    for (const item of items) ordered.set(item.id, cards.get(item.id) ?? createMediaCard(item));
    cards = ordered;
    for (const item of foundItems) grid.insertBefore(cards.get(item.id), nextCard);
    itemsKey = ''; // the cards are no longer a load's
  }

  async function searchLibrary(text) {
    if (!moreInLibrary || text === '') return;
    searchesOnTheWay += 1;
    try {
      const found = await searchCaptures(text, CAPTURES_ASKED);
      if (moreInLibrary && Array.isArray(found)) addFoundCaptures(found);
    } catch (error) {
      console.error('Failed to search the library:', error);
    } finally {
      searchesOnTheWay -= 1;
      renderMediaGrid();
    }
  }

  function renderMediaGrid() {
    const shown = new Set(visibleMediaItems(items, filter, searchText).map((item) => item.id));
    for (const [itemId, card] of cards) {
      const hidden = !shown.has(itemId);
      if (card.classList.contains('hidden') !== hidden) card.classList.toggle('hidden', hidden);
    }
    showEmptyWhen(shown.size === 0);
  }

  function leave() {
    forgetAllCards();
    store.stopWaiting();
  }

  // The cards of a load that brought back exactly the items of the last one are
  // kept, watched again as they were left: unfilled ones until they come near the
  // view, filled ones until their picture is shown.
  function watchKeptCards() {
    const itemOf = new Map(items.map((item) => [item.id, item]));
    for (const [itemId, card] of cards) {
      const item = itemOf.get(itemId);
      if (card.classList.contains('unfilled')) {
        waitToFill(card, item);
        continue;
      }
      const area = card.querySelector('.media-card-thumb');
      const image = area.querySelector('img');
      if (item.source === 'local' && item.filepath && image.classList.contains('hidden')) {
        watchPicture(item, { area, image, placeholder: area.querySelector('.placeholder') });
      }
    }
  }

  async function loadMediaPage() {
    selection.clear();
    updateBulkBar();
    const withMedia = await signedIn();
    const [captures, media] = await Promise.all([
      getCapturesWithSync(CAPTURES_ASKED).then(
        (list) => {
          libraryFailure = null;
          moreInLibrary = Array.isArray(list) && list.length >= CAPTURES_ASKED;
          return Array.isArray(list) ? list : [];
        },
        (error) => {
          libraryFailure = failureMessage(error);
          moreInLibrary = false;
          return [];
        },
      ),
      withMedia ? listOrEmpty(getRecentMedia(MEDIA_ASKED)) : [],
    ]);
    if (libraryFailure) showLibraryError(libraryError, libraryFailure);
    else hideLibraryError(libraryError);
    records = captures.map(({ sync_status, sync_error, ...record }) => record);
    const syncStates = new Map(captures.map((capture) => [capture.id, capture.sync_status]));
    const fresh = buildMediaItems({ records, syncStates, webMedia: media, mediaAsked: MEDIA_ASKED });
    store.keepOnly(records);
    // A load that overlapped this one may have built or watched its cards already.
    forgetAllCards();
    const freshKey = JSON.stringify(fresh);
    if (freshKey === itemsKey) {
      // Building hundreds of cards again would only leave the last ones to the
      // garbage collector: about 7 MiB of the web process for a while.
      items = fresh;
      clearMediaSelection();
      watchKeptCards();
      renderMediaGrid();
    } else {
      items = fresh;
      itemsKey = freshKey;
      cards = new Map(items.map((item) => [item.id, createMediaCard(item)]));
      renderMediaGrid();
      grid.replaceChildren(...cards.values());
    }
    // A search typed before this load still reaches the whole library.
    searchLibrary(searchText);
  }

  function selectAllMedia() {
    for (const card of shownCards()) {
      if (selection.has(card.dataset.id)) continue;
      selection.add(card.dataset.id);
      mark(card, true);
    }
    updateBulkBar();
  }

  const actions = createBulkActions({
    selected: {
      ids: () => [...selection],
      recordOf,
      drop: dropRecord,
      changed: () => {
        updateBulkBar();
        showEmptyWhenBare();
      },
      clear: clearMediaSelection,
    },
    annotateButton,
  });
  const collectionMenu = createCollectionMenu({ menu, menuWrap, onPick: actions.addSelectedToCollection });

  function wireBulkActions({ uploadButton, pills, buttons }) {
    buttons.delete.addEventListener('click', actions.bulkDelete);
    buttons.upload.addEventListener('click', actions.bulkUpload);
    buttons.addToCollection.addEventListener('click', collectionMenu.toggle);
    buttons.selectAll.addEventListener('click', selectAllMedia);
    annotateButton.addEventListener('click', actions.annotateInCanvas);
    buttons.clear.addEventListener('click', clearMediaSelection);
    for (const pill of pills) {
      pill.addEventListener('click', () => {
        for (const other of pills) other.classList.toggle('active', other === pill);
        filter = pill.dataset.filter || 'all';
        renderMediaGrid();
      });
    }
    search.addEventListener('input', () => {
      searchText = search.value;
      renderMediaGrid();
      searchLibrary(searchText);
    });
    uploadButton.addEventListener('click', () =>
      importFiles({ title: 'Select images to upload', failureLine: 'File import failed:', reload: loadMediaPage }),
    );
  }

  return { loadMediaPage, wireBulkActions, leave };
}
