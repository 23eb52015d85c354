// One sync pass of the real program uploading queued 2 MiB PNGs to the fake web
// service, against its floor: a node script uploading the same files to the same
// service one after another. Both are timed by the service, from the first upload's
// arrival to the last one's answer. Below them, where the time per file goes: the
// medians of the time between one upload's answer and the next one's arrival (the
// page's own work) and of an upload in flight (the browser engine's and the
// service's), and one file read on the page's carrier, as the pass reads it.
// The program and node take turns (bench/turns.mjs), a pass each a round.
// Run inside tools/with-display:  node bench/sync_bench.mjs <build folder> [--short] [--count N]
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';

import { chooseInDialog, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { settingsFor } from '../tests/fixtures/settings.mjs';
import { startWebService } from '../tests/fixtures/web-service/service.mjs';
import { pngChunk } from '../web/test/support/png.js';
import { median, takeTurns } from './turns.mjs';

const build = resolve(process.argv[2] ?? 'build');
const short = process.argv.includes('--short');
const countAt = process.argv.indexOf('--count');
const count = countAt > 0 ? Number(process.argv[countAt + 1]) : short ? 10 : 50;
const rounds = short ? 2 : 3;
const TARGET = short ? 1.5 : 1.2;

// A valid PNG of random pixels, stored without compression: 2 MiB of picture.
function noisePng(width = 1024, height = 512) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    rows[y * (width * 4 + 1)] = 0;
    randomBytes(width * 4).copy(rows, y * (width * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 0 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const uploadsOf = (service) => service.requests.filter((r) => r.route === 'POST /api/media/upload');
const span = (uploads) => uploads.at(-1).answeredAt - uploads[0].startedAt;
const timesOf = (uploads) => ({
  ms: span(uploads),
  betweenMs: median(uploads.slice(1).map((upload, index) => upload.startedAt - uploads[index].answeredAt)),
  inFlightMs: median(uploads.map((upload) => upload.answeredAt - upload.startedAt)),
});


async function command(program, cmd, args, label = 'toolbar') {
  const reply = await program.invoke(label, cmd, args);
  if (Object.hasOwn(reply, 'error')) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}

// The toolbar's loop runs its first pass as the page loads: fill the library and
// the queue, then load the page again. Each file is a record of the library, as
// a queued capture is, so the pass writes its media id as it would; the windows
// that may add records and queue them do it, on a quiet page.
async function programPass(service, files) {
  const program = await startProgram({ binary: join(build, 'src', 'vantrel-desktop'), ownData: true,
    settings: settingsFor(service.url) });
  try {
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    await command(program, 'store_token', { token: 'vtl_bench' });
    for (const [label, url] of [['dashboard', 'dashboard.html'], ['editor-bench', 'index.html']]) {
      await command(program, 'plugin:webview|create_webview_window',
        { options: { label, url, width: 300, height: 200 } });
    }
    const records = files.map((filepath, index) => ({ id: `bench-${index}`, filepath, thumbnail_path: null,
      width: 1024, height: 512, created_at: new Date().toISOString(), uploaded_media_id: null, annotations_json: null }));
    // Recorded from the folder the user picked in the dashboard.
    await chooseInDialog(program, 'dashboard', 'plugin:dialog|open',
      { directory: true, title: 'Select folder to import' }, folder);
    const refused = (await command(program, 'add_capture_records', { records }, 'dashboard')).filter((o) => o !== null);
    if (refused.length) throw new Error(`add_capture_records: ${refused[0]}`);
    for (const { id, filepath } of records) {
      await command(program, 'queue_upload', { id, filepath, filename: basename(filepath) }, 'editor-bench');
    }
    for (const label of ['dashboard', 'editor-bench']) await program.closeWindow(label);
    service.reset();
    await program.script('toolbar', 'setTimeout(() => location.reload(), 0); return true;');
    // Watched at the service alone: asking the program would take the page's time.
    await waitFor('the pass', () => {
      const uploads = uploadsOf(service);
      return uploads.length === files.length && uploads.at(-1).answeredAt !== null;
    }, 600000);
    await waitFor('the queue emptied', async () => (await command(program, 'get_pending_uploads', {})).length === 0);
    await waitFor('every media id recorded', async () =>
      (await command(program, 'get_captures_with_sync', { limit: files.length }))
        .every((capture) => capture.uploaded_media_id !== null));
    const uploads = uploadsOf(service);
    const readMs = await waitFor('the page', async () => (await program.script('toolbar', `
      const text = JSON.stringify({ cmd: 'read_file_bytes', args: { filepath: arguments[0] } });
      const start = performance.now();
      const bytes = await new Promise((resolve, reject) =>
        window.__vantrelCarrier.send(text, [], (failure, header, buffers) =>
          failure === null ? resolve(buffers[0]) : reject(String(failure))));
      return bytes.length > 0 ? performance.now() - start : null;`, files[0])).value);
    return { ...timesOf(uploads), readMs };
  } finally {
    await command(program, 'clear_token', {}).catch(() => {});
    await program.stop();
  }
}

// The floor: read each file, upload it, wait for the answer, then the next.
async function floorPass(service, files) {
  service.reset();
  for (const filepath of files) {
    const form = new FormData();
    form.append('file', new Blob([readFileSync(filepath)], { type: 'image/png' }), basename(filepath));
    const reply = await fetch(`${service.url}/api/media/upload`, {
      method: 'POST',
      headers: { Authorization: 'Bearer vtl_bench' },
      body: form,
    });
    await reply.text();
  }
  return timesOf(uploadsOf(service));
}

const folder = mkdtempSync(join(tmpdir(), 'vantrel-sync-bench-'));
const service = await startWebService();
try {
  const files = Array.from({ length: count }, (_, index) => {
    const path = join(folder, `capture-${index}.png`);
    writeFileSync(path, noisePng());
    return path;
  });
  const mib = readFileSync(files[0]).length / 2 ** 20;
  const passes = { program: [], floor: [] };
  const turns = await takeTurns(rounds, {
    program: async () => {
      const pass = await programPass(service, files);
      passes.program.push(pass);
      return pass.ms;
    },
    floor: async () => {
      const pass = await floorPass(service, files);
      passes.floor.push(pass);
      return pass.ms;
    },
  });
  const of = (side, key) => median(passes[side].map((pass) => pass[key]));
  console.log(`sync pass, ${count} queued ${mib.toFixed(2)} MiB PNGs, medians of ${turns.describe()}:`);
  const row = (label, program, node, tail = '') =>
    console.log(`${label.padEnd(44)} ${program.toFixed(1).padStart(8)} ms   node uploads one by one ` +
      `${node.toFixed(1).padStart(8)} ms${tail}`);
  row('  the whole pass', turns.median('program'), turns.median('floor'),
    `   median ratio ${turns.ratio('program', 'floor').toFixed(2)} (target <= ${TARGET})`);
  row('  between two uploads (median)', of('program', 'betweenMs'), of('floor', 'betweenMs'));
  row('  an upload in flight (median)', of('program', 'inFlightMs'), of('floor', 'inFlightMs'));
  console.log(`${'  read_file_bytes of one file on the carrier'.padEnd(44)} ${of('program', 'readMs').toFixed(1).padStart(8)} ms`);
} finally {
  await service.close();
  rmSync(folder, { recursive: true, force: true });
}
