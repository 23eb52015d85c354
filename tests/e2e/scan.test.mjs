import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { startProgram } from './harness.mjs';

// A 1 x 1 PNG.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

// Folders c0 to c<levels>, each but the last holding two links to the next; the
// last holds one image. Walked path by path, it lists that image 2^levels times.
function linkChain(levels) {
  const root = mkdtempSync(join(tmpdir(), 'vantrel-chain-'));
  for (let level = 0; level <= levels; level += 1) mkdirSync(join(root, `c${level}`));
  for (let level = 0; level < levels; level += 1) {
    symlinkSync(`../c${level + 1}`, join(root, `c${level}`, 'a'));
    symlinkSync(`../c${level + 1}`, join(root, `c${level}`, 'b'));
  }
  writeFileSync(join(root, `c${levels}`, 'img.png'), png);
  return root;
}

test('a scan of a 40-level chain of folder links answers within a second, and the program goes on', async () => {
  const chain = linkChain(40);
  const program = await startProgram();
  try {
    // Scanning folders is the dashboard's.
    await program.invoke('toolbar', 'plugin:webview|create_webview_window',
      { options: { label: 'dashboard', url: 'dashboard.html', width: 300, height: 200 } });
    const { value, error } = await program.script(
      'dashboard',
      `const bridge = window.webkit.messageHandlers.vantrel;
       const started = performance.now();
       const reply = JSON.parse(await bridge.postMessage(
         JSON.stringify({ cmd: 'scan_folder', args: { folderPath: arguments[0] } })));
       return { reply, milliseconds: performance.now() - started };`,
      join(chain, 'c0'),
    );
    assert.equal(error, undefined);
    assert.equal(value.reply.ok.length, 1);
    assert.equal(value.reply.ok[0].filename, 'img.png');
    assert.ok(value.milliseconds < 1000, `the scan took ${value.milliseconds} ms`);
    const { ok: labels } = await program.invoke('toolbar', 'plugin:window|get_all_windows');
    assert.deepEqual(labels.sort(), ['dashboard', 'toolbar']);
  } finally {
    await program.stop();
    rmSync(chain, { recursive: true, force: true });
  }
});
