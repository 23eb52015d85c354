// The default browser of one run: a handler of ours for http and https links in
// the run's private data folder, which writes down each address it is given.
// Start the program with `ownData` and install it from `beforeStart`.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { waitFor } from './harness.mjs';

export function installBrowser(dataHome) {
  const record = join(dataHome, 'opened.txt');
  const handler = join(dataHome, 'record-url');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(handler, 0o755);
  const applications = join(dataHome, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, 'vantrel-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${handler} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n');
  writeFileSync(join(applications, 'mimeapps.list'), '[Default Applications]\n' +
    'x-scheme-handler/https=vantrel-test-browser.desktop\nx-scheme-handler/http=vantrel-test-browser.desktop\n');
  return record;
}

// The addresses the browser has been given so far, once there are `count` of them.
export function openedAddresses(record, count = 1) {
  return waitFor(`${count} addresses opened in the browser`, () => {
    const lines = existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : [];
    return lines.length >= count ? lines : null;
  });
}
