// A library that is slow to answer holds up only what waits for the library: while
// another program holds captures.db locked, or while 100,000 records go in, the main
// loop goes on answering (the session bus's call it serves, timed as a hotkey, the
// tray or a second launch would wait), and a capture still opens its editor on its
// picture and is kept.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';

import { libraryRows, mainLoopProbe, probeAnswers, sleep, startProgram, waitFor } from './harness.mjs';

const real = process.env.VANTREL_REAL_PROGRAM;
const xdotool = (...args) => execFileSync('xdotool', args).toString();

async function inPage(program, label, body, ...args) {
  const outcome = await program.script(label, body, ...args);
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

// The main loop's answers, one probe after the other, for as long as `work` runs.
async function answersDuring(work) {
  let working = true;
  const probed = (async () => {
    const answers = [];
    while (working) answers.push(await mainLoopProbe());
    return answers;
  })();
  let result;
  try {
    result = await work();
  } catch (error) {
    probed.catch(() => {}); // the probe under way fails once the program has ended
    throw error;
  } finally {
    working = false;
  }
  return { result, answers: await probed };
}

// A probe's answer is mostly its own start, so the figures are the answers' mean: a
// main loop held for seconds lifts it many times over, where one reply of megabytes
// carried on the main thread does not.
const mean = (answers) => answers.reduce((sum, answer) => sum + answer, 0) / answers.length;
const figures = (named) =>
  Object.entries(named).map(([name, answers]) =>
    `${name} ${mean(answers).toFixed(1)} ms (slowest ${Math.round(Math.max(...answers))} of ${answers.length})`).join(', ');

// Another program's connection to the library holding its exclusive lock, as a backup
// tool or a user in the sqlite3 shell may, until `release`.
async function lockLibrary(program) {
  const db = join(program.dataFolder, 'captures.db');
  await waitFor('the library made', () => existsSync(db));
  const shell = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'inherit'] });
  const held = new Promise((resolve, reject) => {
    createInterface({ input: shell.stdout }).on('line', (line) => line === 'locked' && resolve());
    shell.once('exit', (code) => reject(new Error(`sqlite3 ended with ${code} before it held the lock`)));
  });
  shell.stdin.write('.timeout 10000\nBEGIN EXCLUSIVE;\n.print locked\n');
  await held;
  return {
    release: () => new Promise((resolve) => {
      shell.once('exit', resolve);
      shell.stdin.end('ROLLBACK;\n');
    }),
  };
}

async function toolbarReady(program) {
  await waitFor('the toolbar page', async () =>
    (await program.script('toolbar', 'return document.readyState === "complete";')).value);
  // The toolbar page listens for the hotkeys' triggers a few round trips after it loads.
  await sleep(300);
}

async function openDashboard(program) {
  await inPage(program, 'toolbar', 'document.getElementById("tb-dashboard").click();');
  await waitFor('the dashboard page', async () =>
    (await program.script('dashboard', 'return document.readyState === "complete";')).value);
}

// Ctrl+Shift+F, then the editor it opens once it shows its picture: its address, the
// picture's size and the milliseconds from the press.
async function captureFullScreen(program, editorLabel) {
  const pressed = performance.now();
  xdotool('key', 'ctrl+shift+f');
  const shown = await waitFor(`${editorLabel} showing its picture`, async () => {
    const outcome = await program.script(editorLabel,
      'return window.__vantrelExportRaw ? window.__vantrelExportRaw() : null;').catch(() => null);
    return outcome?.value ?? null;
  }, 60000);
  const took = performance.now() - pressed;
  const address = await inPage(program, editorLabel, 'return location.search;');
  const picture = Buffer.from(shown.slice(shown.indexOf(',') + 1), 'base64');
  return { address, size: [picture.readUInt32BE(16), picture.readUInt32BE(20)], took };
}

const toastSaying = (program, label, text) =>
  waitFor(`${label} saying "${text}"`, async () => {
    const outcome = await program.script(label, `return [...document.querySelectorAll('.vantrel-toast')]
      .some((toast) => toast.textContent.includes(arguments[0]));`, text).catch(() => null);
    return outcome?.value ?? false;
  }, 60000);

const captureRows = (program) => libraryRows(program, 'SELECT id, width, height FROM captures');

test('a library locked by another program holds up neither the dashboard nor a capture, and the capture is kept', async () => {
  const busy = 'The library is busy: another program has kept captures.db locked for 5 seconds';
  const program = await startProgram({ binary: real, ownData: true });
  try {
    await toolbarReady(program);
    const { width, height } = (await program.invoke('toolbar', 'plugin:window|primary_monitor')).ok.size;
    const idle = await probeAnswers(20);
    // The same road on a free library: what the windows' opening itself costs the loop.
    const free = await answersDuring(async () => {
      await openDashboard(program);
      return captureFullScreen(program, 'editor-1');
    });
    assert.equal(free.result.address, `?captureId=${encodeURIComponent(captureRows(program)[0].id)}`);
    await program.closeWindow('editor-1');
    await program.closeWindow('dashboard');

    const lock = await lockLibrary(program);
    let locked;
    try {
      locked = await answersDuring(async () => {
        await openDashboard(program);
        return captureFullScreen(program, 'editor-2');
      });
      // The editor opened before the capture's record came, which waits behind the
      // dashboard's reads, each waiting out the lock: it says why there is none.
      await toastSaying(program, 'editor-2', `Capture not saved to the library: ${busy}.`);
    } finally {
      await lock.release();
    }
    const measured = figures({ idle, 'the same on a free library': free.answers, locked: locked.answers });
    console.log(`the main loop's answers on average: ${measured}`);
    assert.ok(mean(locked.answers) <= 2 * Math.max(mean(idle), mean(free.answers)),
      `the main loop held up: ${measured}`);
    const opened = `the editor on its picture ${Math.round(locked.result.took)} ms after the press, ` +
      `${Math.round(free.result.took)} ms on a free library`;
    console.log(opened);
    assert.ok(locked.result.took <= 3 * free.result.took + 1000, opened);

    // The editor shows the picture unrecorded, and its Save records it.
    assert.equal(locked.result.address, '?recording=editor-2');
    assert.deepEqual(locked.result.size, [width, height]);
    assert.equal(captureRows(program).length, 1);
    await inPage(program, 'editor-2', 'document.getElementById("btn-save-local").click();');
    const rows = await waitFor('the capture recorded by its Save', () => {
      const now = captureRows(program);
      return now.length === 2 ? now : null;
    });
    assert.ok(rows.every((row) => row.width === width && row.height === height), JSON.stringify(rows));

    // A lock that ends before the capture's record gives up: the editor, opened
    // without it, takes it as its own, and a Save pressed before it came waits for it
    // and stores its annotations there rather than recording the capture again.
    const brief = await lockLibrary(program);
    let third;
    try {
      third = await captureFullScreen(program, 'editor-3');
      await inPage(program, 'editor-3', 'document.getElementById("btn-save-local").click();');
    } finally {
      await brief.release();
    }
    assert.equal(third.address, '?recording=editor-3');
    const adopted = await waitFor('editor-3 on its record', async () => {
      const search = await inPage(program, 'editor-3', 'return location.search;');
      return search.startsWith('?captureId=') ? decodeURIComponent(search.slice('?captureId='.length)) : null;
    });
    const saved = await waitFor('the Save stored in the capture\'s record', () => {
      const [row] = libraryRows(program, `SELECT annotations_json FROM captures WHERE id = '${adopted}'`);
      return row?.annotations_json === '[]';
    });
    assert.ok(saved);
    await sleep(1000);
    assert.equal(captureRows(program).length, 3, 'recorded once');
  } finally {
    await program.stop();
  }
});

test('100,000 records going into the library hold up neither the main loop nor the dashboard', async () => {
  const program = await startProgram({ binary: real, ownData: true });
  try {
    await toolbarReady(program);
    await openDashboard(program);
    await program.pageModules('dashboard');
    const idle = await probeAnswers(20);
    // Pictures in the captures folder, which any window may record without a dialog.
    const folder = join(program.dataFolder, 'captures');
    const adding = await answersDuring(() => inPage(program, 'dashboard', `
      const records = Array.from({ length: 100000 }, (_, n) => ({
        id: 'import-story-' + n, filepath: arguments[0] + '/holiday-' + n + '.png',
        thumbnail_path: null, width: 640, height: 480,
        created_at: '2026-12-17T09:00:00.000Z', uploaded_media_id: null, annotations_json: null,
      }));
      const outcomes = await window.__modules.ipc.addCaptureRecords(records);
      return outcomes.filter((outcome) => outcome === null).length;`, folder));
    const measured = figures({ idle, adding: adding.answers });
    console.log(`the main loop's answers on average: ${measured}`);
    assert.equal(adding.result, 100000);
    // The 21 MB request is still read and parsed on the main thread (about a
    // quarter of a second), which a busy machine stretches to near three times
    // idle; the records inserted on the main thread made it eight times.
    assert.ok(mean(adding.answers) <= 4 * mean(idle), `the main loop held up: ${measured}`);
    assert.deepEqual(await program.invoke('dashboard', 'count_captures'), { ok: 100000 });
  } finally {
    await program.stop();
  }
});
