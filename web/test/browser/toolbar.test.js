import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';
import { pngBytes } from '../support/png.js';

const PNG = pngBytes(3, 2);
const MONITOR = { name: 'M', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());

async function openToolbar({ at = { x: 500, y: 500 }, monitor = MONITOR, replies = {}, createErrors = {}, unreported = [] } = {}) {
  const opened = await pages.open('toolbar.html', {
    label: 'toolbar',
    monitor,
    windows: { toolbar: { ...at, width: 340, height: 52, visible: true } },
    replies: {
      capture_fullscreen: { ok: PNG },
      capture_active_window: { ok: PNG },
      create_capture_from_bytes: { ok: { id: 'c-1' } },
      ...replies,
    },
    createErrors,
    unreported,
  });
  // The first fit runs after one animation frame and a zero-delay timer.
  await opened.page.clock.runFor(20);
  return opened;
}

const toolbarWindow = (page) => page.evaluate(() => ({ ...window.__fakeShell.windows.get('toolbar') }));
const sizes = async (page) =>
  (await commandsOf(page, ['plugin:window|set_size'])).map(({ args }) => [args.width, args.height]);
const positions = async (page) =>
  (await commandsOf(page, ['plugin:window|set_position'])).map(({ args }) => [args.x, args.y]);
const send = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__fakeShell.send(e, p), [event, payload]);
const clearCalls = (page) => page.evaluate(() => (window.__fakeShell.calls.length = 0));
// Collapsing and expanding wait for the page's frames, which come as the clock moves.
async function clickAndPaint(page, selector) {
  await page.click(selector);
  await page.clock.runFor(100);
}

// Pointer press, moves and release at page coordinates (screen = page here).
async function drag(page, from, moves) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (const move of moves) await page.mouse.move(move.x, move.y);
  await page.mouse.up();
}

describe('the upload loop', () => {
  it('signs out on a token the service refuses and tells the user on the desktop, counting no row', async () => {
    pages.service.reset();
    pages.service.state.tokens = ['vtl_fresh'];
    const row = { id: 'c-1', filepath: '/data/c-1.png', filename: 'c-1.png', status: 'pending', attempts: 0, last_error: null, created_at: '2025-01-01 00:00:00' };
    const { page, close } = await openToolbar({
      replies: {
        get_token: { ok: 'vtl_revoked' },
        get_pending_uploads: { ok: [row] },
        read_file_bytes: { ok: PNG },
      },
    });
    await waitForCommand(page, 'plugin:notification|notify');
    const [notice] = await commandsOf(page, ['plugin:notification|notify']);
    assert.deepEqual(notice.args, {
      options: { title: 'Vantrel', body: 'Vantrel signed you out. Sign in again to sync your captures.' },
    });
    assert.deepEqual(
      (await commandsOf(page, ['clear_token', 'mark_upload_failed', 'mark_upload_done'])).map((c) => c.cmd),
      ['clear_token'],
    );
    await close();
  });
});

describe('toolbar bar', () => {
  it('fits the window to the bar at start without moving it', async () => {
    const { page, console, close } = await openToolbar();
    const box = await page.$eval('#toolbar', (bar) => bar.getBoundingClientRect().toJSON());
    assert.deepEqual([box.width, box.height], [282, 40], 'the bar as the shipped style lays it out');
    assert.deepEqual(await sizes(page), [[282, 40]]);
    assert.deepEqual(await positions(page), []);
    const titles = await page.$$eval('#toolbar-buttons > *', (all) => all.map((e) => e.id || e.className));
    assert.deepEqual(titles, [
      'tb-mode-single', 'tb-mode-multi', 'tb-sep', 'tb-region', 'tb-fullscreen', 'tb-window',
      'tb-delayed', 'tb-sep', 'tb-dashboard', 'tb-collapse', 'tb-done',
    ]);
    assert.deepEqual(console, []);
    await close();
  });

  it('never gives a narrow bar less than 200 x 40', async () => {
    const { page, close } = await openToolbar();
    await page.evaluate(() => {
      for (const button of document.querySelectorAll('#toolbar-buttons > :not(#tb-collapse)')) {
        button.style.display = 'none';
      }
    });
    await clearCalls(page);
    await clickAndPaint(page, '#tb-collapse');
    await clickAndPaint(page, '#collapsed-icon');
    await waitForCommand(page, 'plugin:window|set_size', 2);
    assert.deepEqual(await sizes(page), [[44, 44], [200, 40]]);
    await close();
  });

  it('collapses to the 44 x 44 icon and snaps it, then expands and snaps again', async () => {
    const { page, close } = await openToolbar({ at: { x: 1800, y: 1000 } });
    await clearCalls(page);
    await clickAndPaint(page, '#tb-collapse');
    await waitForCommand(page, 'plugin:window|set_position');
    assert.deepEqual(await sizes(page), [[44, 44]]);
    assert.deepEqual(await positions(page), [[1864, 1024]]);
    assert.ok(await page.$eval('#toolbar', (bar) => bar.classList.contains('mini')));
    await clickAndPaint(page, '#collapsed-icon');
    await waitForCommand(page, 'plugin:window|set_position', 2);
    const [, fitted] = await sizes(page);
    assert.ok(fitted[0] > 200 && fitted[1] === 40, String(fitted));
    // The wide bar is too far from any corner now, so it is only kept inside.
    assert.deepEqual((await positions(page))[1], [1920 - fitted[0] - 12, 1024]);
    await close();
  });

  it('moves the window from 4 px of pointer movement on the grip, not 3, and snaps on release', async () => {
    const { page, close } = await openToolbar({ at: { x: 60, y: 80 } });
    const grip = await page.$eval('#drag-handle', (g) => g.getBoundingClientRect().toJSON());
    const from = { x: grip.x + 5, y: grip.y + 14 };
    await clearCalls(page);
    await drag(page, from, [{ x: from.x + 3, y: from.y }]);
    assert.deepEqual(await positions(page), [], '3 px is a click');
    assert.deepEqual(await commandsOf(page, ['plugin:window|primary_monitor']).then((c) => c.length), 1);
    await clearCalls(page);
    await drag(page, from, [{ x: from.x + 4, y: from.y }, { x: from.x + 10, y: from.y + 2 }]);
    await waitForCommand(page, 'plugin:window|set_position', 3);
    // Two moves, then the snap: 70, 82 lies 85 px from the top-left corner.
    assert.deepEqual(await positions(page), [[64, 80], [70, 82], [12, 12]]);
    assert.equal(await page.evaluate(() => document.body.classList.contains('dragging')), false);
    await close();
  });

  it('starts no drag from a capture button, and from anywhere on the mini icon', async () => {
    const { page, close } = await openToolbar({ at: { x: 900, y: 500 } });
    const button = await page.$eval('#tb-window', (b) => b.getBoundingClientRect().toJSON());
    await clearCalls(page);
    await page.evaluate(() => (window.__fakeShell.replies.capture_active_window = { error: 'held' }));
    await drag(page, { x: button.x + 10, y: button.y + 10 }, [{ x: button.x + 30, y: button.y + 10 }]);
    assert.deepEqual(await positions(page), []);
    await clickAndPaint(page, '#tb-collapse');
    await waitForCommand(page, 'plugin:window|set_size');
    await clearCalls(page);
    await drag(page, { x: 20, y: 20 }, [{ x: 30, y: 20 }]);
    await waitForCommand(page, 'plugin:window|set_position');
    assert.deepEqual((await positions(page))[0], [910, 500]);
    await close();
  });

  it('swallows the click that ends a drag of the mini icon, and only for 50 ms', async () => {
    const { page, close } = await openToolbar({ at: { x: 900, y: 500 } });
    await clickAndPaint(page, '#tb-collapse');
    await waitForCommand(page, 'plugin:window|set_size', 2);
    await drag(page, { x: 20, y: 20 }, [{ x: 40, y: 20 }]);
    // The snap after the drop has read the window's size.
    await waitForCommand(page, 'plugin:window|outer_size', 2);
    assert.ok(await page.$eval('#toolbar', (bar) => bar.classList.contains('mini')), 'still mini after the drag');
    await page.clock.runFor(50);
    await clickAndPaint(page, '#collapsed-icon');
    await page.waitForFunction(() => !document.getElementById('toolbar').classList.contains('mini'));
    await close();
  });

  it('tells controls from places that may start a drag', async () => {
    const { page, close } = await openToolbar();
    const verdicts = await page.evaluate(async () => {
      const { isInteractiveTarget } = await import('/src/pages/toolbar/targets.js');
      const host = document.createElement('div');
      host.innerHTML = `<button id="t-button"><svg><path id="t-icon"></path></svg></button>
        <input id="t-input"><a id="t-link" href="#">x</a><select id="t-select"></select>
        <textarea id="t-area"></textarea><div data-no-drag><span id="t-marked">x</span></div>
        <div id="t-plain"><span id="t-inner">x</span></div>`;
      document.body.appendChild(host);
      const ids = ['t-button', 't-icon', 't-input', 't-link', 't-select', 't-area', 't-marked', 't-plain', 't-inner', 'collapsed-icon', 'drag-handle'];
      return Object.fromEntries(ids.map((id) => [id, isInteractiveTarget(document.getElementById(id))]));
    });
    assert.deepEqual(verdicts, {
      't-button': true, 't-icon': true, 't-input': true, 't-link': true, 't-select': true, 't-area': true,
      't-marked': true, 't-plain': false, 't-inner': false, 'collapsed-icon': false, 'drag-handle': false,
    });
    await close();
  });

  it('opens the delay menu below the button, grows the window for it and shrinks it back', async () => {
    const { page, close } = await openToolbar();
    const [barSize] = await sizes(page);
    await clearCalls(page);
    await page.click('#tb-delayed');
    await waitForCommand(page, 'plugin:window|set_size');
    const menu = await page.evaluate(() => {
      const element = document.querySelector('.delay-menu');
      const button = document.getElementById('tb-delayed').getBoundingClientRect();
      const box = element.getBoundingClientRect();
      return {
        options: [...element.children].map((o) => [o.className, o.textContent, o.dataset.delay]),
        leftOffset: box.left - button.left,
        topOffset: box.top - button.bottom,
        right: box.right,
        bottom: box.bottom,
      };
    });
    assert.deepEqual(menu.options, [
      ['delay-option', '3s', '3'],
      ['delay-option', '5s', '5'],
      ['delay-option', '10s', '10'],
    ]);
    assert.deepEqual([menu.leftOffset, menu.topOffset], [0, 4]);
    // The menu reaches 316.4 x 80.2 CSS px; the window takes whole pixels around it.
    assert.deepEqual([menu.right, menu.bottom].map((edge) => Math.round(edge * 10) / 10), [316.4, 80.2]);
    assert.deepEqual(await sizes(page), [[317, 81]]);
    await page.click('#tb-delayed');
    await waitForCommand(page, 'plugin:window|set_size', 2);
    assert.equal(await page.$$eval('.delay-menu', (all) => all.length), 0);
    assert.deepEqual((await sizes(page))[1], barSize);
    await close();
  });

  it('opens the delay menu above a bar that sits at the bottom of the monitor', async () => {
    const { page, close } = await openToolbar({ at: { x: 1626, y: 1028 } });
    const [barSize] = await sizes(page);
    await clearCalls(page);
    await page.click('#tb-delayed');
    await waitForCommand(page, 'plugin:window|set_size');
    const layout = await page.evaluate(() => ({
      menu: document.querySelector('.delay-menu').getBoundingClientRect().toJSON(),
      bar: document.getElementById('toolbar').getBoundingClientRect().toJSON(),
    }));
    const raisedBy = Math.ceil(layout.menu.height + 4);
    const gap = layout.bar.top - layout.menu.bottom;
    assert.ok(gap >= 4 && gap < 5, `4 px between menu and bar (whole pixels up): ${gap}`);
    assert.equal(layout.bar.top, raisedBy);
    assert.deepEqual(await positions(page), [[1626, 1028 - raisedBy]]);
    const [[, grownHeight]] = await sizes(page);
    assert.equal(grownHeight, barSize[1] + raisedBy);
    const shell = await toolbarWindow(page);
    assert.ok(shell.y + shell.height <= 1080, 'the grown window stays on the monitor');
    await page.click('.delay-option[data-delay="3"]');
    await waitForCommand(page, 'plugin:window|set_size', 2);
    assert.deepEqual((await positions(page))[1], [1626, 1028]);
    assert.deepEqual((await sizes(page))[1], barSize);
    assert.equal(await page.evaluate(() => document.body.style.paddingTop), '');
    await close();
  });

  it('runs the chosen delay: hidden at once, the screen read 5 s later, shown after the editor', async () => {
    const { page, close } = await openToolbar();
    await page.click('#tb-delayed');
    await page.click('.delay-option[data-delay="5"]');
    assert.equal(await page.$$eval('.delay-menu', (all) => all.length), 0);
    await waitForCommand(page, 'plugin:window|hide');
    const hiddenAt = await page.evaluate(() => Date.now());
    await page.clock.runFor(4999);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('capture_fullscreen')), 0);
    await page.clock.runFor(1);
    await waitForCommand(page, 'plugin:window|show');
    const flow = await commandsOf(page, ['plugin:window|hide', 'capture_fullscreen', 'plugin:webview|create_webview_window', 'plugin:window|show']);
    assert.deepEqual(flow.map((c) => [c.cmd, c.at - hiddenAt]), [
      ['plugin:window|hide', 0],
      ['capture_fullscreen', 5000],
      ['plugin:webview|create_webview_window', 5000],
      ['plugin:window|show', 5000],
    ]);
    await close();
  });
});

describe('capture orchestration in the toolbar page', () => {
  it('hands a full-screen capture to a recorded editor and announces it 300 ms after it exists', async () => {
    const { page, console, close } = await openToolbar();
    await clearCalls(page);
    assert.ok(await send(page, 'capture-trigger', 'fullscreen'));
    await waitForCommand(page, 'plugin:window|hide');
    await page.clock.runFor(200);
    await waitForCommand(page, 'plugin:window|show');
    const calls = await commandsOf(page);
    const names = calls.map((c) => c.cmd);
    assert.deepEqual(names.filter((n) => !n.startsWith('plugin:event')), [
      'plugin:window|hide',
      'capture_fullscreen',
      'set_pending_capture',
      'create_capture_from_bytes',
      'plugin:webview|create_webview_window',
      'plugin:window|show',
    ]);
    const byName = Object.fromEntries(calls.map((c) => [c.cmd, c]));
    assert.deepEqual(byName.set_pending_capture.args, { data: PNG });
    assert.deepEqual(byName.create_capture_from_bytes.args, { pngBytes: PNG, width: 3, height: 2, annotationsJson: null });
    assert.deepEqual(byName['plugin:webview|create_webview_window'].args.options, {
      url: 'index.html?captureId=c-1',
      title: 'Vantrel — Annotate',
      width: 900,
      height: 700,
      center: true,
      label: 'editor-1',
    });
    const createdAt = await page.evaluate(() => Date.now());
    await page.clock.runFor(299);
    assert.deepEqual(await commandsOf(page, ['plugin:event|emit']), []);
    await page.clock.runFor(1);
    await waitForCommand(page, 'plugin:event|emit');
    const [ready] = await commandsOf(page, ['plugin:event|emit']);
    assert.deepEqual([ready.args, ready.at - createdAt], [{ event: 'capture-ready', payload: { captureId: 'c-1' } }, 300]);
    assert.deepEqual(console, []);
    await close();
  });

  it('runs a region capture through the overlay and shows the toolbar when it is gone', async () => {
    const monitor = { ...MONITOR, size: { width: 2880, height: 1620 }, scaleFactor: 1.5 };
    const { page, close } = await openToolbar({ monitor });
    await clearCalls(page);
    await send(page, 'capture-trigger', 'region');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const [overlay] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.deepEqual(overlay.args.options, {
      url: 'overlay.html?mode=region', x: 0, y: 0, width: 1920, height: 1080, transparent: true,
      decorations: false, alwaysOnTop: true, skipTaskbar: true, resizable: false, focus: true, label: 'overlay',
    });
    assert.equal((await toolbarWindow(page)).visible, false);
    await send(page, 'capture-complete', { bytes: PNG });
    await page.evaluate(() => window.__fakeShell.closeWindow('overlay'));
    await waitForCommand(page, 'plugin:window|show');
    await waitForCommand(page, 'plugin:webview|create_webview_window', 2);
    assert.equal((await toolbarWindow(page)).visible, true);
    const [, editor] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.equal(editor.args.options.label, 'editor-1');
    await close();
  });

  it('brings the toolbar back without an editor or a record when the overlay is cancelled', async () => {
    const { page, close } = await openToolbar();
    await send(page, 'capture-trigger', 'freeform');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    await page.evaluate(() => window.__fakeShell.closeWindow('overlay'));
    await waitForCommand(page, 'plugin:window|show');
    assert.deepEqual(await commandsOf(page, ['set_pending_capture', 'create_capture_from_bytes']), []);
    await close();
  });

  it('collects captures in multi mode, shows Done with the count and refits the bar', async () => {
    const { page, close } = await openToolbar();
    const [single] = await sizes(page);
    await page.click('#tb-mode-multi');
    for (let i = 1; i <= 3; i += 1) {
      await send(page, 'capture-trigger', 'fullscreen');
      await waitForCommand(page, 'plugin:window|hide', i);
      await page.clock.runFor(200);
      await waitForCommand(page, 'plugin:window|show', i);
    }
    assert.equal(await page.$eval('#tb-done-count', (c) => c.textContent), '3');
    assert.equal(await page.$eval('#tb-done', (d) => d.hidden), false);
    const [, wider] = await sizes(page);
    assert.ok(wider[0] > single[0], `${wider} wider than ${single}`);
    assert.equal((await sizes(page)).length, 2, 'refit once when Done appeared');
    assert.deepEqual(await commandsOf(page, ['set_pending_capture', 'create_capture_from_bytes', 'plugin:webview|create_webview_window']), []);

    await page.click('#tb-mode-single');
    await waitForCommand(page, 'plugin:window|set_size', 3);
    assert.equal(await page.$eval('#tb-done', (d) => d.hidden), true);
    assert.deepEqual((await sizes(page))[2], single);
    await page.click('#tb-mode-multi');
    await waitForCommand(page, 'plugin:window|set_size', 4);
    await page.click('#tb-done');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const [multi] = await commandsOf(page, ['set_multi_pending']);
    assert.deepEqual(multi.args, { images: [PNG, PNG, PNG] });
    const [editor] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.deepEqual([editor.args.options.label, editor.args.options.title, editor.args.options.url], [
      'multi-editor-1', 'Vantrel — 3 Images', 'index.html?mode=multi',
    ]);
    const modes = await page.$$eval('.mode-btn', (all) => all.map((b) => [b.id, b.classList.contains('active')]));
    assert.deepEqual(modes, [['tb-mode-single', true], ['tb-mode-multi', false]]);
    await page.clock.runFor(300);
    await waitForCommand(page, 'plugin:event|emit');
    const [ready] = await commandsOf(page, ['plugin:event|emit']);
    assert.deepEqual(ready.args, { event: 'capture-ready', payload: { multi: true } });
    await close();
  });

  it('ignores a trigger that comes while a capture runs', async () => {
    const { page, console, close } = await openToolbar();
    await send(page, 'capture-trigger', 'delay_10');
    await waitForCommand(page, 'plugin:window|hide');
    await send(page, 'capture-trigger', 'fullscreen');
    await page.clock.runFor(10000);
    await waitForCommand(page, 'plugin:window|show');
    assert.equal(await page.evaluate(() => window.__fakeShell.count('capture_fullscreen')), 1);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('plugin:window|hide')), 1);
    assert.ok(console.some((line) => line.startsWith('Capture already in progress (delay_10), ignored: fullscreen')), console.join('\n'));
    await close();
  });

  it('takes no capture of twenty quick presses before the last capture was handed to its editor', async () => {
    const { page, close } = await openToolbar();
    await clearCalls(page);
    for (let press = 0; press < 20; press += 1) {
      await send(page, 'capture-trigger', 'fullscreen');
      await page.clock.runFor(100);
    }
    await page.clock.runFor(1000);
    const road = (await commandsOf(page, ['capture_fullscreen', 'plugin:webview|create_webview_window', 'plugin:event|emit']))
      .filter(({ cmd, args }) => cmd !== 'plugin:event|emit' || args.event === 'capture-ready')
      .map(({ cmd }) => cmd.replace(/^plugin:\w+\|/, ''));
    const captures = road.filter((step) => step === 'capture_fullscreen').length;
    assert.ok(captures >= 2 && captures <= 6, `${captures} captures of 20 presses in 2 s`);
    assert.deepEqual(road, Array.from({ length: captures }, () => ['capture_fullscreen', 'create_webview_window', 'emit']).flat());
    await close();
  });

  it('takes the next capture 5 s after an editor the shell never reported made', async () => {
    const { page, console, close } = await openToolbar({ unreported: ['editor-1'] });
    await send(page, 'capture-trigger', 'fullscreen');
    await page.clock.runFor(200);
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    await page.clock.runFor(4900);
    await send(page, 'capture-trigger', 'fullscreen');
    await page.clock.runFor(100);
    await send(page, 'capture-trigger', 'fullscreen');
    await page.clock.runFor(200);
    await waitForCommand(page, 'plugin:webview|create_webview_window', 2);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('capture_fullscreen')), 2);
    assert.ok(console.some((line) => line.startsWith('Capture already in progress (fullscreen), ignored: fullscreen')), console.join('\n'));
    await close();
  });

  it('writes a failed capture to the console, opens no editor and shows the toolbar', async () => {
    const { page, console, close } = await openToolbar({ replies: { capture_active_window: { error: 'No active window found' } } });
    await send(page, 'capture-trigger', 'window');
    await waitForCommand(page, 'plugin:window|hide');
    await page.clock.runFor(200);
    await waitForCommand(page, 'plugin:window|show');
    assert.deepEqual(console, ['Window capture failed: No active window found']);
    assert.deepEqual(await commandsOf(page, ['plugin:webview|create_webview_window']), []);
    await close();
  });

  it('still opens an editor, without an id, when recording the capture fails', async () => {
    const { page, console, close } = await openToolbar({ replies: { create_capture_from_bytes: { error: 'Failed to open database: disk full' } } });
    await send(page, 'capture-trigger', 'fullscreen');
    await waitForCommand(page, 'plugin:window|hide');
    await page.clock.runFor(200);
    await waitForCommand(page, 'plugin:window|show');
    assert.deepEqual(console, ['Failed to persist capture: Failed to open database: disk full']);
    const [editor] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.equal(editor.args.options.url, `index.html?recordError=${encodeURIComponent('Failed to open database: disk full')}`);
    await page.clock.runFor(300);
    await waitForCommand(page, 'plugin:event|emit');
    const [ready] = await commandsOf(page, ['plugin:event|emit']);
    assert.deepEqual(ready.args.payload, { captureId: null });
    await close();
  });

  it('reports an overlay the shell could not make and brings the toolbar back', async () => {
    const { page, console, close } = await openToolbar({ createErrors: { overlay: 'no compositor' } });
    await send(page, 'capture-trigger', 'region');
    await waitForCommand(page, 'plugin:window|show');
    assert.deepEqual(console, ['Overlay error: no compositor']);
    await close();
  });

  it('reports a failed hand-off of the overlay bytes', async () => {
    const { page, console, close } = await openToolbar({ replies: { set_pending_capture: { error: 'Failed to park capture: poisoned' } } });
    await send(page, 'capture-complete', { bytes: PNG });
    await waitForCommand(page, 'set_pending_capture');
    await page.waitForFunction(() => true);
    assert.deepEqual(console, ['Failed to hand on capture: Failed to park capture: poisoned']);
    assert.deepEqual(await commandsOf(page, ['plugin:webview|create_webview_window']), []);
    await close();
  });
});
