// A fast PNG encoder for screenshots, made to run in pieces at once.
//
// The image is 8-bit RGBA. Each row gets the PNG filter (none, Sub, Up or
// Paeth) whose residuals have the smallest sum of magnitudes, the usual
// heuristic: screen content stays runs of equal bytes, photos become small
// numbers that Huffman codes pack well. The zlib stream is cut into bands of
// rows; each band is compressed on its own (in a worker) into deflate blocks
// that end on a byte boundary, and becomes one IDAT chunk. The compressor
// looks for repeats at two distances only, the pixel to the left and the
// pixel above, which is where screen content repeats; everything else is a
// literal. Each block of symbols is written with the cheapest of its own
// Huffman codes, the fixed codes, or stored bytes. That is far quicker than a
// general deflate, and on screen content nearly as small.
//
// A band's filters look at the row above it (the band's pixels start with it),
// but its matches never reach back into the band above: the encoder does not
// know which filter that band gave its last row.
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

// Deflate's length and distance symbols: base value and extra bits.
const LEN_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LEN_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
/** The largest distance deflate can express. */
export const MAX_DISTANCE = 32768;

const MIN_MATCH = 4;
const MAX_MATCH = 258;
const LIT_SYMBOLS = 286;
const DIST_SYMBOLS = 30;
const END_OF_BLOCK = 256;

// Per match length: its symbol, and its extra bits' value and count.
const LEN_SYM = new Uint16Array(MAX_MATCH + 1);
const LEN_XVAL = new Uint8Array(MAX_MATCH + 1);
const LEN_XBITS = new Uint8Array(MAX_MATCH + 1);
for (let len = 3; len <= MAX_MATCH; len++) {
  let i = LEN_BASE.length - 1;
  while (LEN_BASE[i] > len) i--;
  LEN_SYM[len] = 257 + i;
  LEN_XVAL[len] = len - LEN_BASE[i];
  LEN_XBITS[len] = LEN_EXTRA[i];
}

function distanceSymbol(d: number): number {
  let i = DIST_BASE.length - 1;
  while (DIST_BASE[i] > d) i--;
  return i;
}

function reverse(code: number, bits: number): number {
  let r = 0;
  for (let i = 0; i < bits; i++) r |= ((code >>> i) & 1) << (bits - 1 - i);
  return r;
}

/** Canonical Huffman codes for the code lengths, bit-reversed for LSB-first output. */
function canonicalCodes(lengths: Uint8Array, codes: Uint16Array) {
  const count = new Uint16Array(16);
  for (let s = 0; s < lengths.length; s++) count[lengths[s]]++;
  count[0] = 0;
  const next = new Uint16Array(16);
  let code = 0;
  for (let bits = 1; bits < 16; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (let s = 0; s < lengths.length; s++) {
    const n = lengths[s];
    codes[s] = n ? reverse(next[n]++, n) : 0;
  }
}

// The fixed code has 288 literal/length symbols; the last two are never used,
// but take part in the assignment of the codes.
const FIXED_LIT_LENGTHS = new Uint8Array(288).map((_, s) => (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8));
const FIXED_LIT_CODES = new Uint16Array(288);
canonicalCodes(FIXED_LIT_LENGTHS, FIXED_LIT_CODES);
const FIXED_DIST_LENGTHS = new Uint8Array(DIST_SYMBOLS).fill(5);
const FIXED_DIST_CODES = new Uint16Array(DIST_SYMBOLS);
canonicalCodes(FIXED_DIST_LENGTHS, FIXED_DIST_CODES);

/**
 * Huffman code lengths of at most `limit` bits for the symbol counts, into
 * `lengths`. At least two symbols get a code (unused ones count as rare), so
 * the code is always complete, as every inflater accepts.
 */
export function huffmanLengths(counts: ArrayLike<number>, limit: number, lengths: Uint8Array) {
  const n = counts.length;
  const weight: number[] = [];
  const used: number[] = [];
  for (let s = 0; s < n; s++) if (counts[s] > 0) used.push(s);
  for (let s = 0; used.length < 2 && s < n; s++) if (!(counts[s] > 0)) used.push(s);
  for (const s of used) weight[s] = Math.max(1, counts[s] | 0);
  lengths.fill(0);
  for (;;) {
    // Two queues: the leaves by weight, then the inner nodes as they are made.
    const leaves = used.slice().sort((x, y) => weight[x] - weight[y] || x - y);
    const m = leaves.length;
    const nodeWeight = new Float64Array(2 * m);
    const parent = new Int32Array(2 * m);
    for (let i = 0; i < m; i++) nodeWeight[i] = weight[leaves[i]];
    let leaf = 0;
    let inner = m;
    let made = m;
    const take = () => (leaf < m && (inner >= made || nodeWeight[leaf] <= nodeWeight[inner]) ? leaf++ : inner++);
    while (made < 2 * m - 1) {
      const x = take();
      const y = take();
      nodeWeight[made] = nodeWeight[x] + nodeWeight[y];
      parent[x] = parent[y] = made;
      made++;
    }
    const depth = new Uint8Array(2 * m);
    let deepest = 0;
    for (let i = 2 * m - 3; i >= 0; i--) {
      depth[i] = depth[parent[i]] + 1;
      if (i < m && depth[i] > deepest) deepest = depth[i];
    }
    if (deepest <= limit) {
      for (let i = 0; i < m; i++) lengths[leaves[i]] = depth[i];
      return;
    }
    // Too deep: flatten the counts and build again.
    for (const s of used) weight[s] = (weight[s] >>> 1) | 1;
  }
}

// The order in which a dynamic block lists the code-length code's lengths.
const CL_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

/** A dynamic block's header, worked out from its symbol counts. */
class DynamicHeader {
  litLengths = new Uint8Array(LIT_SYMBOLS);
  distLengths = new Uint8Array(DIST_SYMBOLS);
  litCodes = new Uint16Array(LIT_SYMBOLS);
  distCodes = new Uint16Array(DIST_SYMBOLS);
  nlit = 257;
  ndist = 1;
  ncl = 4;
  // The run-length coded lengths: symbol | extra bits' value << 8.
  runs: number[] = [];
  clLengths = new Uint8Array(19);
  clCodes = new Uint16Array(19);
  /** The header's size in bits. */
  bits = 0;

  constructor(litCounts: Uint32Array, distCounts: Uint32Array) {
    huffmanLengths(litCounts, 15, this.litLengths);
    huffmanLengths(distCounts, 15, this.distLengths);
    canonicalCodes(this.litLengths, this.litCodes);
    canonicalCodes(this.distLengths, this.distCodes);
    let nlit = LIT_SYMBOLS;
    while (nlit > 257 && this.litLengths[nlit - 1] === 0) nlit--;
    let ndist = DIST_SYMBOLS;
    while (ndist > 1 && this.distLengths[ndist - 1] === 0) ndist--;
    this.nlit = nlit;
    this.ndist = ndist;
    const all = new Uint8Array(nlit + ndist);
    all.set(this.litLengths.subarray(0, nlit));
    all.set(this.distLengths.subarray(0, ndist), nlit);
    const clCounts = new Uint32Array(19);
    const runs = this.runs;
    for (let i = 0; i < all.length; ) {
      const v = all[i];
      let run = 1;
      while (i + run < all.length && all[i + run] === v) run++;
      i += run;
      if (v === 0) {
        while (run >= 11) {
          const k = Math.min(run, 138);
          runs.push(18 | ((k - 11) << 8));
          run -= k;
        }
        if (run >= 3) {
          runs.push(17 | ((run - 3) << 8));
          run = 0;
        }
      } else {
        runs.push(v);
        run--;
        while (run >= 3) {
          const k = Math.min(run, 6);
          runs.push(16 | ((k - 3) << 8));
          run -= k;
        }
      }
      for (; run > 0; run--) runs.push(v);
    }
    for (const r of runs) clCounts[r & 255]++;
    huffmanLengths(clCounts, 7, this.clLengths);
    canonicalCodes(this.clLengths, this.clCodes);
    let ncl = 19;
    while (ncl > 4 && this.clLengths[CL_ORDER[ncl - 1]] === 0) ncl--;
    this.ncl = ncl;
    let bits = 3 + 5 + 5 + 4 + 3 * ncl;
    for (const r of runs) {
      const s = r & 255;
      bits += this.clLengths[s] + (s === 16 ? 2 : s === 17 ? 3 : s === 18 ? 7 : 0);
    }
    this.bits = bits;
  }
}

/** Bits written LSB first into a buffer sized for the worst case. */
class BitWriter {
  out: Uint8Array;
  o: number;
  bits = 0;
  count = 0;
  constructor(size: number, at: number) {
    this.out = new Uint8Array(size);
    this.o = at;
  }
  /** Writes n ≤ 16 bits. */
  put(value: number, n: number) {
    this.bits |= value << this.count;
    this.count += n;
    if (this.count >= 16) {
      const o = this.o;
      this.out[o] = this.bits;
      this.out[o + 1] = this.bits >>> 8;
      this.o = o + 2;
      this.bits >>>= 16;
      this.count -= 16;
    }
  }
  align() {
    if (this.count > 8) this.put(0, 16 - this.count);
    else if (this.count > 0) this.put(0, 8 - this.count);
    if (this.count === 8) {
      this.out[this.o++] = this.bits;
      this.bits = 0;
      this.count = 0;
    }
  }
  bytes(src: Uint8Array, from: number, to: number) {
    this.out.set(src.subarray(from, to), this.o);
    this.o += to - from;
  }
}

/** Symbols gathered before a block is written. */
const BLOCK_SYMBOLS = 1 << 15;
/** The longest stored block. */
const STORED_MAX = 65535;

// A symbol: a literal byte (< 256), or MATCH | length << 1 | (1 when the match is with the row above).
const MATCH = 1 << 16;

export interface EncodedBand {
  /** A whole IDAT chunk: length, type, data, CRC. */
  chunk: Uint8Array;
  /** Adler-32 of the band's part of the zlib stream (its rows with their filter bytes). */
  adler: number;
  /** That part's length in bytes. */
  length: number;
}

/** The PNG filter types the encoder chooses from. */
export const FILTER_NONE = 0;
export const FILTER_SUB = 1;
export const FILTER_UP = 2;
export const FILTER_PAETH = 4;

/** The Paeth predictor of a (left), b (above) and c (above left), without branches. */
function paeth(a: number, b: number, c: number): number {
  let pa = b - c;
  let pb = a - c;
  let pc = pa + pb;
  pa = (pa ^ (pa >> 31)) - (pa >> 31);
  pb = (pb ^ (pb >> 31)) - (pb >> 31);
  pc = (pc ^ (pc >> 31)) - (pc >> 31);
  const notA = ((pb - pa) | (pc - pa)) >> 31; // all ones unless pa is the smallest
  const toC = (pc - pb) >> 31; // all ones where c beats b
  return (a & ~notA) | (((b & ~toC) | (c & toC)) & notA);
}

/** |r| of the byte r read as signed. */
function magnitude(r: number): number {
  r = (r << 24) >> 24;
  return (r ^ (r >> 31)) - (r >> 31);
}

/**
 * The filter whose residuals on the row `cur` (under `prev`) have the
 * smallest sum of magnitudes, judged on every fourth pixel.
 */
export function chooseFilter(cur: Uint8Array, prev: Uint8Array): number {
  const n = cur.length;
  let none = 0;
  let sub = 0;
  let up = 0;
  let pth = 0;
  for (let i = 0; i < n && i < 4; i++) {
    none += magnitude(cur[i]);
    sub += magnitude(cur[i]);
    up += magnitude(cur[i] - prev[i]);
    pth += magnitude(cur[i] - prev[i]);
  }
  for (let p = 16; p < n; p += 16) {
    for (let i = p; i < p + 4; i++) {
      const x = cur[i];
      const a = cur[i - 4];
      const b = prev[i];
      const c = prev[i - 4];
      none += magnitude(x);
      sub += magnitude(x - a);
      up += magnitude(x - b);
      pth += magnitude(x - paeth(a, b, c));
    }
  }
  let filter = FILTER_NONE;
  let best = none;
  if (sub < best) [filter, best] = [FILTER_SUB, sub];
  if (up < best) [filter, best] = [FILTER_UP, up];
  if (pth < best) filter = FILTER_PAETH;
  return filter;
}

/**
 * Writes the row `cur` (whose row above is `prev`, all zero at the top of the
 * image) into `out` from `at`, filtered: the filter type byte, then the residuals.
 */
export function filterRow(cur: Uint8Array, prev: Uint8Array, out: Uint8Array, at: number, filter: number) {
  const n = cur.length;
  out[at++] = filter;
  if (filter === FILTER_NONE) out.set(cur, at);
  else if (filter === FILTER_SUB) {
    for (let i = 0; i < n && i < 4; i++) out[at + i] = cur[i];
    for (let i = 4; i < n; i++) out[at + i] = cur[i] - cur[i - 4];
  } else if (filter === FILTER_UP) {
    for (let i = 0; i < n; i++) out[at + i] = cur[i] - prev[i];
  } else {
    for (let i = 0; i < n && i < 4; i++) out[at + i] = cur[i] - prev[i];
    for (let i = 4; i < n; i++) out[at + i] = cur[i] - paeth(cur[i - 4], prev[i], prev[i - 4]);
  }
}

/**
 * Whether three in four pixels of the row repeat the pixel to their left or
 * above: screen content, where the matches do better on the plain bytes. A
 * row with a photo in part of it is filtered.
 */
function repeatsMostly(cur: Uint32Array, prev: Uint32Array): boolean {
  const n = cur.length;
  const enough = (n * 3) >> 2;
  let same = 0;
  for (let i = 1; i < n; i++) {
    const x = cur[i];
    if (x === cur[i - 1] || x === prev[i]) {
      if (++same >= enough) return true;
    } else if (same + n - i <= enough) return false;
  }
  return same >= enough;
}

let symbolCount = 0;

/**
 * Reads buf from `p` into symbols until the block is full or `end` is
 * reached, counting them; returns where it stopped (the count is left in
 * symbolCount). `upSym` is -1 where the row above is out of reach.
 */
function gather(buf: Uint8Array, p: number, end: number, stride: number, upSym: number, leftSym: number, symbols: Uint32Array, litCounts: Uint32Array, distCounts: Uint32Array): number {
  let count = 0;
  const upFrom = upSym >= 0 ? stride : end;
  while (p < end && count < BLOCK_SYMBOLS) {
    const x = buf[p];
    const upHit = p >= upFrom && buf[p - stride] === x;
    if (!upHit && !(p >= 4 && buf[p - 4] === x)) {
      symbols[count++] = x;
      litCounts[x]++;
      p++;
      continue;
    }
    const room = Math.min(MAX_MATCH, end - p);
    // The row above first: on screens whole runs of rows repeat.
    let lenUp = 0;
    if (upHit) {
      const q = p - stride;
      lenUp = 1;
      while (lenUp < room && buf[p + lenUp] === buf[q + lenUp]) lenUp++;
    }
    let lenLeft = 0;
    if (lenUp < room && p >= 4 && buf[p - 4] === x) {
      const q = p - 4;
      lenLeft = 1;
      while (lenLeft < room && buf[p + lenLeft] === buf[q + lenLeft]) lenLeft++;
    }
    if (lenUp >= MIN_MATCH && lenUp >= lenLeft) {
      symbols[count++] = MATCH | (lenUp << 1) | 1;
      litCounts[LEN_SYM[lenUp]]++;
      distCounts[upSym]++;
      p += lenUp;
    } else if (lenLeft >= MIN_MATCH) {
      symbols[count++] = MATCH | (lenLeft << 1);
      litCounts[LEN_SYM[lenLeft]]++;
      distCounts[leftSym]++;
      p += lenLeft;
    } else {
      symbols[count++] = x;
      litCounts[x]++;
      p++;
    }
  }
  symbolCount = count;
  return p;
}

/**
 * One band of an RGBA image as an IDAT chunk. `pixels` holds `rows` rows of
 * `width` pixels, preceded by the row above the band when `withRowAbove`.
 * The deflate data ends on a byte boundary and is final only when `last`.
 * `filter` forces one filter type on every row (for tests).
 */
export function encodeBand(pixels: Uint8Array | Uint8ClampedArray, width: number, rows: number, withRowAbove: boolean, last: boolean, filter = -1): EncodedBand {
  const rowBytes = width * 4;
  const stride = rowBytes + 1;
  const src = pixels instanceof Uint8Array ? pixels : new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
  const skip = withRowAbove ? 1 : 0;
  // The band's part of the zlib stream: its rows, filtered.
  const buf = new Uint8Array(stride * rows);
  const top = new Uint8Array(rowBytes);
  const aligned = src.byteOffset % 4 === 0 ? src : src.slice();
  const src32 = new Uint32Array(aligned.buffer, aligned.byteOffset, aligned.byteLength >> 2);
  const top32 = new Uint32Array(width);
  for (let y = 0; y < rows; y++) {
    const row = y + skip;
    const from = row * rowBytes;
    const cur = src.subarray(from, from + rowBytes);
    const prev = row > 0 ? src.subarray(from - rowBytes, from) : top;
    let f = filter;
    if (f < 0) {
      const cur32 = src32.subarray(row * width, (row + 1) * width);
      const prev32 = row > 0 ? src32.subarray((row - 1) * width, row * width) : top32;
      f = repeatsMostly(cur32, prev32) ? FILTER_NONE : chooseFilter(cur, prev);
    }
    filterRow(cur, prev, buf, y * stride, f);
  }
  const end = buf.length;

  let a = 1;
  let b = 0;
  for (let i = 0; i < end; ) {
    const stop = Math.min(end, i + 3800);
    for (; i < stop; i++) {
      a += buf[i];
      b += a;
    }
    a %= ADLER_MOD;
    b %= ADLER_MOD;
  }
  const adler = ((b << 16) | a) >>> 0;

  // Never more than stored bytes (5 bytes of framing per block) plus the
  // odd block header; room besides for the chunk frame and the tail.
  const w = new BitWriter(12 + end + 5 * Math.ceil(end / STORED_MAX) + 64 * Math.ceil(end / BLOCK_SYMBOLS + 1) + 32, 8);
  const up = stride <= MAX_DISTANCE;
  const upSym = up ? distanceSymbol(stride) : 0;
  const upXVal = up ? stride - DIST_BASE[upSym] : 0;
  const upXBits = DIST_EXTRA[upSym];
  const leftSym = distanceSymbol(4);

  const symbols = new Uint32Array(BLOCK_SYMBOLS);
  const litCounts = new Uint32Array(LIT_SYMBOLS);
  const distCounts = new Uint32Array(DIST_SYMBOLS);

  const writeBlock = (count: number, from: number, to: number) => {
    litCounts[END_OF_BLOCK]++;
    let extra = 0;
    let fixed = 3;
    for (let s = 0; s < LIT_SYMBOLS; s++) fixed += litCounts[s] * FIXED_LIT_LENGTHS[s];
    for (let s = 257; s < LIT_SYMBOLS; s++) extra += litCounts[s] * LEN_EXTRA[s - 257];
    for (let s = 0; s < DIST_SYMBOLS; s++) {
      fixed += distCounts[s] * 5;
      extra += distCounts[s] * DIST_EXTRA[s];
    }
    const header = new DynamicHeader(litCounts, distCounts);
    let dynamic = header.bits;
    for (let s = 0; s < LIT_SYMBOLS; s++) dynamic += litCounts[s] * header.litLengths[s];
    for (let s = 0; s < DIST_SYMBOLS; s++) dynamic += distCounts[s] * header.distLengths[s];
    const stored = 8 * (to - from) + 40 * Math.ceil((to - from) / STORED_MAX) + 8;
    litCounts.fill(0);
    distCounts.fill(0);
    if (stored < fixed + extra && stored < dynamic + extra) {
      for (let at = from; at < to; ) {
        const n = Math.min(STORED_MAX, to - at);
        w.put(0b000, 3);
        w.align();
        w.put(n, 16);
        w.put(n ^ 0xffff, 16);
        w.bytes(buf, at, at + n);
        at += n;
      }
      return;
    }
    let litLengths = FIXED_LIT_LENGTHS;
    let litCodes = FIXED_LIT_CODES;
    let distLengths = FIXED_DIST_LENGTHS;
    let distCodes = FIXED_DIST_CODES;
    if (dynamic < fixed) {
      ({ litLengths, litCodes, distLengths, distCodes } = header);
      w.put(0b100, 3); // dynamic, not the last
      w.put(header.nlit - 257, 5);
      w.put(header.ndist - 1, 5);
      w.put(header.ncl - 4, 4);
      for (let i = 0; i < header.ncl; i++) w.put(header.clLengths[CL_ORDER[i]], 3);
      for (const r of header.runs) {
        const s = r & 255;
        w.put(header.clCodes[s], header.clLengths[s]);
        if (s >= 16) w.put(r >>> 8, s === 16 ? 2 : s === 17 ? 3 : 7);
      }
    } else {
      w.put(0b010, 3); // fixed, not the last
    }
    const upCode = distCodes[upSym];
    const upBits = distLengths[upSym];
    const leftCode = distCodes[leftSym];
    const leftBits = distLengths[leftSym];
    // The writer's state in locals: this loop runs once per symbol.
    const out = w.out;
    let o = w.o;
    let bits = w.bits;
    let n = w.count;
    for (let k = 0; k < count; k++) {
      const t = symbols[k];
      if (t < 256) {
        bits |= litCodes[t] << n;
        n += litLengths[t];
      } else {
        const len = (t >>> 1) & 511;
        const s = LEN_SYM[len];
        bits |= litCodes[s] << n;
        n += litLengths[s];
        if (n >= 16) {
          out[o] = bits;
          out[o + 1] = bits >>> 8;
          o += 2;
          bits >>>= 16;
          n -= 16;
        }
        if (LEN_XBITS[len]) {
          bits |= LEN_XVAL[len] << n;
          n += LEN_XBITS[len];
        }
        if (n >= 16) {
          out[o] = bits;
          out[o + 1] = bits >>> 8;
          o += 2;
          bits >>>= 16;
          n -= 16;
        }
        if (t & 1) {
          bits |= upCode << n;
          n += upBits;
          if (n >= 16) {
            out[o] = bits;
            out[o + 1] = bits >>> 8;
            o += 2;
            bits >>>= 16;
            n -= 16;
          }
          bits |= upXVal << n;
          n += upXBits;
        } else {
          bits |= leftCode << n;
          n += leftBits;
        }
      }
      if (n >= 16) {
        out[o] = bits;
        out[o + 1] = bits >>> 8;
        o += 2;
        bits >>>= 16;
        n -= 16;
      }
    }
    w.o = o;
    w.bits = bits;
    w.count = n;
    w.put(litCodes[END_OF_BLOCK], litLengths[END_OF_BLOCK]);
  };

  let p = 0;
  while (p < end) {
    const blockFrom = p;
    p = gather(buf, p, end, stride, up ? upSym : -1, leftSym, symbols, litCounts, distCounts);
    writeBlock(symbolCount, blockFrom, p);
  }
  // An empty stored block brings the stream to a byte boundary.
  w.put(0b000, 3);
  w.align();
  w.put(0, 16);
  w.put(0xffff, 16);
  if (last) {
    w.put(0b011, 3); // the last block: fixed Huffman, only its end
    w.put(FIXED_LIT_CODES[END_OF_BLOCK], FIXED_LIT_LENGTHS[END_OF_BLOCK]);
    w.align();
  }
  const out = w.out;
  const o = w.o;
  if (o + 4 > out.length) throw new Error('PNG band overflowed its buffer');
  writeChunkFrame(out, o - 8, 'IDAT');
  writeU32(out, o, crc32(out.subarray(4, o)));
  return { chunk: out.slice(0, o + 4), adler, length: end };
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
