// Image files and folders added to the library where they lie: each becomes a
// record pointing at the user's file, and nothing is copied.
import { addCaptureRecord, getDeviceId, scanFolder } from '../../shared/ipc.js';
import { showToast } from '../../shared/toast.js';
import { openDialog } from '../../shared/shell.js';
import { importedFilesText, importedImagesText, importRecord } from './library.js';

const IMAGE_FILTERS = [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'bmp', 'webp'] }];

const asList = (chosen) => {
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
};

// Adds one record per source in order; `n` numbers the successes only.
export async function addRecords(kind, sources, failureLine) {
  const deviceId = await getDeviceId();
  let added = 0;
  for (const source of sources) {
    const record = importRecord({ kind, deviceId, now: Date.now(), n: added, ...source });
    try {
      await addCaptureRecord(record);
      added += 1;
    } catch (error) {
      console.error(failureLine, source.filepath, error);
    }
  }
  return added;
}

// `title` and `failureLine` are those of the button that started it; `reload`
// reloads that button's page after a success.
export async function importFiles({ title, failureLine, reload }) {
  let added;
  try {
    const paths = asList(await openDialog({ multiple: true, title, filters: IMAGE_FILTERS }));
    if (paths.length === 0) return;
    added = await addRecords('file', paths.map((filepath) => ({ filepath })), 'Failed to import file:');
  } catch (error) {
    console.error(failureLine, error);
    showToast('Failed to import files', null, 'error');
    return;
  }
  if (added === 0) return;
  showToast(importedFilesText(added));
  reload();
}

// `reload` reloads the page shown when it is one that lists captures.
export async function importFolder({ reload }) {
  try {
    const folder = await openDialog({ directory: true, title: 'Select folder to import' });
    if (folder === null || folder === undefined || folder === '') return;
    showToast('Scanning folder for images...');
    const images = await scanFolder(folder);
    if (images.length === 0) {
      showToast('No images found in the selected folder');
      return;
    }
    const added = await addRecords(
      'folder',
      images.map(({ filepath, width, height }) => ({ filepath, width, height })),
      'Failed to import image:',
    );
    showToast(importedImagesText(added));
  } catch (error) {
    console.error('Folder import failed:', error);
    showToast('Failed to import folder', null, 'error');
    return;
  }
  reload();
}
