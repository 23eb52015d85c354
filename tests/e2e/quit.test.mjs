// Quitting with a picture on the clipboard: a clipboard manager (ours, under
// tests/support) is asked once to keep it, so a manager that never confirms holds
// the quit up for one wait of the toolkit's and no more, and one that confirms has
// the picture to paste after the program has gone.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, test } from 'node:test';

import { processEnded, startProgram, waitFor, xWindow } from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;
const managerTool = process.env.VANTREL_CLIPBOARD_MANAGER ??
  new URL('../../build/tests/clipboard_manager', import.meta.url).pathname;
const work = mkdtempSync(join(tmpdir(), 'vantrel-quit-'));
after(() => rmSync(work, { recursive: true, force: true }));

// Starts tests/support/clipboard_manager and collects what it says.
async function startManager(args) {
  const manager = spawn(managerTool, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const said = [];
  createInterface({ input: manager.stdout }).on('line', (line) => said.push(line));
  await waitFor('the clipboard manager', () => said.includes('ready'));
  return {
    said,
    stop: () => {
      manager.stdin.end();
      return new Promise((resolve) => (manager.exitCode !== null ? resolve() : manager.once('exit', resolve)));
    },
  };
}

const managers = [
  { name: 'a manager that never confirms', args: ['--never-confirm'], keeps: false },
  { name: 'a manager that confirms', args: [], keeps: true },
];

test('a picture on the clipboard is handed to the clipboard manager once at quit', async () => {
  const picture = join(work, 'picture.png');
  execFileSync('convert', ['-size', '40x30', 'gradient:#3080c0-#c08030', '-alpha', 'set',
    '-channel', 'A', '-evaluate', 'set', '60%', `PNG32:${picture}`]);
  for (const { name, args, keeps } of managers) {
    const manager = await startManager(args);
    const program = await startProgram({ binary: real, ownData: true });
    try {
      await waitFor('the toolbar page', async () =>
        (await program.script('toolbar', 'return document.readyState === "complete";')).value);
      // Only an editor copies; one with no capture of its own does it here.
      await program.invoke('toolbar', 'plugin:webview|create_webview_window',
        { options: { label: 'editor-probe', url: 'index.html', width: 300, height: 200 } });
      const copied = await program.invoke('editor-probe', 'copy_image_to_clipboard',
        { pngBytes: [...readFileSync(picture)] });
      assert.deepEqual(copied, { ok: null }, name);

      const pid = Number(/= (\d+)/.exec(execFileSync('xprop', ['-id', xWindow('Vantrel'), '_NET_WM_PID'])
        .toString())[1]);
      const quit = Date.now();
      process.kill(pid, 'SIGTERM');
      // One wait of the toolkit's is 10 s; two would be 20.
      await waitFor(`the program to end with ${name}`, () => processEnded(pid), 25000);
      const seconds = ((Date.now() - quit) / 1000).toFixed(1);
      assert.deepEqual(manager.said.filter((line) => line === 'asked'), ['asked'],
        `${name}: asked once to keep the picture (the quit took ${seconds} s)`);
      if (keeps) {
        assert.ok(manager.said.includes('saved'), `${name}: the picture kept`);
        const pasted = spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o']);
        assert.equal(pasted.status, 0, pasted.stderr.toString());
        writeFileSync(join(work, 'pasted.png'), pasted.stdout);
        const compared = spawnSync('compare', ['-metric', 'AE', join(work, 'pasted.png'), picture,
          'null:']);
        assert.equal(compared.stderr.toString().trim(), '0', `${name}: the picture pasted after the quit`);
      }
    } finally {
      await program.stop();
      await manager.stop();
    }
  }
});
