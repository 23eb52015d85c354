// Each window may call only the program commands granted to it in
// config/page-grants.json. This walks every page's module graph from its HTML
// file, collects the command bindings its modules take from shared/ipc.js, and
// compares them with the grant of the windows that show the page: a page that
// calls a command its window lacks would be refused in the program, and a grant
// no page uses is privilege nobody needs.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseSync, Visitor } from 'vite';
import { installFakeBridge } from './support/fake-bridge.js';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const ipcFile = path.join(webDir, 'src/shared/ipc.js');
const grants = JSON.parse(readFileSync(new URL('../../config/page-grants.json', import.meta.url), 'utf8'));

// The command each binding sends, found by calling it against a recording bridge.
const bridge = installFakeBridge();
const ipc = await import('../src/shared/ipc.js');
const commandOfBinding = new Map();
for (const [name, binding] of Object.entries(ipc)) {
  if (typeof binding !== 'function') continue;
  bridge.requests.length = 0;
  try {
    await binding({});
  } catch {
    // Only the request matters here.
  }
  if (bridge.requests.length > 0) commandOfBinding.set(name, bridge.requests[0].cmd);
}

function parseModule(file) {
  const source = readFileSync(file, 'utf8');
  const parsed = parseSync(file, source, { sourceType: 'module' });
  assert.deepEqual(parsed.errors, [], file);
  return { source, program: parsed.program, module: parsed.module };
}

const relative = (file) => path.relative(webDir, file);

// The binding names one module takes from ipc.js. A namespace (import * as, or the
// frozen `ipc` object) counts by the members read from it; any other use of it, or
// a dynamic import of ipc.js, leaves the names unknown and fails the test.
function bindingsUsed(file, parsed, ipcImports) {
  const used = new Set();
  const namespaces = new Set();
  for (const entry of ipcImports) {
    const imported = entry.importName.kind === 'Name' ? entry.importName.name : null;
    if (imported && imported !== 'ipc') used.add(imported);
    else namespaces.add(entry.localName.value);
  }
  if (namespaces.size === 0) return used;
  let members = 0;
  let mentions = 0;
  new Visitor({
    MemberExpression(node) {
      if (node.object.type === 'Identifier' && namespaces.has(node.object.name) && !node.computed) {
        used.add(node.property.name);
        members += 1;
      }
    },
    Identifier(node) {
      if (namespaces.has(node.name)) mentions += 1;
    },
  }).visit(parsed.program);
  // Each namespace is named once where it is imported, and otherwise only as `ns.binding`.
  assert.equal(mentions, members + namespaces.size, `${relative(file)} uses the ipc namespace other than by naming a binding`);
  return used;
}

function resolveSpecifier(from, specifier) {
  if (specifier.startsWith('/')) return path.join(webDir, specifier);
  if (specifier.startsWith('.')) return path.resolve(path.dirname(from), specifier);
  return null; // a package: it calls no command of ours
}

// The page's module and every module it reaches, with the bindings each takes.
function pageGraph(page) {
  const html = readFileSync(path.join(webDir, page), 'utf8');
  const entries = [...html.matchAll(/<script type="module"[^>]*src="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(entries.length > 0, `${page} loads a module`);
  const bindings = new Map();
  const modules = new Set();
  const pending = entries.map((src) => resolveSpecifier(path.join(webDir, page), src));
  while (pending.length > 0) {
    const file = pending.pop();
    if (modules.has(file) || !/\.m?js$/.test(file)) continue;
    modules.add(file);
    if (file === ipcFile) continue;
    const parsed = parseModule(file);
    const ipcImports = [];
    for (const { moduleRequest, entries: imported } of parsed.module.staticImports) {
      const target = resolveSpecifier(file, moduleRequest.value);
      if (target === ipcFile) ipcImports.push(...imported);
      else if (target) pending.push(target);
    }
    for (const { entries: exported } of parsed.module.staticExports) {
      for (const entry of exported) {
        if (!entry.moduleRequest) continue;
        const target = resolveSpecifier(file, entry.moduleRequest.value);
        assert.notEqual(target, ipcFile, `${relative(file)} passes ipc.js bindings on: import them where they are used`);
        if (target) pending.push(target);
      }
    }
    for (const { moduleRequest } of parsed.module.dynamicImports) {
      const source = parsed.source.slice(moduleRequest.start, moduleRequest.end);
      const specifier = /^(['"])(.*)\1$/.exec(source)?.[2];
      assert.ok(specifier, `${relative(file)} imports a module whose name is computed`);
      const target = resolveSpecifier(file, specifier);
      assert.notEqual(target, ipcFile, `${relative(file)} loads ipc.js lazily: the bindings it takes cannot be told`);
      if (target) pending.push(target);
    }
    bindings.set(file, bindingsUsed(file, parsed, ipcImports));
  }
  return { modules, bindings };
}

function commandsOf(page) {
  const commands = new Set();
  for (const [file, names] of pageGraph(page).bindings) {
    for (const name of names) {
      assert.ok(name in ipc, `${relative(file)} imports ${name}, which ipc.js does not export`);
      if (commandOfBinding.has(name)) commands.add(commandOfBinding.get(name));
    }
  }
  return commands;
}

const sorted = (items) => [...items].sort();

// Window patterns know one wildcard, "*", standing for any run of characters.
const matchesLabel = (pattern, label) => {
  const parts = pattern.split('*').map((part) => part.replace(/[^\w-]/g, '\\$&'));
  return new RegExp(`^${parts.join('.*')}$`).test(label);
};

describe('program commands granted per window', () => {
  it('grants each window exactly the commands its page calls', () => {
    for (const { labels, page, commands } of grants.windows) {
      assert.deepEqual(sorted(commands), sorted(commandsOf(page)),
        `${labels.join(', ')} (${page}): + granted and not called, - called and not granted`);
    }
  });

  it('names every page once, and every command a binding sends', () => {
    const pages = readdirSync(webDir).filter((name) => name.endsWith('.html'));
    assert.deepEqual(sorted(grants.windows.map(({ page }) => page)), sorted(pages));
    const known = new Set(commandOfBinding.values());
    for (const { labels, commands } of grants.windows) {
      for (const command of commands) assert.ok(known.has(command), `${labels}: ${command} is no command of ipc.js`);
    }
  });

  it('opens each window on the page its grant names', async () => {
    const windows = await import('../src/shared/windows.js');
    const opened = [
      windows.preferencesWindow,
      windows.dashboardWindow,
      windows.overlayWindow(null, 'region'),
      windows.editorWindow('editor-3', 'c1'),
      windows.editorWindow('editor-1700000000000'),
      windows.multiEditorWindow('multi-editor-4', 2),
    ];
    for (const { label, options } of opened) {
      const page = new URL(options.url, 'vantrel://pages/').pathname.slice(1);
      const grant = grants.windows.filter(({ labels }) => labels.some((pattern) => matchesLabel(pattern, label)));
      assert.deepEqual(grant.map((entry) => entry.page), [page], label);
    }
  });

  it('leaves ipc.js the only module that sends program commands', () => {
    const shellNames = /^(plugin:|__)/;
    const files = grants.windows.flatMap(({ page }) => [...pageGraph(page).modules]);
    for (const file of new Set(files)) {
      if (file === ipcFile) continue;
      new Visitor({
        CallExpression(node) {
          if (node.callee.type !== 'Identifier' || node.callee.name !== 'invoke') return;
          const [first] = node.arguments;
          const name = first?.type === 'Literal' ? first.value : null;
          assert.ok(typeof name === 'string' && shellNames.test(name), `${relative(file)} invokes ${name ?? 'a computed name'}`);
        },
      }).visit(parseModule(file).program);
    }
  });
});
