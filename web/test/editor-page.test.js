import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { unknownType } from './support/registry.js';
import { keepFetchLocal, startWebService } from './support/web-service.js';

// The editor page loads the web-service client, whose version check must reach
// the fake service only.
const service = await startWebService();
const local = keepFetchLocal(service);
after(async () => {
  local.restore();
  await service.close();
});
const { baseName, parseAnnotationsJson, readStoredAnnotations, setAsideText } = await import('../src/pages/editor/page.js');
const { defaultBaseUrl, getBaseUrl } = await import('../src/shared/api.js');

describe('editor page functions', () => {
  it('reads a stored annotation text as a list, and anything else as an empty one', () => {
    const cases = [
      [null, []],
      [undefined, []],
      ['', []],
      ['not json', []],
      ['{"id":"a"}', []],
      ['"[]"', []],
      ['[]', []],
      [JSON.stringify([{ id: 'a', type: unknownType }]), [{ id: 'a', type: unknownType }]],
    ];
    for (const [text, expected] of cases) assert.deepEqual(parseAnnotationsJson(text), expected, String(text));
  });

  it('sets aside stored annotations that are no annotation list, item by item, and says how many', () => {
    const deep = (n) => `${'['.repeat(n)}${']'.repeat(n)}`;
    const rect = { id: 'r', type: 'rect', props: { x: 1, y: 2, width: 3, height: 4 } };
    const arrow = { id: 'a', type: 'arrow', props: { x: 0, y: 0, points: [0, 0, 5, 5] } };
    // text, the list kept, what was set aside
    const cases = [
      [null, [], 0],
      ['', [], 0],
      [JSON.stringify([rect, arrow]), [rect, arrow], 0],
      ['not json', [], 'all'],
      ['{"id":"a"}', [], 'all'],
      [deep(100000), [], 1],
      [`[{"id":"d","type":"rect","props":{"x":${deep(50000)}}},${JSON.stringify(rect)}]`, [rect], 1],
      [`[1,"two",null,[${JSON.stringify(rect)}],${JSON.stringify(arrow)}]`, [arrow], 4],
    ];
    for (const [text, list, setAside] of cases) {
      const read = readStoredAnnotations(text);
      const name = String(text).slice(0, 40);
      assert.deepEqual(read, { list, setAside }, name);
      assert.doesNotThrow(() => structuredClone(read.list), name);
    }
    assert.equal(setAsideText(0), null);
    assert.equal(setAsideText(1), '1 saved annotation could not be read and was set aside. Saving replaces them.');
    assert.equal(setAsideText(3), '3 saved annotations could not be read and were set aside. Saving replaces them.');
    assert.equal(setAsideText('all'), 'The saved annotations could not be read and were set aside. Saving replaces them.');
  });

  it('names a record by the last part of its path', () => {
    const cases = [
      ['/home/u/.local/share/vantreldesktop/captures/vantrel-1.png', 'vantrel-1.png'],
      ['C:\\Users\\u\\Pictures\\shot.png', 'shot.png'],
      ['mixed/dir\\file.png', 'file.png'],
      ['plain.png', 'plain.png'],
      ['/trailing/', ''],
    ];
    for (const [path, expected] of cases) assert.equal(baseName(path), expected, path);
  });

  it('takes the base URL from the settings, else the default, and none from settings it cannot read', async () => {
    const cases = [
      [async () => ({ vantrel_url: 'https://service.test' }), 'https://service.test'],
      [async () => ({ vantrel_url: '' }), defaultBaseUrl],
      [async () => ({ vantrel_url: null }), defaultBaseUrl],
      [async () => ({}), defaultBaseUrl],
    ];
    for (const [getSettings, expected] of cases) assert.equal(await getBaseUrl(getSettings), expected);
    assert.equal(defaultBaseUrl, 'https://vantrel.example');
    await assert.rejects(getBaseUrl(async () => Promise.reject('Failed to read settings: file is larger than 1 MiB')), {
      message: 'Syncing and signed-in actions wait until the settings can be read: Failed to read settings: file is larger than 1 MiB',
    });
  });
});
