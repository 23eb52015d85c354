// A page's web process that ends (crashed, out of memory, killed) is noticed: the
// window loads its page anew, the hotkeys go on working, an editor comes back on its
// capture and says so, and a page that ends again at once is not loaded again and
// again, only when an event is next sent its way. The driver's session ends with the
// first page that ends, so from then on the story watches the program from outside:
// its processes, its windows, its library.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { applicationNameTaken, libraryRows, sleep, startProgram, waitFor, xWindow, xwininfo } from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;

// The process ids of a process's children whose name begins so.
function children(pid, name) {
  const listing = spawnSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)], { encoding: 'utf8' }).stdout;
  return listing
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter(([id, comm]) => id && comm?.startsWith(name))
    .map(([id]) => Number(id));
}

const captureCount = (program) => libraryRows(program, 'SELECT count(*) AS n FROM captures')[0]?.n ?? 0;

const editorWindows = () =>
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Vantrel — Annotate$'], { encoding: 'utf8' })
    .trim().split('\n').filter(Boolean);

// Reddish pixels in the lower right of a window, where an error toast shows.
function toastRedPixels(id) {
  const geometry = xwininfo(id);
  const width = Number(/Width: (\d+)/.exec(geometry)[1]);
  const height = Number(/Height: (\d+)/.exec(geometry)[1]);
  const crop = `500x220+${Math.max(0, width - 500)}+${Math.max(0, height - 220)}`;
  const picture = execFileSync('import', ['-window', id, 'png:-'], { maxBuffer: 64 << 20 });
  const pixels = execFileSync('convert', ['png:-', '-crop', crop, '-depth', '8', 'txt:-'], {
    input: picture, encoding: 'utf8', maxBuffer: 64 << 20,
  });
  let red = 0;
  for (const [, r, g, b] of pixels.matchAll(/: \((\d+),(\d+),(\d+)/g)) {
    if (+r > 90 && +r > 1.8 * +g && +r > 1.8 * +b) red += 1;
  }
  return red;
}

test('a page whose web process ends comes back, and the hotkeys and the editor with it', async () => {
  const program = await startProgram({ binary: real, ownData: true });
  let programPid = null;
  const said = (line) => waitFor(`"${line}" on standard error`, () => program.errorLines.includes(line), 15000);
  const webProcesses = () => children(programPid, 'WebKitWebProc');
  try {
    [programPid] = await waitFor('the program', () => {
      const found = children(program.driverPid, 'vantrel-desktop');
      return found.length > 0 ? found : null;
    });
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    await sleep(300);
    const [toolbarProcess] = webProcesses();

    execFileSync('xdotool', ['key', 'ctrl+shift+f']);
    const editor = await waitFor('an editor', async () =>
      (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.find((w) => w.startsWith('editor-')), 20000);
    await waitFor('the capture in the editor', async () =>
      (await program.script(editor, 'return Boolean(document.querySelector("#editor-root canvas"));')).value, 20000);
    const [editorWindow] = editorWindows();
    const [editorProcess] = webProcesses().filter((pid) => pid !== toolbarProcess);
    const redBefore = toastRedPixels(editorWindow);

    // The editor comes back on its capture and says that unsaved edits were lost.
    process.kill(editorProcess, 'SIGKILL');
    await said(`the page of window ${editor} crashed; loading it again`);
    const [reloadedEditor] = await waitFor('a new web process for the editor', () =>
      webProcesses().filter((pid) => pid !== toolbarProcess && pid !== editorProcess));
    await waitFor('the error toast in the editor', () => toastRedPixels(editorWindow) > redBefore + 100, 15000);

    // Ended again at once: left as it is, with no process started for it, until an
    // event comes its way.
    process.kill(reloadedEditor, 'SIGKILL');
    await said(`the page of window ${editor} crashed again at once; it is loaded again when an event is sent its way`);
    await sleep(3000);
    assert.deepEqual(webProcesses(), [toolbarProcess]);

    // The toolbar's page comes back as after start, and the hotkey reaches it.
    process.kill(toolbarProcess, 'SIGKILL');
    await said('the page of window toolbar crashed; loading it again');
    await waitFor('a new web process for the toolbar', () => webProcesses().length === 1 && webProcesses()[0] !== toolbarProcess);
    await sleep(2000);
    // The hotkey's event goes to every window: the editor left ended is loaded again.
    execFileSync('xdotool', ['key', 'ctrl+shift+f']);
    await said(`the page of window ${editor} is loaded again for an event sent its way`);
    await waitFor('the second capture recorded', () => captureCount(program) === 2, 20000);
    await waitFor('its editor on screen', () => editorWindows().length === 2, 20000);
    await waitFor('a web process for each of the three pages', () => webProcesses().length === 3, 20000);
    assert.ok(xWindow('Vantrel'), 'the toolbar window is still there');
  } finally {
    // The driver's session is gone: the program is told to end as a terminate signal does.
    if (programPid) process.kill(programPid, 'SIGTERM');
    await waitFor('the program to end', () => !applicationNameTaken(), 15000).catch(() => {});
    await program.stop();
  }
});
