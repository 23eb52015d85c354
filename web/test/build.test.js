// The built pages as the native build embeds them: titles, hashed names and
// the module and style links of each page, built here from the sources.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPages, removeBuild } from './support/build.js';

let dist;
before(async () => {
  dist = await buildPages();
});
after(() => removeBuild(dist));
const hashed = (name, ext) => new RegExp(`^/assets/${name}-[A-Za-z0-9_-]{8}\\.${ext}$`);

// page, title, its module, its style sheets, whether it holds the toast stack
const pages = [
  ['index.html', 'Vantrel — Annotate', 'main', ['main', 'toast'], true],
  ['toolbar.html', 'Vantrel Toolbar', 'toolbar', ['toolbar', 'toast'], true],
  ['overlay.html', 'Vantrel — Select Region', 'overlay', ['overlay'], false],
  ['dashboard.html', 'Vantrel — Dashboard', 'dashboard', ['dashboard', 'toast'], true],
  ['settings.html', 'Vantrel — Preferences', 'settings', ['settings'], false],
];

describe('page build', () => {
  it('gives every page its title, one module of its own and its style sheets', () => {
    for (const [file, title, module, sheets, hasStack] of pages) {
      const html = readFileSync(join(dist, file), 'utf8');
      assert.equal(/<title>(.*)<\/title>/.exec(html)?.[1], title, file);
      const scripts = [...html.matchAll(/<script type="module"[^>]*src="([^"]+)"/g)].map((m) => m[1]);
      assert.equal(scripts.length, 1, `${file}: ${scripts}`);
      assert.match(scripts[0], hashed(module, 'js'), file);
      const styles = [...html.matchAll(/<link rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) => m[1]);
      assert.equal(styles.length, sheets.length, `${file}: ${styles}`);
      for (const sheet of sheets) {
        assert.ok(styles.some((href) => hashed(sheet, 'css').test(href)), `${file} links ${sheet}`);
      }
      const body = /<body[^>]*>([\s\S]*)<\/body>/.exec(html)[1].trim();
      assert.equal(body.endsWith('<div id="toast-container"></div>'), hasStack, `${file} stack`);
    }
  });

  it('refers only to files that exist, and loads the command bindings on every page', () => {
    const assets = new Set(readdirSync(join(dist, 'assets')).map((name) => `/assets/${name}`));
    for (const [file] of pages) {
      const html = readFileSync(join(dist, file), 'utf8');
      const refs = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1]);
      for (const ref of refs) assert.ok(assets.has(ref), `${file} -> ${ref}`);
      assert.ok(refs.some((ref) => hashed('ipc', 'js').test(ref)), `${file} loads ipc`);
    }
  });

  // A shared module that lands in an automatic chunk can make two chunks import
  // each other; one then runs before the other has set its values, and the
  // version check as the web-service client loads was lost so without an error.
  it('builds shared chunks that never import one another in a ring', () => {
    const assetsFolder = join(dist, 'assets');
    const scripts = readdirSync(assetsFolder).filter((name) => name.endsWith('.js'));
    const imports = new Map(
      scripts.map((name) => {
        const text = readFileSync(join(assetsFolder, name), 'utf8');
        return [name, [...text.matchAll(/from"\.\/([^"]+\.js)"/g)].map((m) => m[1])];
      }),
    );
    const ringFrom = (start) => {
      const seen = new Set();
      const walk = (name, path) => {
        for (const next of imports.get(name) ?? []) {
          if (next === start) return [...path, next];
          if (seen.has(next)) continue;
          seen.add(next);
          const ring = walk(next, [...path, next]);
          if (ring) return ring;
        }
        return null;
      };
      return walk(start, [start]);
    };
    for (const name of scripts) {
      const ring = ringFrom(name);
      assert.equal(ring, null, `the chunks import one another: ${ring?.join(' -> ')}`);
    }
  });
});
