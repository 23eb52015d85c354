// The Media Library's "add to collection" menu: the user's recent collections on
// the web service, fetched each time it opens, closed by a pick, by its button
// again or by a click anywhere outside it. `onPick(id, title)` gets the chosen
// collection.
import { getRecentCollections } from '../../shared/api.js';
import { isAuthenticated } from '../../shared/ipc.js';
import { signedIn as askSignedIn } from '../../shared/publish.js';
import { showToast } from '../../shared/toast.js';
import { element } from './cards.js';

const MENU_COLLECTIONS = 20;

const signedIn = async () => (await askSignedIn(isAuthenticated)) === true;

export function createCollectionMenu({ menu, menuWrap, onPick }) {
  let menuRequest = 0;
  let closeMenuOnOutsideClick = null;

  function hideCollectionMenu() {
    menu.classList.add('hidden');
    if (closeMenuOnOutsideClick) document.removeEventListener('click', closeMenuOnOutsideClick);
    closeMenuOnOutsideClick = null;
  }

  // From the next turn of the event loop, so the click that opened the menu is
  // not the one that closes it.
  function armOutsideClose() {
    setTimeout(() => {
      if (menu.classList.contains('hidden') || closeMenuOnOutsideClick) return;
      closeMenuOnOutsideClick = (event) => {
        if (!menuWrap.contains(event.target)) hideCollectionMenu();
      };
      document.addEventListener('click', closeMenuOnOutsideClick);
    }, 0);
  }

  const menuMessage = (text) => element('div', 'collection-dropdown-empty', text);

  function menuEntry(collection) {
    const entry = element('button', 'collection-dropdown-item', collection.title);
    entry.type = 'button';
    entry.addEventListener('click', () => {
      hideCollectionMenu();
      onPick(collection.id, collection.title);
    });
    return entry;
  }

  async function toggleCollectionDropdown() {
    if (!menu.classList.contains('hidden')) {
      hideCollectionMenu();
      return;
    }
    if (!(await signedIn())) {
      showToast('Connect to Vantrel first', null, 'error');
      return;
    }
    const request = (menuRequest += 1);
    menu.replaceChildren(menuMessage('Loading...'));
    menu.classList.remove('hidden');
    let contents;
    try {
      const collections = await getRecentCollections(MENU_COLLECTIONS);
      contents = collections.length === 0 ? [menuMessage('No collections yet')] : collections.map(menuEntry);
    } catch (error) {
      console.error('Failed to load collections:', error);
      contents = [menuMessage('Failed to load')];
    }
    // Closed, or opened again, while the list was on its way.
    if (request !== menuRequest || menu.classList.contains('hidden')) return;
    menu.replaceChildren(...contents);
    armOutsideClose();
  }

  return { toggle: toggleCollectionDropdown };
}
