// Quitting with a picture on the clipboard: the windows go at once, then the clipboard
// manager (ours, under tests/support) is asked once to keep the picture. Whichever
// kind runs, the quit ends soon after: one that confirms, or that takes the picture
// and never confirms (as xfce4-clipman does), has it to paste after the program has
// gone; one that answers nothing holds the quit up for a short wait of the program's
// own, where the toolkit's store waited 10 s.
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
  { name: 'a manager that confirms', args: [], keeps: true },
  { name: 'a manager that takes the picture and never confirms', args: ['--takes-without-confirming'], keeps: true },
  { name: 'a manager that answers nothing', args: ['--answers-nothing'], keeps: false },
];

// The program's windows on screen.
function shownWindows(pid) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' });
  return found.stdout.trim().split('\n').filter(Boolean);
}

test('a picture on the clipboard is handed to the clipboard manager once at quit, and the quit ends soon', async () => {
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
      await waitFor(`the program's windows on screen with ${name}`, () => shownWindows(pid).length > 0);
      const quit = Date.now();
      process.kill(pid, 'SIGTERM');
      await waitFor(`${name} asked to keep the picture`, () => manager.said.includes('asked'), 25000);
      assert.deepEqual(shownWindows(pid), [], `${name}: the windows are gone while the manager is asked`);
      // The toolkit's store waited 10 s for an answer; a few seconds leave a busy
      // machine room and still tell that wait apart.
      await waitFor(`the program to end with ${name}`, () => processEnded(pid), 25000);
      const seconds = (Date.now() - quit) / 1000;
      assert.ok(seconds < 5, `${name}: the quit ended before 5 s, not after ${seconds.toFixed(1)} s`);
      assert.deepEqual(manager.said.filter((line) => line === 'asked'), ['asked'], `${name}: asked once to keep the picture`);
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
