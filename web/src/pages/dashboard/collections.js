// The Collections page: the user's collections on the web service.
import {
  collectionPageUrl,
  getBaseUrl,
  getRecentCollections,
  settingsWaitText,
  shareLinkUrl,
} from '../../shared/api.js';
import { isAuthenticated } from '../../shared/ipc.js';
import { readableServiceItem } from '../../shared/library-text.js';
import { showToast } from '../../shared/toast.js';
import { openUrl } from '../../shared/shell.js';
import { createCollectionCard, element, fillEmptyState } from './cards.js';

const COLLECTIONS_SHOWN = 30;

export function createCollectionsPage({ grid, empty }) {
  function cardOf(collection, baseUrl) {
    return createCollectionCard(collection, {
      openCollection: ({ id }) =>
        openUrl(collectionPageUrl(baseUrl, id)).catch((error) =>
          console.error('Failed to open collection:', error),
        ),
      copyLink: ({ slug }) =>
        navigator.clipboard.writeText(shareLinkUrl(baseUrl, slug)).then(
          () => showToast('Link copied!'),
          (error) => console.error('Failed to copy link:', error),
        ),
    });
  }

  async function loadCollectionsPage() {
    grid.replaceChildren();
    const signedIn = await isAuthenticated().then((value) => value === true, () => false);
    if (!signedIn) {
      fillEmptyState(empty, 'folder', 'Connect to Vantrel to see cloud collections', 'Go to Settings to sign in');
      return;
    }
    let collections;
    let baseUrl;
    try {
      collections = (await getRecentCollections(COLLECTIONS_SHOWN)).filter(readableServiceItem);
      baseUrl = await getBaseUrl();
    } catch (error) {
      console.error('Failed to load cloud collections:', error);
      empty.classList.add('hidden');
      grid.replaceChildren(element('div', 'grid-message', settingsWaitText(error) ?? 'Failed to load collections'));
      return;
    }
    if (collections.length === 0) {
      fillEmptyState(empty, 'folder', 'No cloud collections yet', 'Upload captures to create collections on Vantrel');
      return;
    }
    empty.classList.add('hidden');
    grid.replaceChildren(...collections.map((collection) => cardOf(collection, baseUrl)));
  }

  return { loadCollectionsPage };
}
