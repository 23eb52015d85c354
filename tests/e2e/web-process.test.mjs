// A page's web process that ends (crashed, out of memory, killed) is noticed: the
// window loads its page anew, the hotkeys go on working, an editor comes back on its
// capture and says so, and a page that ends again at once is not loaded again and
// again, only when an event is next sent its way. Pages that keep ending as soon as
// their new process comes up are loaded again one at a time, and the program lives on.
// The driver's session ends with the first page that ends, so from then on the story
// watches the program from outside: its processes, its windows, its library.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, readlinkSync } from 'node:fs';
import { test } from 'node:test';

import { applicationNameTaken, libraryRows, processEnded, sleep, startProgram, waitFor, xWindow, xwininfo } from './harness.mjs';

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

// The real program's process id, once its toolbar page has loaded and settled.
async function toolbarUp(program) {
  const [pid] = await waitFor('the program', () => {
    const found = children(program.driverPid, 'vantrel-desktop');
    return found.length > 0 ? found : null;
  });
  await waitFor('the toolbar page', async () =>
    (await program.script('toolbar', 'return document.readyState === "complete";')).value);
  await sleep(300);
  return pid;
}

// Ends the program and then its web processes, which may write into the data
// folder a moment after it has ended.
async function stopWithWebProcesses(program, programPid) {
  const left = programPid ? children(programPid, 'WebKit') : [];
  if (programPid) process.kill(programPid, 'SIGTERM');
  await waitFor('the program to end', () => !applicationNameTaken(), 15000).catch(() => {});
  await waitFor('its web processes to end', () => left.every(processEnded), 15000).catch(() => {});
  await program.stop();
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
    programPid = await toolbarUp(program);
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
    const [reloadedEditor] = await waitFor('a new web process for the editor', () => {
      const found = webProcesses().filter((pid) => pid !== toolbarProcess && pid !== editorProcess);
      return found.length > 0 ? found : null;
    });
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

// Whether a web process has told the program its id: it closes the socket it was given
// for that (its third argument) once it has. WebKit stops the whole program when a web
// process it launched ends before then, which no program can prevent; so the story's
// killer waits for that moment and kills at once, as a memory killer or a broken driver
// ending a page just after it came up would.
function launching(pid) {
  try {
    const socket = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[3];
    if (!socket) return true;
    readlinkSync(`/proc/${pid}/fd/${socket}`);
    return true;
  } catch {
    return false;
  }
}

test('pages whose new web processes end as soon as they come up leave the program alive and its hotkey working', async () => {
  const program = await startProgram({ binary: real, ownData: true });
  let programPid = null;
  const webProcesses = () => children(programPid, 'WebKitWebProc');
  try {
    programPid = await toolbarUp(program);
    execFileSync('xdotool', ['key', 'ctrl+shift+f']);
    await waitFor('the capture in an editor', async () => {
      const editor = (await program.invoke('toolbar', 'plugin:window|get_all_windows')).ok.find((w) => w.startsWith('editor-'));
      return editor && (await program.script(editor, 'return Boolean(document.querySelector("#editor-root canvas"));')).value;
    }, 20000);

    // Both pages end at once; then every web process the program starts for them ends
    // as soon as it has come up, for a while.
    const first = webProcesses();
    assert.equal(first.length, 2, 'a web process for the toolbar and one for the editor');
    for (const pid of first) process.kill(pid, 'SIGKILL');
    const ended = new Set(first);
    let kills = 0;
    let mostLaunching = 0;
    const end = Date.now() + 8000;
    while (Date.now() < end && !processEnded(programPid)) {
      const fresh = webProcesses().filter((pid) => !ended.has(pid));
      mostLaunching = Math.max(mostLaunching, fresh.filter(launching).length);
      for (const pid of fresh.filter((pid) => !launching(pid))) {
        process.kill(pid, 'SIGKILL');
        ended.add(pid);
        kills += 1;
      }
      await sleep(2);
    }
    assert.ok(!processEnded(programPid), 'the program is alive');
    assert.ok(mostLaunching <= 1, `${mostLaunching} web processes were launching at once`);
    assert.ok(kills <= 2, `the two pages were loaded again ${kills} times while they kept ending`);

    // The hotkey brings both back and takes a capture.
    execFileSync('xdotool', ['key', 'ctrl+shift+f']);
    await waitFor('the second capture recorded', () => captureCount(program) === 2, 20000);
    await waitFor('its editor on screen', () => editorWindows().length === 2, 20000);
    assert.ok(xWindow('Vantrel'), 'the toolbar window is still there');
  } finally {
    await stopWithWebProcesses(program, programPid);
  }
});

test('an event sent to an editor alone while its page is left ended loads it again and reaches it', async () => {
  // The fixture's editor page records each capture-ready it is given in the library.
  const program = await startProgram({ ownData: true });
  let programPid = null;
  const webProcesses = () => children(programPid, 'WebKitWebProc');
  const received = () => libraryRows(program, "SELECT id FROM captures WHERE annotations_json LIKE '%received%'").length;
  try {
    programPid = program.programPid();
    await waitFor('the toolbar page', async () =>
      (await program.script('toolbar', 'return document.readyState === "complete";')).value);
    const [toolbarProcess] = webProcesses();
    await program.invoke('toolbar', 'plugin:webview|create_webview_window', {
      options: { label: 'editor-1', url: 'index.html?record=capture-ready', title: 'Vantrel — Annotate', width: 600, height: 400 },
    });
    await waitFor('the editor page', async () =>
      (await program.script('editor-1', 'return Boolean(window.__fixture);')).value, 15000);
    // The driver's session ends with the first page that ends, so the toolbar is told
    // now to send the event later, to the editor alone, once it has been left ended.
    await program.script('toolbar', `
      setTimeout(() => window.__fixture.invoke('plugin:event|emit_to',
        { target: 'editor-1', event: 'capture-ready', payload: { captureId: 'later' } }), 8000);
      return true;`);
    const sentAt = Date.now();
    const [editorProcess] = webProcesses().filter((pid) => pid !== toolbarProcess);
    process.kill(editorProcess, 'SIGKILL');
    const [reloaded] = await waitFor('a new web process for the editor', () => {
      const found = webProcesses().filter((pid) => pid !== toolbarProcess && pid !== editorProcess && !launching(pid));
      return found.length > 0 ? found : null;
    });
    process.kill(reloaded, 'SIGKILL');
    await waitFor('the editor left ended', () => program.errorLines.includes(
      'the page of window editor-1 crashed again at once; it is loaded again when an event is sent its way'));
    assert.ok(Date.now() - sentAt < 7000, 'the editor was left ended before the event came');
    assert.equal(received(), 0);
    await waitFor('the editor loaded again for the event', () =>
      program.errorLines.includes('the page of window editor-1 is loaded again for an event sent its way'), 20000);
    await waitFor('the event in the editor', () => received() === 1, 20000);
  } finally {
    await stopWithWebProcesses(program, programPid);
  }
});
