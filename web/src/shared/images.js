// Picture helpers shared by the pages that receive PNG bytes.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const IHDR = [0x49, 0x48, 0x44, 0x52];
// Signature, then the first chunk's length and type, then width and height.
const HEADER_END = 24;
const LARGEST_SIDE = 0x7fffffff;

// Width and height of a PNG as its header states them; 0 x 0 when the bytes do not
// begin as a PNG does. Read from the header rather than decoded: a 4K capture takes
// a browser more than a second to decode and the size is all that is wanted here.
export function decodePngSize(bytes) {
  const none = { width: 0, height: 0 };
  const view = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes ?? []);
  if (view.length < HEADER_END) return none;
  const matches = (expected, at) => expected.every((byte, i) => view[at + i] === byte);
  if (!matches(PNG_SIGNATURE, 0) || !matches(IHDR, 12)) return none;
  const read = (at) => new DataView(view.buffer, view.byteOffset + at, 4).getUint32(0);
  const width = read(16);
  const height = read(20);
  if (width === 0 || height === 0 || width > LARGEST_SIDE || height > LARGEST_SIDE) return none;
  return { width, height };
}
