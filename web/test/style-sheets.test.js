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

  // An animation whose keyframes no sheet defines does nothing, and a second
  // definition of a name replaces the first in every page that loads both.
  it('animate only with keyframes a sheet defines, each name once', () => {
    const timing = /^(?:[\d.]+m?s|infinite|[\d.]+|linear|ease(?:-in|-out|-in-out)?|step-(?:start|end)|normal|reverse|alternate(?:-reverse)?|none|forwards|backwards|both|running|paused)$/;
    const defined = allSheets.flatMap((sheet) => [...textOf(sheet).matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]));
    assert.deepEqual(defined.filter((name, i) => defined.indexOf(name) !== i), [], 'defined twice');
    const used = allSheets.flatMap((sheet) =>
      [...textOf(sheet).matchAll(/\banimation(?:-name)?\s*:\s*([^;}]+)/g)].flatMap(([, value]) =>
        value.split(',').map((one) => [sheet, one.trim().split(/\s+/).find((word) => !timing.test(word))]),
      ),
    );
    assert.ok(used.length > 0);
    assert.deepEqual(used.filter(([, name]) => !defined.includes(name)).map(([sheet, name]) => `${sheet}: ${name}`), []);
  });
});
