// The dashboard in the real program: opened from the toolbar it shows the library's
// captures with their pictures, imports a folder through the real folder dialog,
// opens a capture in an editor, and deletes records: a capture with its file, an
// import without touching the user's file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { thumbnailBox } from '../../web/src/pages/dashboard/thumbnails.js';
import { settingsFor } from '../fixtures/settings.mjs';
import { startWebService } from '../fixtures/web-service/service.mjs';
import { libraryRows, sleep, startProgram, waitFor, xWindow } from './harness.mjs';

const xdotool = (...args) => execFileSync('xdotool', args).toString();
const work = mkdtempSync(join(tmpdir(), 'vantrel-dashboard-'));
const tree = join(work, 'holiday');
let service;

// One-colour pictures, so each card's picture can be told by its colour.
function picture(file, size, colour) {
  execFileSync('convert', ['-size', size, `xc:${colour}`, file]);
  return file;
}

before(async () => {
  service = await startWebService({ cors: true });
  mkdirSync(join(tree, 'later'), { recursive: true });
  picture(join(tree, 'beach.png'), '64x40', '#20a040');
  picture(join(tree, 'later', 'dunes.jpg'), '960x600', '#f0c000');
  writeFileSync(join(tree, 'notes.txt'), 'not a picture');
});
after(async () => {
  await service.close();
  rmSync(work, { recursive: true, force: true });
});

const captureRows = (program) => libraryRows(program, 'SELECT id, filepath, width, height FROM captures');

async function inPage(program, label, body, ...args) {
  const outcome = await program.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// The dashboard's cards: title, the picture's size once shown, its middle pixel, and
// the width of its thumbnail area.
const cardsScript = (grid) => `
  return [...document.querySelectorAll('#${grid} .media-card')].map((card) => {
    const image = card.querySelector('img');
    const shown = !image.classList.contains('hidden') && image.complete && image.naturalWidth > 0;
    let pixel = null;
    if (shown) {
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      pixel = [...context.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data.slice(0, 3)];
    }
    const size = shown ? [image.naturalWidth, image.naturalHeight] : null;
    const area = { width: card.querySelector('.media-card-thumb').getBoundingClientRect().width, scale: devicePixelRatio };
    return { id: card.dataset.id ?? null, title: card.querySelector('.media-card-title').textContent, pixel, size, area };
  });`;

// The size of a width x height picture that covers the box the card asks for.
function coverOfCard(card, width, height) {
  const box = thumbnailBox(card.area.width, card.area.scale);
  const factor = Math.max(box.width / width, box.height / height);
  return [Math.round(width * factor), Math.round(height * factor)];
}

const close = (a, b) => a.every((value, i) => Math.abs(value - b[i]) <= 8);
const RED = [208, 48, 32];
const BLUE = [32, 64, 192];
const GREEN = [32, 160, 64];
const YELLOW = [240, 192, 0];

async function cardsWithPictures(program, grid, count) {
  return waitFor(`${count} cards with their pictures in ${grid}`, async () => {
    const cards = await inPage(program, 'dashboard', cardsScript(grid));
    return cards.length === count && cards.every((card) => card.pixel) ? cards : null;
  }, 20000);
}

const toastShown = (program, text) =>
  waitFor(`the toast "${text}"`, async () =>
    inPage(program, 'dashboard', 'return [...document.querySelectorAll(".vantrel-toast")].some((t) => t.textContent === arguments[0]);', text));

test('the dashboard shows the library, imports a folder, opens an editor and deletes records', async () => {
  const program = await startProgram({
    binary: process.env.VANTREL_REAL_PROGRAM,
    ownData: true,
    settings: settingsFor(service.url),
  });
  try {
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    // Two captures, recorded the way the toolbar records them: one larger than the
    // largest card, one smaller.
    const made = [];
    for (const [name, colour, width, height] of [['red', '#d03020', 1280, 800], ['blue', '#2040c0', 160, 100]]) {
      const bytes = readFileSync(picture(join(work, `${name}.png`), `${width}x${height}`, colour));
      const reply = await program.invoke('toolbar', 'create_capture_from_bytes',
        { pngBytes: [...bytes], width, height, annotationsJson: null });
      made.push(reply.ok);
    }
    const [red, blue] = made;
    assert.ok(red.filepath.startsWith(join(program.dataFolder, 'captures')), red.filepath);

    await inPage(program, 'toolbar', 'document.getElementById("tb-dashboard").click();');
    const shown = await cardsWithPictures(program, 'overview-grid', 2);
    const byTitle = Object.fromEntries(shown.map((card) => [card.title, card]));
    assert.ok(close(byTitle[`vantrel-${red.id}.png`].pixel, RED), JSON.stringify(shown));
    assert.ok(close(byTitle[`vantrel-${blue.id}.png`].pixel, BLUE), JSON.stringify(shown));
    // Shown at the size that covers its card's box, in its own shape; a smaller
    // picture as it is.
    const redCard = byTitle[`vantrel-${red.id}.png`];
    assert.deepEqual(redCard.size, coverOfCard(redCard, 1280, 800));
    assert.ok(redCard.size[0] >= redCard.area.width, JSON.stringify(redCard));
    assert.deepEqual(byTitle[`vantrel-${blue.id}.png`].size, [160, 100]);
    assert.equal(await inPage(program, 'dashboard', 'return document.getElementById("stat-local").textContent;'), '2');

    // Import the folder through the folder dialog: its two pictures, not the text file.
    await inPage(program, 'dashboard', 'document.getElementById("btn-dash-import").click();');
    const dialog = await waitFor('the folder dialog', () => {
      try {
        return xWindow('Select folder to import');
      } catch {
        return null;
      }
    });
    await sleep(500);
    xdotool('windowactivate', '--sync', dialog);
    // Leave the recent files (where nothing can be chosen), then type the folder.
    xdotool('key', 'alt+Home');
    await sleep(300);
    xdotool('key', 'ctrl+l');
    xdotool('type', '--delay', '10', tree);
    await sleep(300);
    // The path completion proposes a "/": drop it, so Return chooses the folder.
    xdotool('key', 'Delete');
    xdotool('key', 'Return');
    await toastShown(program, 'Imported 2 images');
    const imported = captureRows(program).filter((row) => row.id.startsWith('import-'));
    assert.deepEqual(imported.map((row) => [row.filepath, row.width, row.height]).sort(), [
      [join(tree, 'beach.png'), 64, 40],
      [join(tree, 'later', 'dunes.jpg'), 960, 600],
    ]);
    const withImports = await cardsWithPictures(program, 'overview-grid', 4);
    const importedCards = Object.fromEntries(withImports.map((card) => [card.title, card]));
    assert.ok(close(importedCards['beach.png'].pixel, GREEN), JSON.stringify(withImports));
    assert.ok(close(importedCards['dunes.jpg'].pixel, YELLOW), JSON.stringify(withImports));
    assert.deepEqual(importedCards['dunes.jpg'].size, coverOfCard(importedCards['dunes.jpg'], 960, 600));

    // Edit opens an editor on the capture's own picture.
    await inPage(program, 'dashboard', `
      const card = [...document.querySelectorAll('#overview-grid .media-card')]
        .find((c) => c.querySelector('.media-card-title').textContent === arguments[0]);
      card.querySelector('.card-action-btn:not(.danger)').click();`, `vantrel-${red.id}.png`);
    const editor = await waitFor('the editor window', async () =>
      (await program.invoke('dashboard', 'plugin:window|get_all_windows')).ok.find((label) => label.startsWith('editor-')));
    const edited = await waitFor('the editor showing the capture', async () => inPage(program, editor, `
      if (typeof window.__vantrelExportRaw !== 'function') return null;
      const url = window.__vantrelExportRaw();
      if (!url) return null;
      const image = new Image();
      image.src = url;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      canvas.getContext('2d').drawImage(image, 0, 0);
      const pixel = [...canvas.getContext('2d').getImageData(160, 100, 1, 1).data.slice(0, 3)];
      return { size: [image.naturalWidth, image.naturalHeight], pixel, title: document.title, search: location.search };`), 20000);
    assert.deepEqual(edited.size, [1280, 800]);
    assert.ok(close(edited.pixel, RED), JSON.stringify(edited));
    assert.equal(edited.search, `?captureId=${red.id}`);
    await program.closeWindow(editor);

    // Delete on the Overview takes the capture's record and its file.
    await inPage(program, 'dashboard', `
      const card = [...document.querySelectorAll('#overview-grid .media-card')]
        .find((c) => c.querySelector('.media-card-title').textContent === arguments[0]);
      card.querySelector('.card-action-btn.danger').click();`, `vantrel-${red.id}.png`);
    await toastShown(program, 'Capture deleted');
    await waitFor('the capture file gone', () => !existsSync(red.filepath));
    assert.ok(!captureRows(program).some((row) => row.id === red.id));

    // In the Media Library, deleting an import takes its record only.
    await inPage(program, 'dashboard', 'document.querySelector(\'.nav-item[data-page="media"]\').click();');
    const media = await cardsWithPictures(program, 'media-grid', 3);
    const beach = media.find((card) => card.title === 'beach.png');
    await inPage(program, 'dashboard', `
      document.querySelector('[data-id="' + arguments[0] + '"] [data-action="delete"]').click();`, beach.id);
    await waitFor('the import\'s record gone', () => !captureRows(program).some((row) => `local-${row.id}` === beach.id));
    assert.ok(existsSync(join(tree, 'beach.png')), 'the user\'s file stays');
    assert.ok(existsSync(blue.filepath));
    assert.deepEqual((await inPage(program, 'dashboard', cardsScript('media-grid'))).map((card) => card.title).sort(),
      ['dunes.jpg', `vantrel-${blue.id}.png`]);
  } finally {
    await program.stop();
  }
});

test('a library file that is no database shows as unreadable, with its reason, and is left as it was', async () => {
  const garbage = Buffer.from('these bytes were a library once; the disk lost the rest\n'.repeat(200));
  const program = await startProgram({
    binary: process.env.VANTREL_REAL_PROGRAM,
    ownData: true,
    settings: settingsFor(service.url),
    beforeStart: ({ dataHome }) => {
      mkdirSync(join(dataHome, 'vantreldesktop'), { recursive: true });
      writeFileSync(join(dataHome, 'vantreldesktop', 'captures.db'), garbage);
    },
  });
  try {
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    await inPage(program, 'toolbar', 'document.getElementById("tb-dashboard").click();');
    const notice = await waitFor('the Overview', async () => {
      const shown = await program.script('dashboard', `
        const box = document.getElementById('overview-library-error');
        return box && !box.classList.contains('hidden') ? [...box.children].map((line) => line.textContent) : null;`);
      return shown.value;
    });
    assert.deepEqual(notice, ['The library could not be read', 'Failed to create table: file is not a database']);
    assert.equal(await inPage(program, 'dashboard', 'return document.getElementById("stat-local").textContent;'), '--');
    assert.deepEqual(readFileSync(join(program.dataFolder, 'captures.db')), garbage);
  } finally {
    await program.stop();
  }
});
