// Whether the pages may send the token to an address, the web service's base URL:
// https to any host, plain http only to this computer (localhost, 127.0.0.0/8,
// ::1), with no user name or password and nothing else. Decided on the parsed
// address, after refusing every character a web address cannot hold: the URL
// parser drops tabs, line feeds and outer spaces that the program's own parser
// refuses, and the two decide alike (tests/fixtures/service-addresses.json).
// Null for a usable address, else the text that says what is wrong with it.
const ADDRESS_CHARACTERS = /^[A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]*$/;

const isLoopbackHost = (hostname) =>
  hostname === 'localhost' || hostname === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(hostname);

export function serviceAddressProblem(address) {
  const named = `The web service address ${JSON.stringify(address)}`;
  if (!ADDRESS_CHARACTERS.test(address)) {
    return `${named} holds a character no web address may hold (a space, a control character, a backslash or a letter outside ASCII)`;
  }
  const lowered = address.toLowerCase();
  const secure = lowered.startsWith('https://');
  if (!secure && !lowered.startsWith('http://')) return `${named} must begin with https://`;
  const afterScheme = address.slice(address.indexOf('//') + 2);
  if (afterScheme.split(/[/?#]/, 1)[0].includes('@')) return `${named} must not carry a user name or password`;
  // The URL parser skips the empty authority of "https:///host" to the host after
  // it; an address names its host right after the "//".
  let hostname = '';
  try {
    if (!/^[/?#:]/.test(afterScheme)) hostname = new URL(address).hostname;
  } catch {
    // Not an address at all.
  }
  if (hostname === '') return `${named} is not a web address with a host name`;
  if (!secure && !isLoopbackHost(hostname)) {
    return `${named} would carry the token unencrypted: use https (plain http only to localhost, 127.x.x.x or [::1])`;
  }
  return null;
}
