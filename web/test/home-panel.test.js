import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { baseName, captureName, timeAgo } from '../src/shared/library-text.js';

const NOW = Date.parse('2025-06-01T12:00:00Z');
const secondsAgo = (s) => new Date(NOW - s * 1000).toISOString();

describe('relative time of a record', () => {
  // time text, expected age
  const cases = [
    [secondsAgo(0), 'Just now'],
    [secondsAgo(59), 'Just now'],
    [secondsAgo(59.999), 'Just now'],
    [secondsAgo(60), '1m ago'],
    [secondsAgo(3599), '59m ago'],
    [secondsAgo(3600), '1h ago'],
    [secondsAgo(86399), '23h ago'],
    [secondsAgo(86400), '1d ago'],
    [secondsAgo(86400 * 400), '400d ago'],
    [secondsAgo(-3600), 'Just now'],
    // the library's own zoneless times are UTC, whatever the machine's zone
    ['2025-06-01 11:59:00', '1m ago'],
    ['2025-06-01 07:00:00', '5h ago'],
    ['2025-06-01T11:55:00', '5m ago'],
    ['2025-06-01 11:58', '2m ago'],
    ['2025-06-01 11:59:30.250', 'Just now'],
    // times with a zone count as they say
    ['2025-06-01T11:00:00.000Z', '1h ago'],
    ['2025-06-01T13:00:00+02:00', '1h ago'],
    ['2025-06-01T06:00:00-05:00', '1h ago'],
    // no time: no age
    ['', ''],
    ['yesterday', ''],
    ['2025-13-45 10:00:00', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [text, expected] of cases) {
    it(`${JSON.stringify(text)} reads ${JSON.stringify(expected)}`, () => {
      assert.equal(timeAgo(text, NOW), expected);
    });
  }

  it('reads zoneless times as UTC in any time zone of the machine', async () => {
    const { execFileSync } = await import('node:child_process');
    const script = `import('${new URL('../src/shared/library-text.js', import.meta.url).href}')
      .then(({ timeAgo }) => process.stdout.write(timeAgo('2025-06-01 11:59:00', ${NOW})))`;
    for (const zone of ['America/Los_Angeles', 'Pacific/Kiritimati']) {
      const shown = execFileSync(process.execPath, ['-e', script], { env: { ...process.env, TZ: zone } });
      assert.equal(String(shown), '1m ago', zone);
    }
  });
});

describe('names of capture files', () => {
  // file path, base name, name on a card
  const cases = [
    ['/home/u/.local/share/vantreldesktop/captures/vantrel-1.png', 'vantrel-1.png', 'vantrel-1.png'],
    ['C:\\Users\\u\\Pictures\\shot.png', 'shot.png', 'shot.png'],
    ['/mixed\\dir/part\\name.png', 'name.png', 'name.png'],
    ['plain.png', 'plain.png', 'plain.png'],
    ['/ends/in/slash/', '', 'capture'],
    ['C:\\ends\\in\\backslash\\', '', 'capture'],
    ['', '', 'capture'],
    [null, '', 'capture'],
  ];
  for (const [path, base, shown] of cases) {
    it(`${JSON.stringify(path)}`, () => {
      assert.equal(baseName(path), base);
      assert.equal(captureName(path), shown);
    });
  }
});
