// A fast PNG encoder for screenshots, made to run in pieces at once.
//
// The image is 8-bit RGBA, every row with filter type 0. Its zlib stream is
// cut into bands of rows; each band is compressed on its own (in a worker)
// into fixed-Huffman deflate that ends on a byte boundary, and becomes one
// IDAT chunk. Bands may refer back into the band above: the encoder of a band
// is given the row above it, which the decoder has already inflated. The
// compressor looks for repeats at two distances only, the pixel to the left
// and the pixel above, which is where screen content repeats; everything else
// is stored as literals. That is far quicker than a general deflate, and on
// screen content nearly as small.
//
// The head (signature, IHDR, the zlib header in an IDAT of its own) and the
// tail (the Adler-32 of all bands in a last IDAT, IEND) are made on the
// calling side, which combines the bands' checksums.

const CRC_TABLE = (() => {
  const t = new Int32Array(256 * 8);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (let n = 0; n < 256; n++) {
    let c = t[n];
    for (let k = 1; k < 8; k++) {
      c = t[c & 255] ^ (c >>> 8);
      t[k * 256 + n] = c;
    }
  }
  return t;
})();

/** CRC-32 (as PNG chunks use it) of `bytes`, continuing from `crc`. */
export function crc32(bytes: Uint8Array, crc = 0): number {
  const t = CRC_TABLE;
  let c = ~crc;
  const n = bytes.length;
  let i = 0;
  for (; i + 8 <= n; i += 8) {
    const a = (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24)) ^ c;
    c =
      t[1792 + (a & 255)] ^
      t[1536 + ((a >>> 8) & 255)] ^
      t[1280 + ((a >>> 16) & 255)] ^
      t[1024 + (a >>> 24)] ^
      t[768 + bytes[i + 4]] ^
      t[512 + bytes[i + 5]] ^
      t[256 + bytes[i + 6]] ^
      t[bytes[i + 7]];
  }
  for (; i < n; i++) c = t[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return ~c >>> 0;
}

const ADLER_MOD = 65521;

/** The Adler-32 of A followed by B, from theirs and B's length. */
export function adler32Combine(a1: number, a2: number, len2: number): number {
  const rem = len2 % ADLER_MOD;
  let sum1 = a1 & 0xffff;
  let sum2 = (rem * sum1) % ADLER_MOD;
  sum1 += (a2 & 0xffff) + ADLER_MOD - 1;
  sum2 += (a1 >>> 16) + (a2 >>> 16) + ADLER_MOD - rem;
  if (sum1 >= ADLER_MOD) sum1 -= ADLER_MOD;
  if (sum1 >= ADLER_MOD) sum1 -= ADLER_MOD;
  if (sum2 >= ADLER_MOD << 1) sum2 -= ADLER_MOD << 1;
  if (sum2 >= ADLER_MOD) sum2 -= ADLER_MOD;
  return ((sum2 << 16) | sum1) >>> 0;
}

// Fixed-Huffman codes, bit-reversed for LSB-first output, with a length's
// extra bits already appended: [value, bit count] per literal and per length.
function reverse(code: number, bits: number): number {
  let r = 0;
  for (let i = 0; i < bits; i++) r |= ((code >>> i) & 1) << (bits - 1 - i);
  return r;
}

function symbolCode(sym: number): [number, number] {
  if (sym < 144) return [reverse(0x30 + sym, 8), 8];
  if (sym < 256) return [reverse(0x190 + sym - 144, 9), 9];
  if (sym < 280) return [reverse(sym - 256, 7), 7];
  return [reverse(0xc0 + sym - 280, 8), 8];
}

const LIT_VALUE = new Uint32Array(257);
const LIT_BITS = new Uint8Array(257);
for (let s = 0; s <= 256; s++) [LIT_VALUE[s], LIT_BITS[s]] = symbolCode(s);

const LEN_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LEN_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const LEN_VALUE = new Uint32Array(259);
const LEN_BITS = new Uint8Array(259);
for (let len = 3; len <= 258; len++) {
  let i = LEN_BASE.length - 1;
  while (LEN_BASE[i] > len) i--;
  const [v, b] = symbolCode(257 + i);
  LEN_VALUE[len] = v | ((len - LEN_BASE[i]) << b);
  LEN_BITS[len] = b + LEN_EXTRA[i];
}

const DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
/** The largest distance deflate can express. */
export const MAX_DISTANCE = 32768;

function distanceCode(d: number): [number, number] {
  let i = DIST_BASE.length - 1;
  while (DIST_BASE[i] > d) i--;
  return [reverse(i, 5) | ((d - DIST_BASE[i]) << 5), 5 + DIST_EXTRA[i]];
}

const MIN_MATCH = 4;
const MAX_MATCH = 258;

export interface EncodedBand {
  /** A whole IDAT chunk: length, type, data, CRC. */
  chunk: Uint8Array;
  /** Adler-32 of the band's part of the zlib stream (its rows with their filter bytes). */
  adler: number;
  /** That part's length in bytes. */
  length: number;
}

/**
 * One band of an RGBA image as an IDAT chunk. `pixels` holds `rows` rows of
 * `width` pixels, preceded by the row above the band when `withRowAbove`.
 * The deflate data ends on a byte boundary and is final only when `last`.
 */
export function encodeBand(pixels: Uint8Array | Uint8ClampedArray, width: number, rows: number, withRowAbove: boolean, last: boolean): EncodedBand {
  const rowBytes = width * 4;
  const stride = rowBytes + 1;
  const skip = withRowAbove ? 1 : 0;
  // The band's part of the zlib stream, after the row above (the history).
  const buf = new Uint8Array(stride * (rows + skip));
  for (let y = 0; y < rows + skip; y++) buf.set(pixels.subarray(y * rowBytes, (y + 1) * rowBytes), y * stride + 1);
  const start = skip * stride;
  const end = buf.length;

  // Adler-32 of buf[start, end).
  let a = 1;
  let b = 0;
  for (let i = start; i < end; ) {
    const stop = Math.min(end, i + 3800);
    for (; i < stop; i++) {
      a += buf[i];
      b += a;
    }
    a %= ADLER_MOD;
    b %= ADLER_MOD;
  }
  const adler = ((b << 16) | a) >>> 0;

  // Worst case 9 bits a byte, plus the block framing.
  const out = new Uint8Array(12 + Math.ceil(((end - start) * 9) / 8) + 16);
  let o = 8;
  let bits = 0;
  let count = 0;
  const put = (value: number, n: number) => {
    bits |= value << count;
    count += n;
    while (count >= 8) {
      out[o++] = bits & 255;
      bits >>>= 8;
      count -= 8;
    }
  };
  const [d4Value, d4Bits] = distanceCode(4);
  const up = stride <= MAX_DISTANCE;
  const [dUpValue, dUpBits] = up ? distanceCode(stride) : [0, 0];

  put(0b010, 3); // a fixed-Huffman block, not the last
  let p = start;
  while (p < end) {
    const room = Math.min(MAX_MATCH, end - p);
    // The row above first: on screens whole runs of rows repeat.
    let lenUp = 0;
    if (up && p - stride >= 0) {
      const q = p - stride;
      while (lenUp < room && buf[p + lenUp] === buf[q + lenUp]) lenUp++;
    }
    let lenLeft = 0;
    if (lenUp < room && p - 4 >= 0) {
      const q = p - 4;
      while (lenLeft < room && buf[p + lenLeft] === buf[q + lenLeft]) lenLeft++;
    }
    if (lenUp >= MIN_MATCH && lenUp >= lenLeft) {
      put(LEN_VALUE[lenUp], LEN_BITS[lenUp]);
      put(dUpValue, dUpBits);
      p += lenUp;
    } else if (lenLeft >= MIN_MATCH) {
      put(LEN_VALUE[lenLeft], LEN_BITS[lenLeft]);
      put(d4Value, d4Bits);
      p += lenLeft;
    } else {
      const s = buf[p++];
      put(LIT_VALUE[s], LIT_BITS[s]);
    }
  }
  put(LIT_VALUE[256], LIT_BITS[256]); // end of block
  // An empty stored block brings the stream to a byte boundary.
  put(0b000, 3);
  if (count > 0) put(0, 8 - count);
  out[o++] = 0;
  out[o++] = 0;
  out[o++] = 0xff;
  out[o++] = 0xff;
  if (last) {
    put(0b011, 3); // the last block: fixed Huffman, only its end
    put(LIT_VALUE[256], LIT_BITS[256]);
    if (count > 0) put(0, 8 - count);
  }
  const dataLength = o - 8;
  writeChunkFrame(out, dataLength, 'IDAT');
  const crc = crc32(out.subarray(4, o));
  writeU32(out, o, crc);
  return { chunk: out.slice(0, o + 4), adler, length: end - start };
}

function writeU32(out: Uint8Array, at: number, v: number) {
  out[at] = v >>> 24;
  out[at + 1] = (v >>> 16) & 255;
  out[at + 2] = (v >>> 8) & 255;
  out[at + 3] = v & 255;
}

function writeChunkFrame(out: Uint8Array, length: number, type: string) {
  writeU32(out, 0, length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
}

function chunk(type: string, data: number[] | Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  writeChunkFrame(out, data.length, type);
  out.set(data, 8);
  writeU32(out, 8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/** The signature, the IHDR of a width × height 8-bit RGBA image, and the zlib header. */
export function pngHead(width: number, height: number): Uint8Array {
  const ihdr = new Uint8Array(13);
  writeU32(ihdr, 0, width);
  writeU32(ihdr, 4, height);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  // 0x78 0x01: deflate, 32 KiB window, fastest level; no dictionary.
  return concat([new Uint8Array(sig), chunk('IHDR', ihdr), chunk('IDAT', [0x78, 0x01])]);
}

/** The zlib trailer (the whole stream's Adler-32) and IEND. */
export function pngTail(adler: number): Uint8Array {
  const sum = new Uint8Array(4);
  writeU32(sum, 0, adler);
  return concat([chunk('IDAT', sum), chunk('IEND', [])]);
}

export function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** Rows per band for `height` rows split `count` ways: [first row, row count] each, none empty. */
export function bands(height: number, count: number): [number, number][] {
  const n = Math.max(1, Math.min(count, height));
  const out: [number, number][] = [];
  for (let i = 0; i < n; i++) {
    const y0 = Math.floor((height * i) / n);
    const y1 = Math.floor((height * (i + 1)) / n);
    if (y1 > y0) out.push([y0, y1 - y0]);
  }
  return out;
}

/** A whole PNG from encoded bands in order. */
export function assemblePng(width: number, height: number, encoded: EncodedBand[]): Uint8Array {
  let adler = 1;
  for (const e of encoded) adler = adler32Combine(adler, e.adler, e.length);
  return concat([pngHead(width, height), ...encoded.map((e) => e.chunk), pngTail(adler)]);
}

/** The PNG of RGBA pixels in one piece, on the calling thread. */
export function encodePng(pixels: Uint8Array | Uint8ClampedArray, width: number, height: number): Uint8Array {
  return assemblePng(width, height, [encodeBand(pixels, width, height, false, true)]);
}
