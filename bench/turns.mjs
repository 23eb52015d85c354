// Taking turns: on a shared machine the load drifts within minutes, so a program
// timed in one stretch and its floor in another are compared across different
// machines. Each round runs every side once, in order (program, floor, ...), and
// the ratio is the median of the rounds' own ratios.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// The load averages over 1, 5 and 15 minutes, as uptime prints them.
export const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// Runs `rounds` rounds of the named sides, each an async function giving one figure
// (or null when the round has none for it). Gives per side its figures and their
// median, and `ratio(side, floor)`: the median over the rounds of side / floor.
export async function takeTurns(rounds, sides) {
  const names = Object.keys(sides);
  const figures = Object.fromEntries(names.map((name) => [name, []]));
  const loads = [load()];
  for (let round = 0; round < rounds; round += 1) {
    for (const name of names) figures[name].push(await sides[name](round));
    loads.push(load());
  }
  const present = (value) => value !== null && value !== undefined;
  return {
    rounds,
    figures,
    loads,
    median: (name) => median(figures[name].filter(present)),
    ratio: (name, floor) => {
      const ratios = figures[name]
        .map((value, round) => [value, figures[floor][round]])
        .filter(([value, base]) => present(value) && present(base) && base > 0)
        .map(([value, base]) => value / base);
      return ratios.length ? median(ratios) : Number.NaN;
    },
    // "9 rounds in turns, load 3.10 2.80 2.55 at the start, 4.02 3.00 2.61 at the end"
    describe: () => `${rounds} rounds in turns, load ${loads[0]} at the start, ${loads.at(-1)} at the end`,
  };
}

// Two programs of one identity side by side need a session bus each: on one bus the
// second start hands over to the first and ends. `env` is for the second program.
export async function privateSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const [address] = await once(createInterface({ input: daemon.stdout }), 'line');
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address.trim() },
    stop: async () => {
      if (daemon.exitCode !== null) return;
      daemon.kill();
      await once(daemon, 'exit');
    },
  };
}
