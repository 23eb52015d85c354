// The pages' style sheets: the palette lives in shared/theme.css, the shared
// controls in shared/components.css, and a page's sheet only places them.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const srcDir = fileURLToPath(new URL('../src/', import.meta.url));
const sheetsUnder = (folder) =>
  readdirSync(path.join(srcDir, folder), { recursive: true })
    .filter((name) => name.endsWith('.css'))
    .map((name) => path.join(folder, name));
const pageSheets = sheetsUnder('pages');
const allSheets = [...pageSheets, ...sheetsUnder('shared')];
const textOf = (sheet) => readFileSync(path.join(srcDir, sheet), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

describe('style sheets', () => {
  it('keep no colour of their own in the pages', () => {
    assert.ok(pageSheets.length >= 5, String(pageSheets));
    const literals = pageSheets.flatMap((sheet) =>
      (textOf(sheet).match(/#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?)\(/gi) ?? []).map((found) => `${sheet}: ${found}`),
    );
    assert.deepEqual(literals, []);
  });

  it('use only custom properties that a sheet defines', () => {
    const defined = new Set(allSheets.flatMap((sheet) => [...textOf(sheet).matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1])));
    const unknown = allSheets.flatMap((sheet) =>
      [...textOf(sheet).matchAll(/var\(\s*(--[\w-]+)\s*([,)])/g)]
        .filter(([, name, next]) => next === ')' && !defined.has(name))
        .map(([, name]) => `${sheet}: ${name}`),
    );
    assert.deepEqual(unknown, []);
  });

  it('draw the sync state with one pulse', () => {
    const pulses = allSheets.flatMap((sheet) =>
      [...textOf(sheet).matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]).filter((name) => /pulse/.test(name)),
    );
    assert.deepEqual(pulses, ['sync-pulse']);
  });
});
