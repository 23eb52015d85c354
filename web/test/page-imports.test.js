// Pages reach the native side only through shared/: a page module that imports
// the shell's page-side modules itself bypasses the one door they have.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseSync } from 'vite';

const srcDir = fileURLToPath(new URL('../src/', import.meta.url));
const pagesDir = path.join(srcDir, 'pages');
const shellDir = path.join(srcDir, 'shell');

const pageModules = readdirSync(pagesDir, { recursive: true })
  .filter((name) => name.endsWith('.js'))
  .map((name) => path.join(pagesDir, name));

// Every module a file names: static imports, re-exports and dynamic imports of a
// plain text.
function requestsOf(file) {
  const source = readFileSync(file, 'utf8');
  const { module, errors } = parseSync(file, source, { sourceType: 'module' });
  assert.deepEqual(errors, [], file);
  const named = module.staticImports.map(({ moduleRequest }) => moduleRequest.value);
  for (const { entries } of module.staticExports) {
    for (const entry of entries) if (entry.moduleRequest) named.push(entry.moduleRequest.value);
  }
  for (const { moduleRequest } of module.dynamicImports) {
    named.push(source.slice(moduleRequest.start, moduleRequest.end).replace(/^['"`]|['"`]$/g, ''));
  }
  return named;
}

const inShell = (file, request) =>
  request.startsWith('.') && path.resolve(path.dirname(file), request).startsWith(shellDir + path.sep);

describe('page modules', () => {
  it('are found', () => {
    assert.ok(pageModules.length > 20, String(pageModules.length));
  });

  it('import the shell only through shared/', () => {
    const direct = pageModules.flatMap((file) =>
      requestsOf(file)
        .filter((request) => inShell(file, request))
        .map((request) => `${path.relative(srcDir, file)} -> ${request}`),
    );
    assert.deepEqual(direct, []);
  });
});
