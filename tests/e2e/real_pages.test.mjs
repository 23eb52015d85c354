// The program with the pages it ships: their modules run on the real bridge.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sleep, startProgram, waitFor, xprop, xWindow, xwininfo } from './harness.mjs';

test('the shipped toolbar page starts on the bridge and reaches the commands', async () => {
  const program = await startProgram({ binary: process.env.VANTREL_REAL_PROGRAM });
  try {
    const { value: title } = await program.script('toolbar', 'return document.title;');
    assert.equal(title, 'Vantrel Toolbar');
    const id = await waitFor('the toolbar X window', () => {
      try {
        return xWindow('Vantrel');
      } catch {
        return null;
      }
    });
    const properties = xprop(id);
    assert.match(properties, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/);
    assert.match(properties, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_SKIP_TASKBAR/);
    assert.match(properties, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);

    const settings = await program.invoke('toolbar', 'get_settings');
    assert.equal(settings.ok.show_toolbar_on_start, true, JSON.stringify(settings));
    assert.deepEqual(
      await program.invoke('toolbar', 'plugin:window|set_resizable', { label: 'toolbar', value: true }),
      { error: 'Command plugin:window|set_resizable not allowed by ACL' },
    );
    // The page's own module answers through the shell: the toolbar's window by label.
    const { value: labels } = await program.script(
      'toolbar',
      `return JSON.parse(await window.webkit.messageHandlers.vantrel.postMessage(
         JSON.stringify({ cmd: 'plugin:window|get_all_windows', args: {} }))).ok;`,
    );
    assert.deepEqual(labels, ['toolbar']);
  } finally {
    await program.stop();
  }
});

// Under a Wayland session the program cannot see the screen; the toolbar says so at
// once, below the bar, and is the bar alone again once the notice is gone.
test('on a Wayland session the toolbar says that the program needs X11', async () => {
  const notices = 'return [...document.querySelectorAll(".vantrel-toast.error")].map((n) => n.textContent);';
  const barHeight = async (program) => {
    const id = await waitFor('the toolbar X window', () => {
      try {
        return xWindow('Vantrel');
      } catch {
        return null;
      }
    });
    return Number(/Height: (\d+)/.exec(xwininfo(id))[1]);
  };
  for (const [session, expected] of [
    [{ XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: '' }, 1],
    [{ XDG_SESSION_TYPE: 'x11', WAYLAND_DISPLAY: 'wayland-0' }, 1],
    [{ XDG_SESSION_TYPE: 'x11', WAYLAND_DISPLAY: '' }, 0],
  ]) {
    const program = await startProgram({ binary: process.env.VANTREL_REAL_PROGRAM, env: session });
    const what = JSON.stringify(session);
    try {
      await waitFor('the toolbar page', async () =>
        (await program.script('toolbar', 'return document.readyState === "complete";')).value);
      if (expected === 0) {
        await sleep(1000);
        assert.deepEqual((await program.script('toolbar', notices)).value, [], what);
        continue;
      }
      const shown = await waitFor('the notice', async () => {
        const { value } = await program.script('toolbar', notices);
        return value.length ? value : null;
      });
      assert.equal(shown.length, 1, what);
      assert.match(shown[0], /needs an X11 session/, what);
      // The whole notice is inside the window, below the bar (its stack's box: the
      // notice itself slides in).
      const { value: box } = await program.script(
        'toolbar',
        `const stack = document.getElementById('toast-container').getBoundingClientRect();
         const bar = document.getElementById('toolbar').getBoundingClientRect();
         return { top: stack.top, bottom: stack.bottom, right: stack.right, barBottom: bar.bottom,
                  width: window.innerWidth, height: window.innerHeight };`,
      );
      assert.ok(box.top >= box.barBottom, `${what}: the notice covers the bar ${JSON.stringify(box)}`);
      assert.ok(box.bottom <= box.height && box.right <= box.width,
        `${what}: the notice passes the window's edge ${JSON.stringify(box)}`);
      assert.ok((await barHeight(program)) > 60, `${what}: the window did not grow`);
      await waitFor('the bar alone again', async () => (await barHeight(program)) < 60, 15000);
    } finally {
      await program.stop();
    }
  }
});
