// The two drawing surfaces of the editor page, opened on the built page with the
// fake shell: the single-capture editor and the multi-image canvas. Each opener
// gives the canvas area its size, hands the backend its images and lets the page
// take them; time then runs on its own.
import { waitForCommand } from './pages.js';
import { pngBytes } from './png.js';

export const frame = (page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

const send = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.send(e, p), [event, payload]);

const giveArea = (page, [width, height]) =>
  page.evaluate(([w, h]) => Object.assign(document.getElementById('editor-root').style, { flex: 'none', width: `${w}px`, height: `${h}px` }), [width, height]);

export const EDITOR_RECORD = { id: 'c-1', filepath: '/data/captures/vantrel-c-1.png', width: 100, height: 50, uploaded_media_id: null, annotations_json: null };

// The page's first try for the parked image comes back empty; the second takes it.
// `path` is the page's address when it is not the record's; an `area` of null leaves
// the canvas area as the page lays it out; `bytes` is the parked image when it is not
// a plain one of the capture's size.
export async function openEditor(pages, { capture = [100, 50], area = [800, 500], record = EDITOR_RECORD, items = null, replies = {}, deviceScaleFactor = 1, path, bytes } = {}) {
  const stored = record && { ...record, width: capture[0], height: capture[1], annotations_json: items ? JSON.stringify(items) : record.annotations_json };
  const opened = await pages.open(path ?? (record ? `index.html?captureId=${encodeURIComponent(record.id)}` : 'index.html'), {
    label: 'editor-1',
    replies: { get_capture: { ok: stored }, update_capture: { ok: stored }, ...replies },
  }, { viewport: { width: 900, height: 700 }, deviceScaleFactor });
  const { page } = opened;
  await waitForCommand(page, 'get_pending_capture');
  if (area) await giveArea(page, area);
  await page.evaluate((parked) => (window.__fakeShell.replies.get_pending_capture = { ok: parked }), bytes ?? pngBytes(...capture));
  await page.clock.runFor(200);
  await page.waitForSelector('#editor-root canvas');
  await page.clock.resume();
  await frame(page);
  return opened;
}

// The hand-off is empty at first; "capture-ready" brings the image list in.
export async function openCanvas(pages, { images = [[400, 300], [200, 100]], area = [1000, 700], replies = {}, beforeImages = async () => {}, deviceScaleFactor = 1 } = {}) {
  const opened = await pages.open('index.html?mode=multi', {
    label: 'multi-editor-1',
    replies: { create_capture_from_bytes: { ok: { id: 'canvas-1', filepath: '/data/captures/canvas-1.png' } }, ...replies },
  }, { viewport: { width: 1100, height: 800 }, deviceScaleFactor });
  const { page } = opened;
  await beforeImages(page);
  await waitForCommand(page, 'get_multi_pending');
  await giveArea(page, area);
  await page.evaluate((list) => (window.__fakeShell.replies.get_multi_pending = { ok: list }), images.map(([w, h]) => pngBytes(w, h)));
  await page.clock.resume();
  await send(page, 'capture-ready', { multi: true });
  await page.waitForFunction((n) => window.Konva?.stages[0]?.getLayers()[1].getChildren().length === n, images.length);
  await frame(page);
  return opened;
}
