import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import * as builtIn from './src/shared/build-settings.js';

// The native build passes its settings (CMake cache variables) in the environment;
// without them the module keeps its own values, the same defaults.
function buildSettings() {
  const file = fileURLToPath(new URL('src/shared/build-settings.js', import.meta.url));
  const values = {
    appVersion: process.env.VANTREL_VERSION ?? builtIn.appVersion,
    defaultBaseUrl: process.env.VANTREL_DEFAULT_BASE_URL ?? builtIn.defaultBaseUrl,
    tokenPrefix: process.env.VANTREL_TOKEN_PREFIX ?? builtIn.tokenPrefix,
  };
  return {
    name: 'vantrel-build-settings',
    load(id) {
      if (id !== file) return null;
      return Object.entries(values)
        .map(([name, value]) => `export const ${name} = ${JSON.stringify(value)};`)
        .join('\n');
    },
  };
}

// The native build embeds dist/ as it is, so every name the pages refer to is
// fixed at build time: one script module and one style sheet per page, and the
// shared modules in their own named chunks.
const sharedChunks = [
  { name: 'ipc', test: /\/src\/(shared\/(ipc|shell)|shell\/core)\.js$|modulepreload-polyfill/ },
  { name: 'toast', test: /\/src\/shared\/toast\.(js|css)$/ },
  { name: 'event', test: /\/src\/shell\/event\.js$/ },
  { name: 'window', test: /\/src\/(shell\/window|shared\/windows)\.js$/ },
  { name: 'api', test: /\/src\/shell\/(dialog|opener)\.js$/ },
  { name: 'web-service', test: /\/src\/shared\/(api|build-settings|update-gate)\.js$/ },
  { name: 'device-pairing', test: /\/src\/shared\/device-pairing\.js$/ },
  { name: 'sync', test: /\/src\/shared\/sync\.js$/ },
];

export default defineConfig({
  plugins: [buildSettings()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    rolldownOptions: {
      input: {
        main: 'index.html',
        toolbar: 'toolbar.html',
        overlay: 'overlay.html',
        dashboard: 'dashboard.html',
        settings: 'settings.html',
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        codeSplitting: { includeDependenciesRecursively: false, groups: sharedChunks },
      },
    },
  },
});
