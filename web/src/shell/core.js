// The page end of the native bridge. A request is one JSON text. In the program,
// byte values in it (Uint8Array, ArrayBuffer) travel beside that text on the
// program's carrier, raw, and byte values of the answer come back as Uint8Arrays
// (as arrays of numbers when one value holds more buffers than a message carries).
// Without the carrier, requests go through the "vantrel" script message handler
// with byte values as arrays of numbers. The native side answers {"ok": value} or
// {"error": text}; rejections are plain strings, because the pages show a
// refusal's text as it stands.

export function invoke(cmd, args = {}) {
  const carrier = globalThis.__vantrelCarrier;
  if (carrier) return invokeCarried(carrier, cmd, args);
  const bridge = globalThis.webkit?.messageHandlers?.vantrel;
  if (!bridge) {
    return Promise.reject(`Failed to send ${cmd}: the native bridge is missing`);
  }
  let request;
  try {
    request = requestWithBytesInline(cmd, args);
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
    (text) => readReply(cmd, text, []),
    (error) => Promise.reject(`Failed to send ${cmd}: ${describe(error)}`),
  );
}

// The native side holds events back for a window until its page says that its
// module has run, so every page module ends with this call.
export function ready() {
  painted();
  return invoke('__ready', {});
}

// Tells the native side once the next frame is on screen, a frame after the one that
// shows what the page paints now, and resolves then: a window without a compositing
// manager is cut to it then, and shows nothing before its page's first frame. A page
// whose outline changes calls it again.
export function painted() {
  if (typeof requestAnimationFrame !== 'function') return Promise.resolve();
  return new Promise((resolve) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        invoke('__painted', {}).catch(() => {});
        resolve();
      }),
    ),
  );
}

// The label that the native side gave this page's window before any script ran.
export function currentLabel() {
  return globalThis.__vantrelShell?.label ?? '';
}

// The most byte buffers one carrier message takes (the program's carrier says why);
// a request with more sends its bytes inside the text, as numbers.
const MAX_CARRIED_BUFFERS = 252;

function requestWithBytesInline(cmd, args) {
  return JSON.stringify({ cmd, args }, (key, value) => {
    const bytes = byteView(value);
    return bytes ? Array.from(bytes) : value;
  });
}

function byteView(value) {
  if (value instanceof Uint8Array || value instanceof Uint8ClampedArray) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return null;
}

// The request's text with null in the place of each byte value, and "bytes"
// listing those places in the order the buffers go: [{at: [...path], size}].
function carriedRequest(cmd, args, buffers) {
  const listed = [];
  const places = new Map();
  const text = JSON.stringify({ cmd, args }, function place(key, value) {
    const at = places.has(this) ? [...places.get(this), Array.isArray(this) ? Number(key) : key] : [];
    const bytes = byteView(value);
    if (bytes) {
      listed.push({ at, size: bytes.byteLength });
      buffers.push(bytes);
      return null;
    }
    if (value !== null && typeof value === 'object') places.set(value, at);
    return value;
  });
  return listed.length === 0 ? text : `${text.slice(0, -1)},"bytes":${JSON.stringify(listed)}}`;
}

function invokeCarried(carrier, cmd, args) {
  return new Promise((resolve, reject) => {
    const buffers = [];
    try {
      let request = carriedRequest(cmd, args, buffers);
      if (buffers.length > MAX_CARRIED_BUFFERS) {
        request = requestWithBytesInline(cmd, args);
        buffers.length = 0;
      }
      carrier.send(request, buffers, (failure, header, answered) => {
        if (failure !== null) {
          reject(`Failed to send ${cmd}: ${describe(failure)}`);
          return;
        }
        try {
          resolve(readReply(cmd, header, answered));
        } catch (reason) {
          reject(reason);
        }
      });
    } catch (error) {
      reject(`Failed to send ${cmd}: ${describe(error)}`);
    }
  });
}

function readReply(cmd, text, buffers) {
  let reply;
  try {
    reply = JSON.parse(text);
  } catch (error) {
    throw `Failed to read the reply to ${cmd}: ${describe(error)}`;
  }
  if (reply !== null && typeof reply === 'object' && !Array.isArray(reply)) {
    if (Object.hasOwn(reply, 'error')) throw reply.error;
    if (Object.hasOwn(reply, 'ok')) {
      placeBytes(cmd, reply, reply.bytes ?? [], buffers);
      return reply.ok;
    }
  }
  throw `Failed to read the reply to ${cmd}: neither ok nor error`;
}

// Puts each buffer that came with a reply where its header says.
function placeBytes(cmd, reply, listed, buffers) {
  const refuse = (why) => {
    throw `Failed to read the reply to ${cmd}: ${why}`;
  };
  if (!Array.isArray(listed) || listed.length !== buffers.length) {
    refuse(`${listed.length} byte values listed, ${buffers.length} came`);
  }
  listed.forEach(({ at, size }, index) => {
    if (!Array.isArray(at) || at.length === 0) refuse(`byte value ${index} has no place`);
    const buffer = buffers[index];
    if (buffer.length !== size) refuse(`byte value ${index} has ${buffer.length} bytes, not ${size}`);
    let holder = reply;
    for (const step of at.slice(0, -1)) holder = holder?.[step];
    const last = at[at.length - 1];
    if (holder === null || typeof holder !== 'object' || holder[last] !== null) {
      refuse(`byte value ${index} has no place`);
    }
    holder[last] = buffer;
  });
}

function describe(error) {
  return typeof error === 'string' ? error : String(error?.message ?? error);
}
