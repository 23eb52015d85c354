// The program with the pages it ships: their modules run on the real bridge.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startProgram, waitFor, xprop, xWindow } from './harness.mjs';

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
