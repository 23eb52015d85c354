// The page end of the native bridge. Requests leave as one JSON text through the
// "vantrel" script message handler; the native side always answers with a JSON
// text, {"ok": value} or {"error": text}. Rejections are plain strings, because
// the pages show a refusal's text as it stands.

export function invoke(cmd, args = {}) {
  const bridge = globalThis.webkit?.messageHandlers?.vantrel;
  if (!bridge) {
    return Promise.reject(`Failed to send ${cmd}: the native bridge is missing`);
  }
  let request;
  try {
    request = JSON.stringify({ cmd, args });
  } catch (error) {
    return Promise.reject(`Failed to send ${cmd}: ${describe(error)}`);
  }
  let answer;
  try {
    answer = bridge.postMessage(request);
  } catch (error) {
    return Promise.reject(`Failed to send ${cmd}: ${describe(error)}`);
  }
  return Promise.resolve(answer).then(
    (text) => readReply(cmd, text),
    (error) => Promise.reject(`Failed to send ${cmd}: ${describe(error)}`),
  );
}

// The native side holds events back for a window until its page says that its
// module has run, so every page module ends with this call.
export function ready() {
  return invoke('__ready', {});
}

// The label that the native side gave this page's window before any script ran.
export function currentLabel() {
  return globalThis.__vantrelShell?.label ?? '';
}

function readReply(cmd, text) {
  let reply;
  try {
    reply = JSON.parse(text);
  } catch (error) {
    throw `Failed to read the reply to ${cmd}: ${describe(error)}`;
  }
  if (reply !== null && typeof reply === 'object' && !Array.isArray(reply)) {
    if (Object.hasOwn(reply, 'error')) throw reply.error;
    if (Object.hasOwn(reply, 'ok')) return reply.ok;
  }
  throw `Failed to read the reply to ${cmd}: neither ok nor error`;
}

function describe(error) {
  return typeof error === 'string' ? error : String(error?.message ?? error);
}
