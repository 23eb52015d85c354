// Drives the real program through WebKitWebDriver: the driver starts the program,
// whose web views join the automation session, so a test can run script in any of
// the program's windows and read the windows from the X server.
import { execFile, execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const program = process.env.VANTREL_PROGRAM;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// The program reaches this machine only: every other address goes to a proxy that is
// not there, so a page asking the built-in service address sends nothing out.
const offline = {
  http_proxy: 'http://127.0.0.1:9',
  https_proxy: 'http://127.0.0.1:9',
  no_proxy: 'localhost,127.0.0.1,127.0.0.2',
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Gone, or a zombie; a process reaped between the two looks is gone too.
export function processEnded(pid) {
  try {
    return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return true;
  }
}

export async function waitFor(what, check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// The rows of one query of a run's library, as objects; none while the program has not
// made the library, or the queried table, yet. The program may be writing at that
// moment: the query waits for its lock as the program waits for ours.
export function libraryRows(run, statement) {
  const db = join(run.dataFolder, 'captures.db');
  if (!existsSync(db)) return [];
  const read = spawnSync('sqlite3', ['-json', '-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' });
  if (/no such table/.test(read.stderr)) return [];
  if (read.status !== 0) throw new Error(`sqlite3 ${statement}: ${read.stderr}`);
  return read.stdout.trim() ? JSON.parse(read.stdout) : [];
}

// One run of the program with its own configuration folder. `settings` is written as
// settings.json when given: a string verbatim, anything else as JSON. With `ownData`
// the library goes to a data folder of this run too (`run.dataFolder`), so a story
// sees only its own captures. `beforeStart` gets both folders before the program starts.
// `env` adds to the program's environment (GDK_SCALE, for one).
export async function startProgram({ settings, binary = program, ownData = false, beforeStart, env = {} } = {}) {
  const configHome = mkdtempSync(join(tmpdir(), 'vantrel-e2e-'));
  const dataHome = ownData ? mkdtempSync(join(tmpdir(), 'vantrel-e2e-data-')) : null;
  const dataEnv = dataHome ? { XDG_DATA_HOME: dataHome } : {};
  if (settings !== undefined) {
    mkdirSync(join(configHome, 'vantreldesktop'));
    writeFileSync(
      join(configHome, 'vantreldesktop', 'settings.json'),
      typeof settings === 'string' ? settings : JSON.stringify(settings, null, 2),
    );
  }
  beforeStart?.({ configHome, dataHome });
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...offline, XDG_CONFIG_HOME: configHome, ...dataEnv, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  // What the program writes on standard error, line by line, passed on as it comes.
  const errorLines = [];
  createInterface({ input: driver.stderr }).on('line', (line) => {
    errorLines.push(line);
    process.stderr.write(`${line}\n`);
  });
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(30000),
    }).catch((error) => {
      throw new Error(`${method} ${path}: ${error.message}`);
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  };
  await waitFor('the driver', () => fetch(base + '/status').then((r) => r.ok, () => false));
  const session = await request('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
  });
  const prefix = `/session/${session.sessionId}`;
  let current = null;

  const run = {
    // The driver starts the program as a child of its own.
    driverPid: driver.pid,
    errorLines,
    dataFolder: join(dataHome ?? process.env.XDG_DATA_HOME ?? '', 'vantreldesktop'),
    session: (method, path, body) => request(method, prefix + path, body),

    // The program's process id: the driver started it.
    programPid: () => Number(execFileSync('pgrep', ['-P', String(driver.pid)]).toString().split('\n')[0]),

    // Makes the window whose page has this label the one scripts run in; null keeps
    // the current one (a page without a label, such as the benchmarks' floor).
    async use(label) {
      if (label === null || current === label) return;
      const found = await waitFor(`window ${label}`, async () => {
        for (const handle of await run.session('GET', '/window/handles')) {
          // A window may close between the listing and the switch (the overlay does).
          const switched = await run.session('POST', '/window', { handle }).then(() => true, () => false);
          if (!switched) continue;
          const shown = await run
            .session('POST', '/execute/sync', {
              script: 'return window.__vantrelShell && window.__vantrelShell.label',
              args: [],
            })
            .catch(() => null);
          if (shown === label) return handle;
        }
        return null;
      });
      current = label;
      return found;
    },

    async script(label, body, ...args) {
      await run.use(label);
      return run.session('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
                 Promise.resolve().then(async () => { ${body} }).then(
                   (value) => done({ value }), (error) => done({ error: String(error) }));`,
        args,
      });
    },

    // One raw bridge request from a window's page: the reply text, parsed.
    async invoke(label, cmd, args = {}) {
      const outcome = await run.script(
        label,
        `return JSON.parse(await window.webkit.messageHandlers.vantrel.postMessage(
           JSON.stringify({ cmd: arguments[0], args: arguments[1] })));`,
        cmd,
        args,
      );
      if (outcome.error) throw new Error(outcome.error);
      return outcome.value;
    },

    // The window's own page closes it, as a page may only its own window; asked a
    // moment after the script returns, so the driver still gets its answer.
    async closeWindow(label) {
      await run.script(
        label,
        `setTimeout(() => window.webkit.messageHandlers.vantrel.postMessage(
           JSON.stringify({ cmd: 'plugin:window|close', args: { label: arguments[0] } })), 50);`,
        label,
      );
      current = null;
      await sleep(300);
    },

    // Records every event delivered to the window's page from here on, fetching
    // stored payloads as the page module would. The recorder then says the page is
    // ready itself, so the test does not depend on what the page's own module does.
    async record(label) {
      await waitFor(
        `the page of ${label}`,
        async () => (await run.script(label, `return document.readyState === 'complete';`)).value,
      );
      await run.script(
        label,
        `window.__received = [];
         const bridge = window.webkit.messageHandlers.vantrel;
         window.__vantrelShell.deliver = (event, payload) =>
           window.__received.push({ event, payload, stored: false });
         window.__vantrelShell.deliverStored = async (event, id) => {
           const reply = JSON.parse(await bridge.postMessage(
             JSON.stringify({ cmd: '__event_payload', args: { id } })));
           window.__received.push({ event, payload: reply.ok, stored: true, error: reply.error });
         };
         await bridge.postMessage(JSON.stringify({ cmd: '__ready', args: {} }));`,
      );
    },

    // Loads the pages' own bridge modules (web/src/shell/core.js and event.js,
    // web/src/shared/ipc.js and images.js) into the window's page as window.__modules, so a test
    // speaks to the program as page code does. The event module takes over the
    // page's deliveries. A module loaded from a blob cannot import itself, so ipc.js's
    // namespace object, which it makes from its own exports, is left empty here: a
    // test takes the bindings from the module.
    async pageModules(label) {
      const source = (path) => readFileSync(new URL(`../../web/src/${path}`, import.meta.url), 'utf8');
      const outcome = await run.script(
        label,
        `const [core, event, ipc, images] = arguments;
         const load = (text) => import(URL.createObjectURL(new Blob([text], { type: 'text/javascript' })));
         const coreUrl = URL.createObjectURL(new Blob([core], { type: 'text/javascript' }));
         const withCore = (text) => text.replace("'./core.js'", JSON.stringify(coreUrl))
           .replace("'../shell/core.js'", JSON.stringify(coreUrl));
         window.__modules = {
           core: await import(coreUrl),
           event: await load(withCore(event)),
           ipc: await load(withCore(ipc).replace(
             "import * as exported from './ipc.js';", 'const exported = {};')),
           images: await load(images),
         };`,
        source('shell/core.js'),
        source('shell/event.js'),
        source('shared/ipc.js'),
        source('shared/images.js'),
      );
      if (outcome.error) throw new Error(outcome.error);
    },

    async received(label, count) {
      return waitFor(`${count} events in ${label}`, async () => {
        const { value } = await run.script(label, 'return window.__received;');
        return value.length >= count ? value : null;
      });
    },

    // The next program would hand over to this one if it still held the
    // application's name on the session bus, so wait until the name is free.
    async stop() {
      await run.session('DELETE', '').catch(() => {});
      await waitFor('the program to end', () => !applicationNameTaken(env.DBUS_SESSION_BUS_ADDRESS), 15000);
      driver.kill();
      rmSync(configHome, { recursive: true, force: true });
      if (dataHome) rmSync(dataHome, { recursive: true, force: true });
    },
  };
  return run;
}

// On the session bus, or on the bus at `address` where a program was given one.
export function applicationNameTaken(address) {
  const reply = execFileSync('dbus-send', [
    address ? `--bus=${address}` : '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner', 'string:com.vantrel.desktop',
  ]).toString();
  return /boolean true/.test(reply);
}

// How long the program's main loop takes to answer a call of the session bus served
// on it (the application's list of actions), in milliseconds: what a hotkey, the tray
// or a second launch would wait at that moment. Timed by the shell that makes the
// call, so a test busy meanwhile does not count.
export function mainLoopProbe() {
  const call = 'gdbus call --session --timeout 120 --dest com.vantrel.desktop --object-path /com/vantrel/desktop --method org.gtk.Actions.List';
  return new Promise((resolve, reject) => {
    execFile('bash', ['-c', `start=$EPOCHREALTIME; ${call} >/dev/null && echo "$start $EPOCHREALTIME"`],
      (error, stdout) => {
        if (error) return reject(new Error(`the main loop probe failed: ${error.message}`));
        const [start, end] = stdout.trim().split(' ').map(Number);
        return resolve((end - start) * 1000);
      });
  });
}

// `count` probes one after the other.
export async function probeAnswers(count) {
  const answers = [];
  for (let i = 0; i < count; i += 1) answers.push(await mainLoopProbe());
  return answers;
}

// The X window of the program whose title is `title`. A search fails when another
// window closes while it looks; the next one finds what is there.
export function xWindow(title) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      const ids = execFileSync('xdotool', ['search', '--name', `^${title}$`], { stdio: 'pipe' })
        .toString().trim();
      return ids.split('\n')[0];
    } catch (error) {
      if (attempt === 3 || !/BadWindow/.test(error.stderr?.toString())) throw error;
    }
  }
}

// The user answers the file dialog that the page of `label` opens with `command`
// (plugin:dialog|open or plugin:dialog|save) and `options`, whose title must be its
// own, by typing `path` and Return. A page imports or writes only what a dialog of its
// own window returned, so a story that reaches a file goes through one. Answers the
// page's reply.
export async function chooseInDialog(run, label, command, options, path) {
  await run.script(
    label,
    `window.__chosen = null;
     window.webkit.messageHandlers.vantrel.postMessage(JSON.stringify({ cmd: arguments[0], args: { options: arguments[1] } }))
       .then((reply) => { window.__chosen = JSON.parse(reply); });`,
    command,
    options,
  );
  const dialog = await waitFor(`the dialog "${options.title}"`, () => {
    try {
      return xWindow(options.title);
    } catch {
      return null;
    }
  });
  await sleep(500);
  const xdotool = (...args) => execFileSync('xdotool', args);
  xdotool('windowactivate', '--sync', dialog);
  if (command === 'plugin:dialog|save') {
    xdotool('key', 'ctrl+a');
  } else {
    // Leave the recent files (where nothing can be chosen) for the location field.
    xdotool('key', 'alt+Home');
    await sleep(300);
    xdotool('key', 'ctrl+l');
  }
  xdotool('type', '--delay', '10', path);
  await sleep(300);
  // The path completion may propose a "/" after a folder: drop it, so Return chooses.
  if (command !== 'plugin:dialog|save') xdotool('key', 'Delete');
  xdotool('key', 'Return');
  return waitFor('the dialog reply', async () => (await run.script(label, 'return window.__chosen;')).value);
}

// Records `files`, paths below `folder`, in the library as the dashboard's folder
// import does: the user picks the folder in the open dialog of `label`'s window, then
// the page adds a record of each. Answers each record's outcome (null when added).
export async function importThroughDialog(run, label, folder, files) {
  const chosen = await chooseInDialog(run, label, 'plugin:dialog|open',
    { directory: true, title: `Import ${folder}` }, folder);
  if (chosen.ok !== folder) throw new Error(`the folder dialog answered ${JSON.stringify(chosen)}`);
  const now = new Date().toISOString();
  const records = files.map((filepath, n) => ({
    id: `import-e2e-${Date.now()}-${n}`, filepath, thumbnail_path: null, width: 0, height: 0,
    created_at: now, uploaded_media_id: null, annotations_json: null,
  }));
  const { ok, error } = await run.invoke(label, 'add_capture_records', { records });
  if (error) throw new Error(error);
  return ok;
}

export function xprop(id) {
  return execFileSync('xprop', ['-id', id]).toString();
}

export function xwininfo(id) {
  return execFileSync('xwininfo', ['-id', id]).toString();
}

// Where a window's own pixels are on the screen, frame aside, in physical pixels.
export function windowBox(id) {
  const info = xwininfo(id);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

// What ImageMagick makes of `args` (a picture, a crop of it), as RGB bytes.
export const rgb = (args) => execFileSync('convert', [...args, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });

// A block of the screen as RGB bytes, read back from the X server.
export function shoot({ x, y, width, height }) {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-shot-'));
  try {
    const file = join(folder, 'shot.png');
    execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', `PNG24:${file}`]);
    return rgb([file]);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The program's tray icon, once the tray host has embedded it.
export function trayIcon() {
  return waitFor('the tray icon', () => {
    let ids = [];
    try {
      ids = execFileSync('xdotool', ['search', '--classname', 'vantrel-desktop']).toString().trim().split('\n');
    } catch {
      return null;
    }
    return ids.find((id) => /_XEMBED_INFO\(_XEMBED_INFO\) = 0x/.test(
      execFileSync('xprop', ['-id', id, '_XEMBED_INFO']).toString())) ?? null;
  });
}

const rootPicture = process.env.VANTREL_ROOT_PICTURE ??
  fileURLToPath(new URL('../../build/tests/root_picture', import.meta.url));

// Covers the root window with noise, written as a PNG to `file` first, and answers
// the screen's size. The noise is the desktop's wallpaper, which a compositing manager
// shows too; whoever needs to know reads the screen back. Another seed paints
// another wallpaper.
export function paintNoise(file, seed = 8) {
  return paintRoot(file, ['-seed', String(seed), 'plasma:fractal']);
}

// Covers the root window with what ImageMagick's `drawing` arguments make on a canvas
// of the screen's size, written as a PNG to `file` first; answers the screen's size.
export function paintRoot(file, drawing) {
  const size = /dimensions:\s+(\d+x\d+) pixels/.exec(execFileSync('xdpyinfo').toString())[1];
  execFileSync('convert', ['-size', size, ...drawing, '-depth', '8', `PNG24:${file}`]);
  execFileSync('convert', [file, `PPM:${file}.ppm`]);
  execFileSync(rootPicture, [`${file}.ppm`]);
  rmSync(`${file}.ppm`);
  const [width, height] = size.split('x').map(Number);
  return { width, height };
}

const windowWatchTool = process.env.VANTREL_WINDOW_WATCH ??
  fileURLToPath(new URL('../../build/tests/window_watch', import.meta.url));

// tests/support/window_watch, started once: `order` sends it one order and answers its
// reply ("pressed", "viewable 212.4", "gone 230.1", "timeout ...").
export async function startWindowWatch() {
  const watch = spawn(windowWatchTool, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: watch.stdout })[Symbol.asyncIterator]();
  const reply = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error('window_watch ended');
    return value;
  };
  if ((await reply()) !== 'ready') throw new Error('window_watch did not start');
  return {
    async order(line) {
      watch.stdin.write(`${line}\n`);
      return reply();
    },
    stop() {
      watch.stdin.end();
      return new Promise((resolve) => (watch.exitCode !== null ? resolve() : watch.once('exit', resolve)));
    },
  };
}
