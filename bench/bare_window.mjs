// The floor of the window benchmarks: bench/bare_webview --on-request, a bare WebKit
// window of ours made on each request, timed from the request to viewable by
// tests/support/window_watch as the program's windows are.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { sleep } from '../tests/e2e/harness.mjs';

const milliseconds = (reply, word) => {
  const match = new RegExp(`^${word} ([\\d.]+)$`).exec(reply);
  if (!match) throw new Error(`window_watch: ${reply}`);
  return Number(match[1]);
};

// `size` in logical pixels; `shared` runs each page in the web process of a page
// loaded at start. `show(picture)` opens one window (showing the PNG file at
// `picture` when given), gives the milliseconds to viewable and closes it again.
export async function startBareWindow(watch, build, size, { shared = false } = {}) {
  const bare = spawn(join(build, 'bench', 'bare_webview'), ['--on-request', size, ...(shared ? ['shared'] : [])], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: bare.stdout })[Symbol.asyncIterator]();
  if ((await lines.next()).value !== 'ready') throw new Error('bare_webview did not start');
  return {
    show: async (picture) => {
      await watch.order('mark');
      bare.stdin.write(picture ? `open ${picture}\n` : 'open\n');
      const shown = milliseconds(await watch.order('await bare -'), 'viewable');
      bare.stdin.write('close\n');
      milliseconds(await watch.order('gone bare'), 'gone');
      await sleep(300);
      return shown;
    },
    stop: async () => {
      bare.stdin.end();
      if (bare.exitCode === null) await once(bare, 'exit');
    },
  };
}
