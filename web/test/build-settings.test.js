// The build's texts that the pages carry: the page build's own defaults are the
// native build's, the native build's values replace them, and the pages hold them.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { buildPages, removeBuild } from './support/build.js';
import { appVersion, defaultBaseUrl, tokenPrefix } from '../src/shared/build-settings.js';

const cmake = readFileSync(new URL('../../src/CMakeLists.txt', import.meta.url), 'utf8');
const cacheDefault = (name) => new RegExp(`set\\(${name} "([^"]*)" CACHE STRING`).exec(cmake)?.[1];
const projectVersion = /project\(vantrel_desktop VERSION ([^ )]+)/.exec(
  readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8'),
)?.[1];
const settingsFile = fileURLToPath(new URL('../src/shared/build-settings.js', import.meta.url));

describe('build settings', () => {
  it('default to the values of the native build', () => {
    assert.equal(appVersion, projectVersion);
    assert.equal(defaultBaseUrl, cacheDefault('VANTREL_DEFAULT_BASE_URL'));
    assert.equal(tokenPrefix, cacheDefault('VANTREL_TOKEN_PREFIX'));
  });

  it('take the values the native build passes in the environment', async () => {
    process.env.VANTREL_VERSION = '1.0.0-rc.1';
    process.env.VANTREL_DEFAULT_BASE_URL = 'https://other.example';
    process.env.VANTREL_TOKEN_PREFIX = 'o"ther_';
    try {
      const { default: config } = await import('../vite.config.js?environment');
      const plugin = config.plugins.find((p) => p.name === 'vantrel-build-settings');
      assert.equal(
        plugin.load(settingsFile),
        'export const appVersion = "1.0.0-rc.1";\nexport const defaultBaseUrl = "https://other.example";\nexport const tokenPrefix = "o\\"ther_";',
      );
      assert.equal(plugin.load(fileURLToPath(new URL('../src/shared/api.js', import.meta.url))), null);
    } finally {
      delete process.env.VANTREL_VERSION;
      delete process.env.VANTREL_DEFAULT_BASE_URL;
      delete process.env.VANTREL_TOKEN_PREFIX;
    }
  });

  it('reach the built pages', async () => {
    const built = await buildPages();
    try {
      const assets = join(built, 'assets');
      const client = readdirSync(assets).filter((name) => /^web-service-.*\.js$/.test(name));
      assert.equal(client.length, 1, 'one chunk for the web-service client');
      assert.ok(readFileSync(join(assets, client[0]), 'utf8').includes(defaultBaseUrl));
    } finally {
      await removeBuild(built);
    }
  });
});
