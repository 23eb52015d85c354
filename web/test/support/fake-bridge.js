// A stand-in for the native end of the bridge inside node: it records every
// request and answers with whatever the test's responder returns.
export function installFakeBridge(responder = () => ({ ok: null })) {
  const requests = [];
  globalThis.__vantrelShell = { label: 'test-window' };
  globalThis.webkit = {
    messageHandlers: {
      vantrel: {
        postMessage(text) {
          const request = JSON.parse(text);
          requests.push(request);
          return Promise.resolve(responder(request)).then((reply) => JSON.stringify(reply));
        },
      },
    },
  };
  return {
    requests,
    setResponder(next) {
      responder = next;
    },
  };
}
