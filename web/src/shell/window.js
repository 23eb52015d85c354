// Windows by label. The native side tells the window that asked for a new one
// when it exists (shell://created), when making it failed (shell://error) and
// when it is gone (shell://destroyed). Those notices are watched before the
// request leaves and remembered per window object, so a handler added after the
// notice came still hears of it.
import { currentLabel, invoke } from './core.js';
import { listen } from './event.js';

const LIFECYCLE_EVENTS = ['shell://created', 'shell://error', 'shell://destroyed'];
const watchers = new Map(); // label -> Set of Window objects waiting for notices
let lifecycleListening = null;

function watchLifecycle() {
  lifecycleListening ??= Promise.all(
    LIFECYCLE_EVENTS.map((name) => listen(name, ({ event, payload }) => noticeArrived(event, payload))),
  ).then(
    () => undefined,
    (error) => {
      lifecycleListening = null;
      throw error;
    },
  );
  return lifecycleListening;
}

function noticeArrived(event, payload) {
  const label = payload?.label;
  for (const target of [...(watchers.get(label) ?? [])]) target.notice(event, payload);
}

export class Window {
  #notices = new Map(); // lifecycle event -> payload, once it came
  #waiting = new Map(); // lifecycle event -> handlers

  constructor(label) {
    this.label = label;
  }

  // Calls the handler once with {event, payload} for one of the lifecycle
  // notices; at once (on a later task) if the notice already came.
  once(event, handler) {
    if (!LIFECYCLE_EVENTS.includes(event)) {
      throw new TypeError(`Unknown window notice ${event}`);
    }
    if (this.#notices.has(event)) {
      const payload = this.#notices.get(event);
      queueMicrotask(() => handler({ event, payload }));
      return;
    }
    this.watch();
    watchLifecycle().catch((error) =>
      this.notice('shell://error', { label: this.label, error: String(error) }),
    );
    const handlers = this.#waiting.get(event) ?? [];
    handlers.push(handler);
    this.#waiting.set(event, handlers);
  }

  watch() {
    if (!watchers.has(this.label)) watchers.set(this.label, new Set());
    watchers.get(this.label).add(this);
  }

  notice(event, payload) {
    if (this.#notices.has(event)) return;
    this.#notices.set(event, payload);
    if (event !== 'shell://created') watchers.get(this.label)?.delete(this);
    const handlers = this.#waiting.get(event) ?? [];
    this.#waiting.delete(event);
    for (const handler of handlers) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(`A handler of ${event} failed:`, error);
      }
    }
  }

  show() {
    return invoke('plugin:window|show', { label: this.label });
  }
  hide() {
    return invoke('plugin:window|hide', { label: this.label });
  }
  close() {
    return invoke('plugin:window|close', { label: this.label });
  }
  setFocus() {
    return invoke('plugin:window|set_focus', { label: this.label });
  }
  center() {
    return invoke('plugin:window|center', { label: this.label });
  }
  isVisible() {
    return invoke('plugin:window|is_visible', { label: this.label });
  }
  // Logical pixels.
  setSize(width, height) {
    return invoke('plugin:window|set_size', { label: this.label, width, height });
  }
  // Logical pixels.
  setPosition(x, y) {
    return invoke('plugin:window|set_position', { label: this.label, x, y });
  }
  // Physical pixels: {x, y}.
  outerPosition() {
    return invoke('plugin:window|outer_position', { label: this.label });
  }
  // Physical pixels: {width, height}.
  outerSize() {
    return invoke('plugin:window|outer_size', { label: this.label });
  }
  scaleFactor() {
    return invoke('plugin:window|scale_factor', { label: this.label });
  }
  setAlwaysOnTop(value) {
    return invoke('plugin:window|set_always_on_top', { label: this.label, value });
  }
}

export class WebviewWindow extends Window {
  // Asks for a new window. `requested` settles once the native side has taken
  // the request (or refused it); the window's fate comes as a notice:
  // once('shell://created') or once('shell://error'), a refusal included.
  constructor(label, options = {}) {
    super(label);
    this.watch();
    this.requested = watchLifecycle().then(() =>
      invoke('plugin:webview|create_webview_window', { options: { ...options, label } }),
    );
    this.requested.catch((error) => this.notice('shell://error', { label, error: String(error) }));
  }

  // The window with that label, or null when there is none.
  static async getByLabel(label) {
    const labels = await windowLabels();
    return labels.includes(label) ? new Window(label) : null;
  }
}

// The labels of every open window.
export function windowLabels() {
  return invoke('plugin:window|get_all_windows', {});
}

export function getCurrentWindow() {
  return new Window(currentLabel());
}

// The pointer's place on the screen now, {x, y} in physical pixels.
export function cursorPosition() {
  return invoke('plugin:window|cursor_position', {});
}

// {name, position: {x, y}, size: {width, height}, scaleFactor} in physical
// pixels, or null when the system reports none.
export function primaryMonitor() {
  return invoke('plugin:window|primary_monitor', {});
}
