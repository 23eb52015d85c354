// Prints the command each binding of web/src/shared/ipc.js sends, one "command
// binding" pair a line: every function the module exports is called once against
// a bridge that records requests, and one that sends none is no binding.
import { installFakeBridge } from '../../../web/test/support/fake-bridge.js';

const bridge = installFakeBridge();
const bindings = await import('../../../web/src/shared/ipc.js');
for (const [name, value] of Object.entries(bindings)) {
  if (typeof value !== 'function') continue;
  bridge.requests.length = 0;
  try {
    await value({});
  } catch {
    // Only the request matters here.
  }
  for (const { cmd } of bridge.requests) console.log(`${cmd} ${name}`);
}
