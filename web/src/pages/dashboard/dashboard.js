// The dashboard window: the sidebar, its three pages, the imports, and the ways
// to an editor, the preferences and a new capture.
import '../../shared/toast.css';
import './dashboard.css';
import { getUserProfile } from '../../shared/api.js';
import { clearToken, isAuthenticated, readThumbnail } from '../../shared/ipc.js';
import { showToast } from '../../shared/toast.js';
import { ready } from '../../shared/shell.js';
import { createCollectionsPage } from './collections.js';
import { placeIcons } from './icons.js';
import { importFiles, importFolder } from './imports.js';
import { createMediaLibrary } from './media.js';
import { createOverview } from './overview.js';
import { createThumbnailStore, createThumbnailWatcher } from './thumbnails.js';
import { openLocalCapture, openSettingsWindow, triggerNewCapture } from './windows.js';

const byId = (id) => document.getElementById(id);
const onClick = (id, action) => byId(id).addEventListener('click', action);

placeIcons();

const pictures = createThumbnailStore({ readThumbnail });
function thumbnails() {
  const store = pictures.holder();
  return { store, watcher: createThumbnailWatcher(store, byId('main-content')) };
}

const overview = createOverview({
  grid: byId('overview-grid'),
  stats: { local: byId('stat-local'), collections: byId('stat-collections'), pending: byId('stat-pending') },
  libraryError: byId('overview-library-error'),
  ...thumbnails(),
  openCapture: openLocalCapture,
});

const media = createMediaLibrary({
  elements: {
    grid: byId('media-grid'),
    libraryError: byId('media-library-error'),
    column: byId('main-content'),
    empty: byId('media-empty'),
    bar: byId('bulk-bar'),
    count: byId('bulk-count'),
    menu: byId('collection-dropdown'),
    menuWrap: document.querySelector('.bulk-dropdown-wrap'),
    annotateButton: byId('bulk-annotate'),
    search: byId('media-search'),
  },
  ...thumbnails(),
  openCapture: openLocalCapture,
  importFiles: (options) => importFiles({ ...options, progress: importProgress }),
});

const collections = createCollectionsPage({ grid: byId('collections-grid'), empty: byId('collections-empty') });

const loaders = {
  overview: overview.loadOverview,
  media: media.loadMediaPage,
  collections: collections.loadCollectionsPage,
};
// A page left stops reading the pictures it still waits for.
const leavers = { overview: overview.leave, media: media.leave };
let currentPage = 'overview';

const reloadCurrentPage = () => loaders[currentPage]();

function showPage(name) {
  if (name === currentPage || !Object.hasOwn(loaders, name)) return;
  leavers[currentPage]?.();
  currentPage = name;
  for (const item of document.querySelectorAll('.nav-item[data-page]')) {
    item.classList.toggle('active', item.dataset.page === name);
  }
  for (const page of document.querySelectorAll('.page')) page.classList.add('hidden');
  byId(`page-${name}`).classList.remove('hidden');
  loaders[name]();
}

const userBlock = byId('sidebar-user');

async function loadSidebarUser() {
  let signedIn;
  try {
    signedIn = await isAuthenticated();
  } catch {
    return;
  }
  if (signedIn !== true) {
    userBlock.classList.add('hidden');
    return;
  }
  try {
    const profile = await getUserProfile();
    if (!profile) {
      userBlock.classList.add('hidden');
      return;
    }
    const avatar = byId('sidebar-avatar');
    if (profile.image) avatar.src = profile.image;
    avatar.classList.toggle('hidden', !profile.image);
    byId('sidebar-name').textContent = profile.name || 'User';
    byId('sidebar-email').textContent = profile.email || '';
    userBlock.classList.remove('hidden');
  } catch {
    userBlock.classList.add('hidden');
  }
}

async function signOut() {
  try {
    await clearToken();
  } catch (error) {
    console.error('Sign out failed:', error);
    showToast('Failed to sign out', null, 'error');
    return;
  }
  userBlock.classList.add('hidden');
  showToast('Signed out successfully');
  reloadCurrentPage();
}

// Several imports may run at once; the notice shows the newest one's step until
// the last has ended.
const importProgress = (() => {
  const box = byId('import-progress');
  let running = 0;
  const say = (text) => (byId('import-progress-text').textContent = text);
  return {
    begin(text) {
      running += 1;
      say(text);
      box.classList.remove('hidden');
    },
    update: say,
    end() {
      running -= 1;
      if (running <= 0) box.classList.add('hidden');
    },
  };
})();

function startFolderImport() {
  return importFolder({ reload: () => currentPage !== 'collections' && reloadCurrentPage(), progress: importProgress });
}

for (const item of document.querySelectorAll('.nav-item[data-page]')) {
  item.addEventListener('click', () => showPage(item.dataset.page));
}
onClick('btn-dash-signout', signOut);
onClick('btn-dash-settings', openSettingsWindow);
onClick('btn-dash-import', startFolderImport);
onClick('btn-media-import', startFolderImport);
onClick('btn-new-capture', triggerNewCapture);
onClick('btn-upload-files', () =>
  importFiles({ title: 'Select images to import', failureLine: 'File upload failed:', reload: overview.loadOverview, progress: importProgress }),
);
media.wireBulkActions({
  uploadButton: byId('btn-media-upload'),
  pills: [...document.querySelectorAll('.filter-pill')],
  buttons: {
    delete: byId('bulk-delete'),
    upload: byId('bulk-upload'),
    addToCollection: byId('bulk-add-to-collection'),
    selectAll: byId('bulk-select-all'),
    clear: byId('bulk-clear'),
  },
});

overview.loadOverview();
loadSidebarUser();
ready();
