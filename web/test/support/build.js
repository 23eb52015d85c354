// The pages built from the sources as they stand, into a folder of this test
// process's own: a test of the built pages never sees an older build, and test
// files running side by side never share one.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const webRoot = fileURLToPath(new URL('../..', import.meta.url));

// The folder holding the built pages, as `vite build` lays out dist/.
export async function buildPages() {
  const folder = await mkdtemp(join(tmpdir(), 'vantrel-pages-'));
  await build({
    root: webRoot,
    configFile: join(webRoot, 'vite.config.js'),
    logLevel: 'warn',
    build: { outDir: folder, emptyOutDir: true },
  });
  return folder;
}

export const removeBuild = (folder) => rm(folder, { recursive: true, force: true });
