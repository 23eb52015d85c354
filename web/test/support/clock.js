// A clock that moves only when the test moves it, for page modules that take
// their timers as an argument. Timers due together run in the order they were set.
export function manualClock() {
  let now = 0;
  let nextId = 1;
  const timers = new Map(); // id -> { at, callback, every }
  const add = (callback, delay, every) => {
    const id = nextId++;
    timers.set(id, { at: now + delay, callback, every });
    return id;
  };
  const due = (end) => {
    let first = null;
    for (const [id, timer] of timers) {
      if (timer.at <= end && (first === null || timer.at < timers.get(first).at)) first = id;
    }
    return first;
  };
  return {
    setTimeout: (callback, delay = 0) => add(callback, delay, null),
    setInterval: (callback, delay) => add(callback, Math.max(1, delay), Math.max(1, delay)),
    clearTimeout: (id) => void timers.delete(id),
    clearInterval: (id) => void timers.delete(id),
    now: () => now,
    pending: () => timers.size,
    // Runs, in time order, every timer that falls due within the next `ms`.
    advance(ms) {
      const end = now + ms;
      for (let id = due(end); id !== null; id = due(end)) {
        const timer = timers.get(id);
        now = timer.at;
        if (timer.every) timer.at += timer.every;
        else timers.delete(id);
        timer.callback();
      }
      now = end;
    },
  };
}
