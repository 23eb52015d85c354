// Events between windows. The native side calls deliver (or deliverStored for a
// payload too large to evaluate as a literal) only in windows that listen, so
// this module keeps one native listener per event name and fans each delivery
// out to the page's handlers.
import { invoke } from './core.js';

const subscriptions = new Map(); // event name -> { handlers: Map, nativeId: Promise }
let nextHandlerKey = 1;
// Deliveries are handled strictly in arrival order, also when a stored payload
// has to be fetched first, so a small event never overtakes a large one.
let deliveries = Promise.resolve();

const shell = (globalThis.__vantrelShell ??= {});
shell.deliver = (event, payload) => {
  deliveries = deliveries.then(() => dispatch(event, payload));
};
shell.deliverStored = (event, id) => {
  deliveries = deliveries
    .then(() => invoke('__event_payload', { id }))
    .then(
      (payload) => dispatch(event, payload),
      (error) => console.error(`Failed to fetch the payload of ${event}:`, error),
    );
};

function dispatch(event, payload) {
  const subscription = subscriptions.get(event);
  if (!subscription) return;
  for (const handler of [...subscription.handlers.values()]) {
    try {
      const outcome = handler({ event, payload });
      if (outcome && typeof outcome.then === 'function') {
        outcome.then(undefined, (error) => console.error(`A handler of ${event} failed:`, error));
      }
    } catch (error) {
      console.error(`A handler of ${event} failed:`, error);
    }
  }
}

// Resolves to the function that removes this handler again. The handler is in
// place before the native side is asked, so nothing delivered in between is lost.
export async function listen(event, handler) {
  let subscription = subscriptions.get(event);
  if (!subscription) {
    subscription = { handlers: new Map(), nativeId: invoke('plugin:event|listen', { event }) };
    subscriptions.set(event, subscription);
  }
  const key = nextHandlerKey++;
  subscription.handlers.set(key, handler);
  try {
    await subscription.nativeId;
  } catch (error) {
    subscription.handlers.delete(key);
    if (subscriptions.get(event) === subscription) subscriptions.delete(event);
    throw error;
  }
  let removed = false;
  return () => {
    if (removed) return Promise.resolve(null);
    removed = true;
    subscription.handlers.delete(key);
    if (subscription.handlers.size > 0 || subscriptions.get(event) !== subscription) {
      return Promise.resolve(null);
    }
    subscriptions.delete(event);
    return subscription.nativeId.then((id) => invoke('plugin:event|unlisten', { event, id }));
  };
}

export async function once(event, handler) {
  let fired = false;
  let unlisten = null;
  unlisten = await listen(event, (delivery) => {
    if (fired) return undefined;
    fired = true;
    unlisten?.();
    return handler(delivery);
  });
  if (fired) unlisten();
  return unlisten;
}

export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
}

export function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', {
    target,
    event,
    payload: payload === undefined ? null : payload,
  });
}
