// The update gate in Chromium: what the version check and a 426 put over the
// window, how it looks, and that it comes once, also before the page's body exists.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { commandsOf, startPages } from '../support/pages.js';

let pages;
let shown; // one page for the cases that load their own copy of the module
before(async () => {
  pages = await startPages();
  shown = await pages.open(
    'blank.html',
    { label: 'dashboard', replies: { get_token: { ok: 'vtl_gate' } } },
    { viewport: { width: 800, height: 600 } },
  );
});
after(() => pages.stop());
beforeEach(() => pages.service.reset());

// The page loaded afresh, with its own copy of the client and of the gate, as a
// newly opened window has: the client checks the version as it loads; the test
// then awaits a second check.
async function loadClient(page) {
  await page.reload();
  await page.evaluate(async () => {
    window.__api = await import('/src/shared/api.js');
    window.__gate = await import('/src/shared/update-gate.js');
    await window.__api.checkClientVersion();
  });
}

const gates = (page) =>
  page.$$eval('[data-vantrel-update-gate]', (found) =>
    found.map((gate) => ({ parent: gate.parentElement.tagName, texts: [...gate.children].map((c) => c.textContent) })),
  );

const defaultMessage = 'This version of Vantrel (0.2.2) is no longer supported. Please update to continue.';
const texts = (message) => ['\u2B06\uFE0F', 'Update required', message, 'Download the latest version'];

describe('the version check', () => {
  it('covers the window only when the service asks for a newer version', async () => {
    const desktop = (min) => ({ body: { clients: { desktop: { min, download: 'https://dl.vantrel.example/get' } } } });
    // version reply, gate texts or null
    const cases = [
      [desktop('0.2.3'), texts(defaultMessage)],
      [desktop('v1.0'), texts(defaultMessage)],
      [desktop('0.2.2'), null],
      [desktop('0.2.2-beta.1'), null],
      [desktop('0.1.9'), null],
      [desktop(''), null],
      [{ body: { clients: { desktop: {} } } }, null],
      [{ body: {} }, null],
      [{ body: 'not json' }, null],
      [{ status: 500, body: desktop('9.9.9').body }, null],
      [{ drop: true }, null],
      [{ status: 426, body: { message: 'Version 0.2.2 was retired.' } }, texts('Version 0.2.2 was retired.')],
      [{ status: 426, body: 'Upgrade!' }, texts(defaultMessage)],
    ];
    for (const [reply, expected] of cases) {
      pages.service.script('GET /api/version', reply);
      await loadClient(shown.page);
      const found = await gates(shown.page);
      assert.deepEqual(found, expected ? [{ parent: 'BODY', texts: expected }] : [], JSON.stringify(reply));
    }
    const [asked] = pages.service.requests.filter((r) => r.route === 'GET /api/version');
    assert.equal(asked.headers['x-vantrel-client'], 'desktop');
    assert.equal(asked.headers.authorization, undefined);
  });

  it('opens the download address the service names, else the release page', async () => {
    const cases = [
      [{ body: { clients: { desktop: { min: '0.3.0', download: 'https://dl.vantrel.example/0.3.0' } } } }, 'https://dl.vantrel.example/0.3.0'],
      [{ body: { clients: { desktop: { min: '0.3.0' } } } }, 'https://vantrel.example/download'],
      [{ status: 426, body: { downloadUrl: 'https://dl.vantrel.example/now' } }, 'https://dl.vantrel.example/now'],
      [{ status: 426, body: { downloadUrl: '' } }, 'https://vantrel.example/download'],
    ];
    for (const [reply, address] of cases) {
      pages.service.script('GET /api/version', reply);
      await shown.page.evaluate(() => (window.__fakeShell.calls.length = 0));
      await loadClient(shown.page);
      await shown.page.click('[data-vantrel-update-gate] button');
      const opened = await commandsOf(shown.page, ['plugin:shell|open']);
      assert.deepEqual(opened.map((c) => c.args), [{ path: address }], JSON.stringify(reply));
    }
  });
});

describe('the gate', () => {
  it('covers the whole window with its styles, on top of everything', async () => {
    pages.service.script('GET /api/version', { status: 426, body: {} });
    await loadClient(shown.page);
    const look = await shown.page.evaluate(() => {
      const gate = document.querySelector('[data-vantrel-update-gate]');
      const pick = (element, names) => {
        const style = getComputedStyle(element);
        return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
      };
      const [icon, title, message, button] = gate.children;
      const rect = gate.getBoundingClientRect();
      return {
        attribute: gate.getAttribute('data-vantrel-update-gate'),
        rect: [rect.x, rect.y, rect.width, rect.height],
        onTop: gate.contains(document.elementFromPoint(innerWidth - 1, innerHeight - 1)),
        tags: [...gate.children].map((c) => c.tagName),
        cover: pick(gate, ['position', 'top', 'right', 'bottom', 'left', 'z-index', 'display', 'flex-direction',
          'align-items', 'justify-content', 'gap', 'padding', 'text-align', 'background-color', 'color', 'font-family']),
        icon: pick(icon, ['font-size']),
        title: pick(title, ['font-size', 'font-weight']),
        message: pick(message, ['font-size', 'opacity', 'max-width', 'line-height']),
        button: pick(button, ['margin-top', 'padding', 'border-style', 'border-radius', 'background-color', 'color',
          'font-size', 'font-weight', 'cursor']),
        buttonType: button.type,
      };
    });
    assert.deepEqual(look, {
      attribute: '',
      rect: [0, 0, 800, 600],
      onTop: true,
      tags: ['DIV', 'DIV', 'DIV', 'BUTTON'],
      cover: {
        position: 'fixed', top: '0px', right: '0px', bottom: '0px', left: '0px', 'z-index': '2147483647',
        display: 'flex', 'flex-direction': 'column', 'align-items': 'center', 'justify-content': 'center',
        gap: '14px', padding: '24px', 'text-align': 'center', 'background-color': 'rgb(11, 11, 15)',
        color: 'rgb(255, 255, 255)', 'font-family': 'system-ui, -apple-system, "Segoe UI", sans-serif',
      },
      icon: { 'font-size': '40px' },
      title: { 'font-size': '18px', 'font-weight': '600' },
      message: { 'font-size': '13px', opacity: '0.75', 'max-width': '360px', 'line-height': '19.5px' },
      button: {
        'margin-top': '8px', padding: '10px 18px', 'border-style': 'none', 'border-radius': '8px',
        'background-color': 'rgb(37, 99, 235)', color: 'rgb(255, 255, 255)', 'font-size': '14px',
        'font-weight': '600', cursor: 'pointer',
      },
      buttonType: 'button',
    });
  });

  it("comes once per page, and puts the service's message in as text", async () => {
    const markup = '<img src="x" onerror="window.__injected = true"><b>Update</b> now';
    pages.service.script('GET /api/version', { status: 426, body: { message: markup } });
    pages.service.script('GET /api/me', { status: 426, body: { message: 'Second gate' } });
    await loadClient(shown.page);
    const outcome = await shown.page.evaluate(async () => {
      const failure = await window.__api.apiRequest('/api/me').catch((error) => error.message);
      window.__gate.showUpdateGate({ message: 'Third gate' });
      return { failure, injected: window.__injected === true };
    });
    assert.deepEqual(outcome, { failure: 'Second gate', injected: false });
    assert.deepEqual(await gates(shown.page), [{ parent: 'BODY', texts: texts(markup) }]);
    assert.equal(await shown.page.$$eval('[data-vantrel-update-gate] img, [data-vantrel-update-gate] b', (f) => f.length), 0);
  });

  it("comes by itself for a 426 to any ordinary request, with the service's message, once", async () => {
    // The client's own calls, by the route the service answers them on.
    const calls = [
      ['GET /api/collections', () => window.__api.getRecentCollections()],
      ['GET /api/media', () => window.__api.getRecentMedia(5)],
      ['POST /api/media/upload', () => window.__api.uploadMedia(new Blob([new Uint8Array([1])]), 'a.png')],
      ['POST /api/collections', () => window.__api.createCollection('Desktop Capture')],
      ['POST /api/collections/:id/items', () => window.__api.addCollectionItem('col-1', 'media-1', 0)],
      ['PATCH /api/collections/:id', () => window.__api.saveCanvasAnnotations('col-1', [])],
      ['GET /api/me', () => window.__api.getUserProfile()],
    ];
    for (const [route, call] of calls) {
      pages.service.reset();
      await loadClient(shown.page);
      assert.deepEqual(await gates(shown.page), [], `${route}: the version check shows nothing`);
      pages.service.script(route, { status: 426, body: { message: `Retired, said ${route}` } });
      const first = await shown.page.evaluate(`(${call})().then(() => 'done', (error) => error.message)`);
      if (route !== 'GET /api/me') assert.equal(first, `Retired, said ${route}`, route);
      assert.deepEqual(await gates(shown.page), [{ parent: 'BODY', texts: texts(`Retired, said ${route}`) }], route);
      pages.service.script('GET /api/collections', { status: 426, body: { message: 'A second 426' } });
      await shown.page.evaluate(() => window.__api.getRecentCollections().catch(() => {}));
      assert.deepEqual(await gates(shown.page), [{ parent: 'BODY', texts: texts(`Retired, said ${route}`) }], `${route}: once`);
    }
  });

  it('waits for the body when it comes before it, and then comes once', async () => {
    let release;
    const bodyHeld = new Promise((resolve) => (release = resolve));
    pages.documents.set('/early.html', {
      head: `<!doctype html><html><head><meta charset="utf-8"><title>Early</title>
        <script type="module" async>
          import { showUpdateGate } from '/src/shared/update-gate.js?early';
          import { ready } from '/src/shell/core.js';
          window.__bodyMissing = document.body === null;
          showUpdateGate({ message: 'Before the body' });
          showUpdateGate({ message: 'Again' });
          ready();
          fetch('/body-now');
        </script></head>`,
      body: '<body><p id="content">The page</p></body></html>',
      held: bodyHeld,
    });
    pages.documents.set('/body-now', () => {
      release();
      return '';
    });
    const early = await pages.open('early.html', { label: 'settings' }, { viewport: { width: 500, height: 600 } });
    await early.page.waitForSelector('[data-vantrel-update-gate]', { state: 'attached' });
    assert.equal(await early.page.evaluate(() => window.__bodyMissing), true);
    assert.deepEqual(await gates(early.page), [{ parent: 'BODY', texts: texts('Before the body') }]);
    assert.equal(await early.page.$eval('body', (body) => body.lastElementChild.hasAttribute('data-vantrel-update-gate')), true);
    await early.close();
  });
});
