// The fake native shell that a browser test puts in a page before its scripts
// run. It answers the bridge the way the native side does: JSON text replies,
// a registry of windows by label, lifecycle notices to the asking window, and
// events, its own emits included, only to a page that listens. Program commands
// and file dialogs answer from `replies` (a value as {ok} or {error}), else null.
// Every request is logged with the page's (mocked) clock.
export function installFakeShell(config) {
  const scale = config.monitor?.scaleFactor ?? 1;
  const shell = {
    calls: [],
    listening: new Map(),
    nextId: 1,
    replies: config.replies ?? {},
    held: {},
    windows: new Map(Object.entries(config.windows ?? { [config.label]: { x: 0, y: 0, width: 340, height: 52, visible: true } })),
    monitor: config.monitor ?? null,
    createErrors: config.createErrors ?? {},
    // Labels of windows made without a word to the page that asked (a lost notice).
    unreported: config.unreported ?? [],
    // Delivers an event the way the native side does: only when the page listens.
    send(event, payload) {
      if (!this.listening.has(event)) return false;
      window.__vantrelShell.deliver(event, payload);
      return true;
    },
    // Holds the replies to a command until release(cmd) is called.
    hold(cmd) {
      this.held[cmd] = [];
    },
    release(cmd) {
      const waiting = this.held[cmd] ?? [];
      delete this.held[cmd];
      for (const answer of waiting) answer();
    },
    // Another page closing a window this page made (the overlay closing itself).
    closeWindow(label) {
      windowCommands.close({ label });
    },
    count(cmd) {
      return this.calls.filter((c) => c.cmd === cmd).length;
    },
  };
  // The page's window stands still on the test's screen, where it was opened: the
  // pointer's screen place is that origin plus its place in the page.
  const own = shell.windows.get(config.label);
  const origin = { x: own?.x ?? 0, y: own?.y ?? 0 };
  let pointer = { x: 0, y: 0 };
  for (const type of ['pointerdown', 'pointermove']) {
    window.addEventListener(type, (event) => (pointer = { x: event.clientX, y: event.clientY }), true);
  }
  let windowCommands;
  const notice = (event, payload) => Promise.resolve().then(() => shell.send(event, payload));
  const known = (label) => {
    const found = shell.windows.get(label);
    if (!found) throw `Window ${label} not found`;
    return found;
  };
  windowCommands = {
    show: ({ label }) => void (known(label).visible = true),
    hide: ({ label }) => void (known(label).visible = false),
    set_focus: ({ label }) => void known(label),
    center: ({ label }) => void known(label),
    is_visible: ({ label }) => known(label).visible,
    set_size: ({ label, width, height }) => void Object.assign(known(label), { width, height }),
    set_position: ({ label, x, y }) => void Object.assign(known(label), { x, y }),
    outer_position: ({ label }) => ({ x: known(label).x * scale, y: known(label).y * scale }),
    outer_size: ({ label }) => ({ width: known(label).width * scale, height: known(label).height * scale }),
    scale_factor: ({ label }) => (known(label), scale),
    set_always_on_top: ({ label, value }) => void (known(label).alwaysOnTop = value),
    get_all_windows: () => [...shell.windows.keys()],
    primary_monitor: () => shell.monitor,
    cursor_position: () => ({ x: (origin.x + pointer.x) * scale, y: (origin.y + pointer.y) * scale }),
    close: ({ label }) => {
      const closed = known(label);
      shell.windows.delete(label);
      if (closed.createdHere) notice('shell://destroyed', { label });
    },
  };
  function answer({ cmd, args }) {
    if (cmd === 'plugin:event|listen') {
      const id = shell.nextId++;
      shell.listening.set(args.event, id);
      return id;
    }
    if (cmd === 'plugin:event|unlisten') {
      shell.listening.delete(args.event);
      return null;
    }
    // The native side broadcasts to every window that listens, the sender too.
    if (cmd === 'plugin:event|emit') {
      notice(args.event, args.payload);
      return null;
    }
    if (cmd === 'plugin:webview|create_webview_window') {
      const { label, ...options } = args.options;
      const refusal = shell.createErrors[label];
      if (refusal !== undefined) {
        notice('shell://error', { label, error: refusal });
        return null;
      }
      shell.windows.set(label, { ...options, visible: options.visible ?? true, createdHere: true });
      if (!shell.unreported.includes(label)) notice('shell://created', { label });
      return null;
    }
    if (cmd.startsWith('plugin:window|')) return windowCommands[cmd.slice('plugin:window|'.length)](args);
    // A file dialog answers what the test put in `replies`, else as if cancelled.
    const scripted = !cmd.startsWith('plugin:') || cmd.startsWith('plugin:dialog|');
    if (!scripted || cmd.startsWith('__')) return null;
    const reply = shell.replies[cmd];
    if (reply && Object.hasOwn(reply, 'error')) throw reply.error;
    return reply ? reply.ok : null;
  }
  window.__vantrelShell = { label: config.label };
  window.__fakeShell = shell;
  window.webkit = {
    messageHandlers: {
      vantrel: {
        postMessage(text) {
          const request = JSON.parse(text);
          shell.calls.push({ ...request, at: Date.now() });
          const reply = () => {
            try {
              return JSON.stringify({ ok: answer(request) ?? null });
            } catch (error) {
              return JSON.stringify({ error: String(error) });
            }
          };
          if (shell.held[request.cmd]) {
            return new Promise((resolve) => shell.held[request.cmd].push(() => resolve(reply())));
          }
          return Promise.resolve().then(reply);
        },
      },
    },
  };
}
