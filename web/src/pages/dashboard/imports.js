// Image files and folders added to the library where they lie: each becomes a
// record pointing at the user's file, and nothing is copied.
import { addCaptureRecords, getDeviceId, scanFolder } from '../../shared/ipc.js';
import { showToast } from '../../shared/toast.js';
import { openDialog } from '../../shared/shell.js';
import { counted, importedFilesText, importedImagesText, importRecord, notImportedText } from './library.js';

const IMAGE_FILTERS = [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'bmp', 'webp'] }];

const asList = (chosen) => {
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
};

// Adds one record per source, in order and in one step: a folder of thousands is
// one command and one transaction, where a command per record took minutes. `n`
// numbers the records by their place in the import. Gives the number added and
// the first refusal's text (null when there was none).
export async function addRecords(kind, sources, failureLine) {
  const deviceId = await getDeviceId();
  const records = sources.map((source, n) => importRecord({ kind, deviceId, now: Date.now(), n, ...source }));
  const outcomes = records.length > 0 ? await addCaptureRecords(records) : [];
  let added = 0;
  let refused = 0;
  let firstRefusal = null;
  for (const [index, outcome] of outcomes.entries()) {
    if (outcome === null) {
      added += 1;
      continue;
    }
    refused += 1;
    firstRefusal ??= outcome;
    console.error(failureLine, sources[index].filepath, outcome);
  }
  return { added, refused, firstRefusal };
}

// Shows a notice for as long as an import runs, which a folder of thousands of
// images keeps running for a while; `progress` is the page's import notice.
async function withProgress(progress, text, work) {
  progress?.begin(text);
  try {
    return await work();
  } finally {
    progress?.end();
  }
}

// The import's closing toast: what was added, and what was not with the first
// reason; an error toast when something was refused.
function showResult(result, importedText) {
  const { added, refused, firstRefusal } = result;
  if (refused === 0) {
    showToast(importedText(added));
    return;
  }
  showToast(`${importedText(added)}. ${notImportedText(refused, firstRefusal)}`, null, 'error');
}

// `title` and `failureLine` are those of the button that started it; `reload`
// reloads that button's page after a success; `progress` is the import notice.
export async function importFiles({ title, failureLine, reload, progress }) {
  let result;
  try {
    const paths = asList(await openDialog({ multiple: true, title, filters: IMAGE_FILTERS }));
    if (paths.length === 0) return;
    result = await withProgress(progress, 'Importing files...', () =>
      addRecords('file', paths.map((filepath) => ({ filepath })), 'Failed to import file:'),
    );
  } catch (error) {
    console.error(failureLine, error);
    showToast('Failed to import files', null, 'error');
    return;
  }
  if (result.added === 0 && result.refused === 0) return;
  showResult(result, importedFilesText);
  if (result.added > 0) reload();
}

// `reload` reloads the page shown when it is one that lists captures; `progress`
// is the import notice.
export async function importFolder({ reload, progress }) {
  try {
    const folder = await openDialog({ directory: true, title: 'Select folder to import' });
    if (folder === null || folder === undefined || folder === '') return;
    showToast('Scanning folder for images...');
    const result = await withProgress(progress, 'Scanning folder for images...', async () => {
      const images = await scanFolder(folder);
      if (images.length === 0) return null;
      progress?.update(`Adding ${counted(images.length, 'image')} to the library...`);
      return addRecords(
        'folder',
        images.map(({ filepath, width, height }) => ({ filepath, width, height })),
        'Failed to import image:',
      );
    });
    if (result === null) {
      showToast('No images found in the selected folder');
      return;
    }
    showResult(result, importedImagesText);
  } catch (error) {
    console.error('Folder import failed:', error);
    showToast('Failed to import folder', null, 'error');
    return;
  }
  reload();
}
