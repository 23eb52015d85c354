// Inflates zlib data (RFC 1950, 1951) through one fixed window: the output is handed
// on a piece at a time and no memory is allocated per piece. The engine's own
// inflater gives each piece a buffer of its own, which a worker collects too late:
// a 4K capture inflates to 25 MB.

const WINDOW = 1 << 15;
const FLUSH_AT = WINDOW * 3;
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DISTANCE_BASE = [
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
  8193, 12289, 16385, 24577,
];
const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

const fail = (why) => {
  throw new Error(`Broken image data: ${why}`);
};

// Fills `table` with the lookup of the canonical code of `lengths`: indexed by the
// next `bits` input bits (least significant first), each entry holds
// symbol << 4 | length. Answers the table and its `bits`.
function huffmanTable(lengths, table = new Int32Array(1 << 15)) {
  let bits = 0;
  for (const length of lengths) bits = Math.max(bits, length);
  const counts = new Int32Array(16);
  for (const length of lengths) counts[length] += 1;
  counts[0] = 0;
  const next = new Int32Array(16);
  for (let length = 1, code = 0; length <= 15; length += 1) {
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
  }
  const size = 1 << bits;
  table.fill(0, 0, size);
  for (let symbol = 0; symbol < lengths.length; symbol += 1) {
    const length = lengths[symbol];
    if (length === 0) continue;
    const code = next[length];
    next[length] += 1;
    let reversed = 0;
    for (let i = 0; i < length; i += 1) reversed |= ((code >> i) & 1) << (length - 1 - i);
    for (let at = reversed; at < size; at += 1 << length) table[at] = (symbol << 4) | length;
  }
  return { table, bits };
}

const FIXED_LITERALS = huffmanTable(Array.from({ length: 288 }, (_, i) => (i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8)));
const FIXED_DISTANCES = huffmanTable(new Array(30).fill(5));

// Calls `consume(piece)` with the inflated bytes in order; each piece is a view of
// the window, valid only during the call. Fails for data that is not zlib's.
export function inflate(input, consume) {
  if (input.length < 2 || (input[0] & 15) !== 8 || ((input[0] << 8) | input[1]) % 31 !== 0 || input[1] & 32) {
    fail('no zlib header');
  }
  let at = 2;
  let bitBuffer = 0;
  let bitCount = 0;
  const need = (count) => {
    while (bitCount < count) {
      if (at >= input.length) fail('data ends early');
      bitBuffer |= input[at] << bitCount;
      at += 1;
      bitCount += 8;
    }
  };
  const take = (count) => {
    need(count);
    const value = bitBuffer & ((1 << count) - 1);
    bitBuffer >>>= count;
    bitCount -= count;
    return value;
  };
  const decode = ({ table, bits }) => {
    // Near the end of the data fewer bits than the table's width remain.
    while (bitCount < bits && at < input.length) {
      bitBuffer |= input[at] << bitCount;
      at += 1;
      bitCount += 8;
    }
    const entry = table[bitBuffer & ((1 << bits) - 1)];
    const length = entry & 15;
    if (length === 0 || length > bitCount) fail('bad code');
    bitBuffer >>>= length;
    bitCount -= length;
    return entry >> 4;
  };

  const out = new Uint8Array(FLUSH_AT + 258);
  // A dynamic block's tables are made again for every block, into the same memory:
  // a capture holds a hundred blocks or more.
  const literalTable = new Int32Array(1 << 15);
  const distanceTable = new Int32Array(1 << 15);
  const lengthTable = new Int32Array(1 << 7);
  let written = 0;
  // Hands on everything past the kept window, then keeps the last window only.
  let handed = 0;
  const pass = () => {
    consume(out.subarray(handed, written));
    out.copyWithin(0, written - WINDOW, written);
    written = WINDOW;
    handed = WINDOW;
  };

  for (let last = 0; !last; ) {
    last = take(1);
    const type = take(2);
    if (type === 0) {
      bitBuffer = 0;
      bitCount = 0;
      if (at + 4 > input.length) fail('data ends early');
      const length = input[at] | (input[at + 1] << 8);
      if ((length ^ (input[at + 2] | (input[at + 3] << 8))) !== 0xffff) fail('bad stored block');
      at += 4;
      if (at + length > input.length) fail('data ends early');
      for (let i = 0; i < length; i += 1) {
        out[written] = input[at + i];
        written += 1;
        if (written >= FLUSH_AT) pass();
      }
      at += length;
      continue;
    }
    let literals = FIXED_LITERALS;
    let distances = FIXED_DISTANCES;
    if (type === 2) {
      const literalCount = take(5) + 257;
      const distanceCount = take(5) + 1;
      const codeLengthCount = take(4) + 4;
      const codeLengths = new Array(19).fill(0);
      for (let i = 0; i < codeLengthCount; i += 1) codeLengths[CODE_LENGTH_ORDER[i]] = take(3);
      const lengthCode = huffmanTable(codeLengths, lengthTable);
      const lengths = [];
      while (lengths.length < literalCount + distanceCount) {
        const symbol = decode(lengthCode);
        if (symbol < 16) lengths.push(symbol);
        else if (symbol === 16) {
          if (lengths.length === 0) fail('repeat without a length');
          const previous = lengths[lengths.length - 1];
          for (let n = 3 + take(2); n > 0; n -= 1) lengths.push(previous);
        } else {
          for (let n = symbol === 17 ? 3 + take(3) : 11 + take(7); n > 0; n -= 1) lengths.push(0);
        }
      }
      if (lengths.length !== literalCount + distanceCount) fail('too many lengths');
      literals = huffmanTable(lengths.slice(0, literalCount), literalTable);
      distances = huffmanTable(lengths.slice(literalCount), distanceTable);
    } else if (type !== 1) {
      fail('bad block type');
    }
    for (;;) {
      const symbol = decode(literals);
      if (symbol < 256) {
        out[written] = symbol;
        written += 1;
      } else if (symbol === 256) {
        break;
      } else {
        const code = symbol - 257;
        if (code >= 29) fail('bad length');
        const length = LENGTH_BASE[code] + take(LENGTH_EXTRA[code]);
        const distanceCode = decode(distances);
        if (distanceCode >= 30) fail('bad distance');
        const distance = DISTANCE_BASE[distanceCode] + take(DISTANCE_EXTRA[distanceCode]);
        if (distance > written) fail('distance too far back');
        if (distance >= length) {
          out.copyWithin(written, written - distance, written - distance + length);
        } else {
          for (let i = 0; i < length; i += 1) out[written + i] = out[written + i - distance];
        }
        written += length;
      }
      if (written >= FLUSH_AT) pass();
    }
  }
  consume(out.subarray(handed, written));
}
