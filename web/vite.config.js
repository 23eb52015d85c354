import { defineConfig } from 'vite';

// The native build embeds dist/ as it is, so every name the pages refer to is
// fixed at build time: one script module and one style sheet per page, and the
// shared modules in their own named chunks.
const sharedChunks = [
  { name: 'ipc', test: /\/src\/(shared\/ipc|shell\/core)\.js$|modulepreload-polyfill/ },
  { name: 'toast', test: /\/src\/shared\/toast\.(js|css)$/ },
  { name: 'event', test: /\/src\/shell\/event\.js$/ },
  { name: 'window', test: /\/src\/shell\/window\.js$/ },
  { name: 'api', test: /\/src\/shell\/(dialog|opener)\.js$/ },
];

export default defineConfig({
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
