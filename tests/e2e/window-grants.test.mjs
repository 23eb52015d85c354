// Each window label shows its own page, and a page reaches only the windows its own
// code needs: script in one window, hostile or not, cannot put another page under a
// label whose commands that page lacks, nor close, hide or move other windows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sleep, startProgram, waitFor } from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;

const loaded = (program, label) =>
  waitFor(`the page of ${label}`, async () =>
    (await program.script(label, 'return document.readyState === "complete";')).value);

test('a window shows only its own page, and a page reaches only the windows it needs', async () => {
  const program = await startProgram({ binary: real, ownData: true });
  try {
    await loaded(program, 'toolbar');
    await program.record('toolbar');
    for (const event of ['shell://created', 'shell://error']) {
      await program.invoke('toolbar', 'plugin:event|listen', { event });
    }
    const open = (label, url) =>
      program.invoke('toolbar', 'plugin:webview|create_webview_window', {
        options: { label, url, width: 420, height: 320 },
      });
    const refused = [
      ['dashboard', 'toolbar.html', 'window dashboard may show only dashboard.html, not toolbar.html'],
      ['dashboard', 'toolbar', 'window dashboard may show only dashboard.html, not toolbar.html'],
      ['dashboard', '%74oolbar.html', 'window dashboard may show only dashboard.html, not toolbar.html'],
      ['editor-zz', 'overlay.html?mode=region', 'window editor-zz may show only index.html, not overlay.html'],
      ['receiver', 'index.html', 'window toolbar may not open a window labelled receiver'],
    ];
    for (const [label, url] of refused) assert.deepEqual(await open(label, url), { ok: null }, url);
    const notices = await program.received('toolbar', refused.length);
    assert.deepEqual(
      notices.map(({ event, payload }) => [event, payload.label, payload.error]),
      refused.map(([label, , error]) => ['shell://error', label, error]),
    );
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|get_all_windows'), { ok: ['toolbar'] });

    for (const [label, url] of [['dashboard', 'dashboard.html'], ['settings', 'settings.html'], ['editor-zz', 'index.html']]) {
      await open(label, url);
      await loaded(program, label);
    }
    // A page that sends its window elsewhere in the program stays where it is; the
    // same page with another query is its own.
    for (const [label, elsewhere] of [['dashboard', 'toolbar.html'], ['editor-zz', 'overlay.html?mode=region'], ['settings', 'index.html']]) {
      await program.script(label, 'location.href = arguments[0];', elsewhere);
    }
    await program.script('editor-zz', 'setTimeout(() => (location.href = "index.html?captureId=probe"), 0);');
    await sleep(800);
    const where = async (label) => (await program.script(label, 'return location.pathname + location.search;')).value;
    assert.deepEqual(
      [await where('dashboard'), await where('settings'), await where('editor-zz')],
      ['/dashboard.html', '/settings.html', '/index.html?captureId=probe'],
    );

    // caller, command, target, the answer
    const operations = [
      ['settings', 'close', 'toolbar', { error: 'window settings may not close window toolbar' }],
      ['settings', 'hide', 'toolbar', { error: 'window settings may not hide window toolbar' }],
      ['editor-zz', 'set_position', 'dashboard', { error: 'window editor-zz may not set_position window dashboard' }],
      ['editor-zz', 'close', 'dashboard', { error: 'window editor-zz may not close window dashboard' }],
      ['toolbar', 'close', 'dashboard', { error: 'window toolbar may not close window dashboard' }],
      ['toolbar', 'hide', 'editor-zz', { error: 'window toolbar may not hide window editor-zz' }],
      ['dashboard', 'hide', 'toolbar', { error: 'window dashboard may not hide window toolbar' }],
      ['dashboard', 'close', 'editor-zz', { error: 'window dashboard may not close window editor-zz' }],
      ['dashboard', 'close', 'nowhere', { error: 'window dashboard may not close window nowhere' }],
      ['dashboard', 'show', 'toolbar', { ok: null }],
      ['editor-zz', 'show', 'dashboard', { ok: null }],
      ['settings', 'set_focus', 'dashboard', { ok: null }],
      ['dashboard', 'set_focus', 'settings', { ok: null }],
    ];
    for (const [caller, command, target, answer] of operations) {
      const args = command === 'set_position' ? { label: target, x: 0, y: 0 } : { label: target };
      assert.deepEqual(await program.invoke(caller, `plugin:window|${command}`, args), answer, `${caller} ${command} ${target}`);
    }
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|get_all_windows'), {
      ok: ['toolbar', 'dashboard', 'settings', 'editor-zz'],
    });
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|is_visible', { label: 'toolbar' }), { ok: true });
  } finally {
    await program.stop();
  }
});
