// Serves the pages, built afresh from the sources for this test process (and the
// page sources themselves, for modules no page bundles yet), on loopback and
// drives them in Debian's chromium with a fake shell. The pages' web service is
// the fake one, which answers this origin's cross-origin requests; no name
// outside this machine resolves.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { settingsFor } from '../../../tests/fixtures/settings.mjs';
import { startWebService } from '../../../tests/fixtures/web-service/service.mjs';
import { buildPages, removeBuild } from './build.js';
import { installFakeShell } from './fake-shell.js';

const webRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Documents a test serves itself, by path: an HTML text, a function giving one
// per request, or { head, body, held } whose body goes out once `held` settles.
// /blank.html, a page that only says it is ready, is always there.
const blankPage = `<!doctype html><html><head><meta charset="utf-8"><title>Blank</title>
<script type="module">import { ready } from '/src/shell/core.js'; ready();</script></head><body></body></html>`;

function startServer(documents, built) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (path === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const found = documents.get(path);
    if (found !== undefined) {
      response.writeHead(200, { 'content-type': 'text/html' });
      const document = typeof found === 'function' ? found() : found;
      if (typeof document === 'string') {
        response.end(document);
        return;
      }
      response.write(document.head);
      await document.held;
      response.end(document.body);
      return;
    }
    const relative = normalize(path === '/' ? '/index.html' : path);
    const root = relative.startsWith('/src/') ? webRoot : built;
    const file = join(root, relative);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((ready) =>
    server.listen(0, '127.0.0.1', () => ready({ server, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

export async function startPages() {
  const documents = new Map([['/blank.html', blankPage]]);
  const built = await buildPages();
  const { server, origin } = await startServer(documents, built);
  const service = await startWebService({ cors: true });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
  });
  return {
    origin,
    service,
    documents,
    // Opens a page (a path of the page server, or a whole address) with the fake
    // shell in place before any page script and the clock under the test's control.
    // Unless the test says otherwise, the settings point at the fake web service.
    // Given `alongside` (an opened page), the page shares that page's browser context.
    // `init` ({ script, arg }) runs after the fake shell is in place, before the page.
    async open(path, shellConfig, { viewport = { width: 340, height: 52 }, deviceScaleFactor = 1, alongside, init } = {}) {
      const replies = { get_settings: { ok: settingsFor(service.url) }, ...shellConfig.replies };
      shellConfig = { ...shellConfig, replies };
      const context = alongside?.page.context() ?? (await browser.newContext({ viewport, deviceScaleFactor }));
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(String(error)));
      page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning') {
          errors.push(message.text());
        }
      });
      // The page's clock stands still at 1000 ms until the test moves it; so do its
      // animation frames, which come only as the clock moves.
      if (!alongside) {
        await page.clock.install({ time: 0 });
        await page.clock.pauseAt(1000);
      }
      await page.addInitScript(installFakeShell, shellConfig);
      if (init) await page.addInitScript(init.script, init.arg);
      await page.goto(/^https?:/.test(path) ? path : `${origin}/${path}`);
      await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === '__ready'));
      return { page, console: errors, close: () => (alongside ? page.close() : context.close()) };
    },
    async stop() {
      await browser.close();
      await new Promise((done) => server.close(done));
      await service.close();
      await removeBuild(built);
    },
  };
}

// The commands the page sent, in order, without the bridge's own traffic.
export function commandsOf(page, filter) {
  return page.evaluate(
    (only) =>
      window.__fakeShell.calls.filter(
        (c) => !c.cmd.startsWith('__') && !c.cmd.startsWith('plugin:event|listen') && (!only || only.includes(c.cmd)),
      ),
    filter ?? null,
  );
}

// Lets the page run until the fake shell has seen a command of that name.
export async function waitForCommand(page, cmd, count = 1) {
  await page.waitForFunction(
    ([name, n]) => window.__fakeShell.calls.filter((c) => c.cmd === name).length >= n,
    [cmd, count],
  );
}
