// Two windows' sync passes in Chromium, one origin as our pages share one: the
// toolbar's loop and an editor's triggered pass over the same queue.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { startPages } from '../support/pages.js';
import { pngBytes } from '../support/png.js';
import { createBackend } from '../support/web-service.js';

let pages;
const folder = mkdtempSync(join(tmpdir(), 'vantrel-sync-pages-'));
before(async () => {
  pages = await startPages();
});
after(async () => {
  await pages.stop();
  rmSync(folder, { recursive: true, force: true });
});

// A window whose program commands go to the shared backend, with the sync module loaded.
async function openWindow(label, backend, alongside) {
  const opened = await pages.open('blank.html', { label }, { alongside });
  await opened.page.exposeFunction('__backend', (cmd, args) => backend.handle(cmd, args));
  await opened.page.evaluate(async () => {
    const bridge = window.webkit.messageHandlers.vantrel;
    const toShell = bridge.postMessage.bind(bridge);
    bridge.postMessage = (text) => {
      const { cmd, args } = JSON.parse(text);
      if (cmd.startsWith('plugin:') || cmd.startsWith('__')) return toShell(text);
      return window.__backend(cmd, args).then((reply) => JSON.stringify(reply));
    };
    window.__sync = await import('/src/shared/sync.js');
    window.__api = await import('/src/shared/api.js');
  });
  return opened;
}

describe('sync passes of two windows', () => {
  it('never upload one queued row twice at the same time', async () => {
    const backend = createBackend({ url: pages.service.url });
    for (const id of ['c-1', 'c-2', 'c-3']) {
      const filepath = join(folder, `${id}.png`);
      writeFileSync(filepath, Buffer.from(pngBytes(2, 2)));
      backend.queueRow({ id, filepath, filename: `${id}.png` });
      backend.captures.set(id, { id, filepath, annotations_json: null, uploaded_media_id: null });
    }
    // Slow uploads, so that both passes would have read the queue before either is done.
    pages.service.script('POST /api/media/upload', { delay: 150, body: { id: 'media' } });
    const toolbar = await openWindow('toolbar', backend);
    const editor = await openWindow('editor-1', backend, toolbar);
    await Promise.all([
      toolbar.page.evaluate(() => window.__sync.syncPendingUploads()),
      editor.page.evaluate(() => window.__sync.syncPendingUploads()),
    ]);
    const uploaded = pages.service.requests
      .filter((r) => r.route === 'POST /api/media/upload')
      .map((r) => r.parts[0].filename);
    assert.deepEqual(uploaded, ['c-1.png', 'c-2.png', 'c-3.png']);
    assert.deepEqual(backend.queue, []);
    const order = backend.calls.map((c) => c.cmd).filter((cmd) => /pending|done/.test(cmd));
    assert.deepEqual(order, ['get_pending_uploads', 'mark_upload_done', 'mark_upload_done', 'mark_upload_done',
      'get_pending_uploads'], 'the second pass reads the queue after the first is through');
    assert.deepEqual([...toolbar.console, ...editor.console], []);
    pages.service.script('POST /api/media/upload', null);
    await editor.close();
    await toolbar.close();
  });

  it("end at the time limit against a service that never answers, and the lock goes to the other window's pass", async () => {
    pages.service.reset();
    const backend = createBackend({ url: pages.service.url });
    const filepath = join(folder, 'late.png');
    const png = Buffer.from(pngBytes(2, 2));
    writeFileSync(filepath, png);
    backend.queueRow({ id: 'late', filepath, filename: 'late.png' });
    backend.captures.set('late', { id: 'late', filepath, annotations_json: null, uploaded_media_id: null });
    let release;
    pages.service.scriptOnce('POST /api/media/upload', { held: new Promise((done) => (release = done)) });
    const toolbar = await openWindow('toolbar', backend);
    const editor = await openWindow('editor-1', backend, toolbar);
    try {
      const stuck = toolbar.page.evaluate(() => window.__sync.syncPendingUploads());
      await pages.service.waitForRequest((r) => r.route === 'POST /api/media/upload');
      const waiting = editor.page.evaluate(() => window.__sync.syncPendingUploads());
      const limit = await toolbar.page.evaluate((size) => window.__api.uploadTimeLimitMs(size), png.length);
      await toolbar.page.clock.runFor(limit);
      const ended = await Promise.race([
        Promise.all([stuck, waiting]).then(() => true),
        delay(20000, false, { ref: false }),
      ]);
      assert.ok(ended, 'both passes ended');
      const uploads = pages.service.requests.filter((r) => r.route === 'POST /api/media/upload');
      assert.equal(uploads.length, 2, "the editor's pass ran once the toolbar's had ended");
      assert.deepEqual(backend.queue, [], 'the second try went through');
      const failed = backend.calls.find((c) => c.cmd === 'mark_upload_failed');
      assert.deepEqual(failed?.args, { id: 'late', error: 'The web service did not answer within 30 seconds' });
      assert.equal(await toolbar.page.evaluate(() => window.__sync.syncPendingUploads()), undefined);
      assert.equal(backend.count('get_token'), 3, "the toolbar's running flag was cleared");
    } finally {
      release();
      await editor.close();
      await toolbar.close();
    }
  });
});
