import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { settingsFor } from '../fixtures/settings.mjs';
import { sleep, startProgram, waitFor, xprop, xWindow, xwininfo } from './harness.mjs';

const mapState = (id) => /Map State: (\w+)/.exec(xwininfo(id))[1];

test('the toolbar window as the window system sees it, shown without readable settings', async () => {
  for (const settings of [undefined, '{ not json', { show_toolbar_on_start: 'yes' }]) {
    const program = await startProgram({ settings });
    try {
      await program.use('toolbar');
      const id = await waitFor('the toolbar X window', () => {
        try {
          const found = xWindow('Vantrel');
          return mapState(found) === 'IsViewable' ? found : null;
        } catch {
          return null;
        }
      });
      const info = xwininfo(id);
      assert.match(info, /Width: 340\n/);
      assert.match(info, /Height: 52\n/);
      assert.match(info, /Depth: 32\n/, 'an RGBA visual for the transparent window');
      const properties = xprop(id);
      assert.match(properties, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/);
      assert.match(properties, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_SKIP_TASKBAR/);
      // Motif hints: flags 0x2 (decorations given), decorations 0.
      assert.match(properties, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
      assert.match(properties, /WM_NAME\(STRING\) = "Vantrel"/);
      assert.match(properties, /program specified minimum size: 340 by 52/);
      assert.match(properties, /program specified maximum size: 340 by 52/, 'not resizable');
      const { value: title } = await program.script('toolbar', 'return document.title;');
      assert.equal(title, 'Vantrel Toolbar');
    } finally {
      await program.stop();
    }
  }
});

test('the toolbar is created hidden when show_toolbar_on_start is false', async () => {
  const program = await startProgram({
    settings: { ...settingsFor('https://vantrel.example'), show_toolbar_on_start: false },
  });
  try {
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|get_all_windows'), {
      ok: ['toolbar'],
    });
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|is_visible', {
      label: 'toolbar',
    }), { ok: false });
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|show', { label: 'toolbar' }), {
      ok: null,
    });
    assert.equal(mapState(xWindow('Vantrel')), 'IsViewable');
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|is_visible', {
      label: 'toolbar',
    }), { ok: true });
  } finally {
    await program.stop();
  }
});

test('page commands reach the dispatcher; shell commands pass the permission check', async () => {
  const program = await startProgram();
  try {
    const cases = [
      ['set_pending_capture', { data: [1, 2, 255] }, { ok: null }],
      // The toolbar's page parks captures; only editors take them.
      ['get_pending_capture', {}, { error: 'Command get_pending_capture not allowed by ACL' }],
      ['save_capture_to_file', { pngBytes: [1], path: '/tmp/x.png' }, { error: 'Command save_capture_to_file not allowed by ACL' }],
      ['set_pending_capture', { data: [256] }, 'invalid args `data`'],
      ['Get_pending_capture', {}, { error: 'command Get_pending_capture not found' }],
      ['__no_such', {}, { error: 'command __no_such not found' }],
      [
        'plugin:window|set_resizable',
        { label: 'toolbar', value: true },
        { error: 'Command plugin:window|set_resizable not allowed by ACL' },
      ],
      ['plugin:autostart|enable', {}, { error: 'Command plugin:autostart|enable not allowed by ACL' }],
      ['plugin:window|show', { label: 'dashboard' }, { error: 'window dashboard not found' }],
      ['plugin:window|show', { label: 'nowhere' }, { error: 'window toolbar may not show window nowhere' }],
      ['plugin:window|center', { label: 'toolbar' }, { ok: null }],
      ['plugin:window|scale_factor', { label: 'toolbar' }, { ok: 1 }],
      ['plugin:app|version', {}, { ok: '0.2.2' }],
      ['plugin:notification|is_permission_granted', {}, { ok: true }],
      ['plugin:notification|notify', { options: {} }, 'a notification needs a title'],
      ['plugin:path|join', {}, { error: 'command plugin:path|join not found' }],
      // Sizes and positions beyond what X holds are refused, not cut down by GTK.
      [
        'plugin:window|set_size',
        { label: 'toolbar', width: 1e300, height: 52 },
        {
          error:
            'invalid args `width` for command `plugin:window|set_size`: 1e+300 is not a window ' +
            'size from 1 to 32767',
        },
      ],
      [
        'plugin:window|set_position',
        { label: 'toolbar', x: 0, y: -1e10 },
        {
          error:
            'invalid args `y` for command `plugin:window|set_position`: -10000000000 is not a ' +
            'window position from -32768 to 32767',
        },
      ],
      [
        'plugin:webview|create_webview_window',
        { options: { label: 'huge', height: 70000 } },
        {
          error:
            'invalid args `height` for command `plugin:webview|create_webview_window`: 70000 is ' +
            'not a window size from 1 to 32767',
        },
      ],
      [
        'plugin:shell|open',
        { path: 'file:///etc/passwd' },
        {
          error:
            'Scoped command argument at position 0 was found, but failed regex validation ' +
            '^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+',
        },
      ],
    ];
    for (const [cmd, args, expected] of cases) {
      const reply = await program.invoke('toolbar', cmd, args);
      if (typeof expected === 'string') assert.match(reply.error, new RegExp(expected), cmd);
      else assert.deepEqual(reply, expected, cmd);
    }
    assert.match(xwininfo(xWindow('Vantrel')), /Width: 340\n/, 'the refused sizes changed nothing');
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|get_all_windows'), {
      ok: ['toolbar'],
    });
    // The toolbar is not resizable by the user, yet its page sizes it.
    await program.invoke('toolbar', 'plugin:window|set_size', {
      label: 'toolbar',
      width: 120,
      height: 52,
    });
    assert.match(xwininfo(xWindow('Vantrel')), /Width: 120\n/);
    await program.invoke('toolbar', 'plugin:window|set_always_on_top', {
      label: 'toolbar',
      value: false,
    });
    assert.doesNotMatch(xprop(xWindow('Vantrel')), /_NET_WM_STATE_ABOVE/);
    const monitor = await program.invoke('toolbar', 'plugin:window|primary_monitor');
    assert.deepEqual(monitor.ok.size, { width: 1920, height: 1080 });

    // An editor window takes what the toolbar parked, once.
    await program.invoke('toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'editor-1', url: 'index.html', width: 300, height: 200 } });
    assert.deepEqual(await program.invoke('editor-1', 'get_pending_capture'), { ok: [1, 2, 255] });
    assert.deepEqual(await program.invoke('editor-1', 'get_pending_capture'), { ok: null });
  } finally {
    await program.stop();
  }
});

test('windows by label: created, an event between windows, destroyed, the label reused', async () => {
  const program = await startProgram();
  try {
    await program.record('toolbar');
    for (const event of ['shell://created', 'shell://error', 'shell://destroyed']) {
      await program.invoke('toolbar', 'plugin:event|listen', { event });
    }
    const options = {
      label: 'editor-1',
      url: 'index.html?captureId=abc',
      title: 'Vantrel — Annotate',
      width: 900,
      height: 700,
      center: true,
    };
    assert.deepEqual(
      await program.invoke('toolbar', 'plugin:webview|create_webview_window', { options }),
      { ok: null },
    );
    let events = await program.received('toolbar', 1);
    assert.deepEqual(events[0], {
      event: 'shell://created',
      payload: { label: 'editor-1' },
      stored: false,
    });
    assert.deepEqual(
      await program.invoke('toolbar', 'plugin:webview|create_webview_window', { options }),
      { ok: null },
    );
    events = await program.received('toolbar', 2);
    assert.equal(events[1].event, 'shell://error');
    assert.match(events[1].payload.error, /editor-1/);

    const outerSize = await program.invoke('editor-1', 'plugin:window|outer_size', {
      label: 'editor-1',
    });
    assert.ok(outerSize.ok.width >= 900 && outerSize.ok.height >= 700, JSON.stringify(outerSize));
    const { value: search } = await program.script('editor-1', 'return location.search;');
    assert.equal(search, '?captureId=abc');

    // An event from the toolbar reaches the editor, which listens, and not the toolbar.
    await program.record('editor-1');
    await program.invoke('editor-1', 'plugin:event|listen', { event: 'capture-ready' });
    await program.invoke('toolbar', 'plugin:event|emit', {
      event: 'capture-ready',
      payload: { captureId: 'abc' },
    });
    await program.received('editor-1', 1);
    // From now on the toolbar listens too, yet an event sent to the editor alone
    // reaches the editor alone.
    await program.invoke('toolbar', 'plugin:event|listen', { event: 'capture-ready' });
    const big = Array.from({ length: 40000 }, (_, i) => i % 256);
    await program.invoke('toolbar', 'plugin:event|emit_to', {
      target: 'editor-1',
      event: 'capture-ready',
      payload: { bytes: big },
    });
    const editorEvents = await program.received('editor-1', 2);
    assert.deepEqual(editorEvents[0], {
      event: 'capture-ready',
      payload: { captureId: 'abc' },
      stored: false,
    });
    assert.equal(editorEvents[1].stored, true, 'a payload over 64 KiB is fetched by the page');
    assert.deepEqual(editorEvents[1].payload, { bytes: big });
    const { value: toolbarEvents } = await program.script('toolbar', 'return window.__received;');
    assert.equal(toolbarEvents.length, 2, JSON.stringify(toolbarEvents.map(({ event }) => event)));

    // Moving and sizing answer once the window shows the change.
    assert.deepEqual(
      await program.invoke('editor-1', 'plugin:window|set_position', {
        label: 'editor-1',
        x: 100,
        y: 80,
      }),
      { ok: null },
    );
    assert.deepEqual(
      await program.invoke('editor-1', 'plugin:window|outer_position', { label: 'editor-1' }),
      { ok: { x: 100, y: 80 } },
    );
    await program.invoke('editor-1', 'plugin:window|set_size', {
      label: 'editor-1',
      width: 500,
      height: 400,
    });
    const inner = /Width: (\d+)\n.*Height: (\d+)\n/s.exec(xwininfo(xWindow('Vantrel — Annotate')));
    assert.deepEqual([inner[1], inner[2]], ['500', '400']);

    await program.closeWindow('editor-1');
    events = await program.received('toolbar', 3);
    assert.deepEqual(events[2], {
      event: 'shell://destroyed',
      payload: { label: 'editor-1' },
      stored: false,
    });
    assert.deepEqual(
      await program.invoke('toolbar', 'plugin:webview|create_webview_window', { options }),
      { ok: null },
    );
    events = await program.received('toolbar', 4);
    assert.equal(events[3].event, 'shell://created');
    assert.deepEqual(await program.invoke('toolbar', 'plugin:window|get_all_windows'), {
      ok: ['toolbar', 'editor-1'],
    });
  } finally {
    await program.stop();
  }
});

test('a window whose page never says it is ready is shown all the same, a while after it loads', async () => {
  const program = await startProgram();
  try {
    const title = 'Vantrel — Never Ready';
    await program.invoke('toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'editor-1', url: 'index.html?never-ready', title, width: 300, height: 200 },
    });
    // The shell waits 3 seconds after the page loaded; the rest is the page's load.
    await waitFor('the window on screen', () => {
      try {
        return mapState(xWindow(title)) === 'IsViewable';
      } catch {
        return false;
      }
    }, 8000);
    assert.deepEqual(await program.invoke('editor-1', 'plugin:window|is_visible', { label: 'editor-1' }), { ok: true });
  } finally {
    await program.stop();
  }
});

test('pages cannot leave the page table', async () => {
  const program = await startProgram();
  try {
    for (const url of ['https://example.com/', 'file:///etc/passwd', 'data:text/html,hi']) {
      await program.script('toolbar', `location.href = arguments[0];`, url);
      await sleep(300);
      const { value } = await program.script('toolbar', 'return location.href;');
      assert.equal(value, 'vantrel-app://localhost/toolbar.html', url);
    }
    await program.record('toolbar');
    await program.invoke('toolbar', 'plugin:event|listen', { event: 'shell://error' });
    await program.invoke('toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'dashboard', url: 'https://example.com/' },
    });
    const [refused] = await program.received('toolbar', 1);
    assert.deepEqual(refused.payload, {
      label: 'dashboard',
      error: 'window page must be a page of the program: https://example.com/',
    });
  } finally {
    await program.stop();
  }
});

test('file dialogs answer when the user closes them', async () => {
  const program = await startProgram();
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-dialog-'));
  try {
    const answerOf = async (title, keys) => {
      const id = await waitFor(`the ${title} dialog`, () => {
        try {
          return xWindow(title);
        } catch {
          return null;
        }
      });
      await sleep(300);
      execFileSync('xdotool', ['windowactivate', '--sync', id]);
      execFileSync('xdotool', ['key', ...keys]);
      return waitFor('the dialog reply', async () => {
        const { value } = await program.script('toolbar', 'return window.__dialog;');
        return value;
      });
    };
    const ask = (cmd, options) =>
      program.script(
        'toolbar',
        `window.__dialog = null;
         window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify(
           { cmd: arguments[0], args: { options: arguments[1] } }))
           .then((reply) => { window.__dialog = JSON.parse(reply); });`,
        cmd,
        options,
      );

    await ask('plugin:dialog|open', { multiple: false, filters: [{ name: 'Images', extensions: ['png'] }] });
    assert.deepEqual(await answerOf('Open File', ['Escape']), { ok: null });

    await ask('plugin:dialog|save', {
      title: 'Export Capture',
      defaultPath: join(folder, 'capture.png'),
      filters: [{ name: 'PNG', extensions: ['png'] }],
    });
    assert.deepEqual(await answerOf('Export Capture', ['Return']), { ok: join(folder, 'capture.png') });
  } finally {
    await program.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
