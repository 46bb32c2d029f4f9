import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';

import { adler32Combine, assemblePng, bands, chooseFilter, crc32, encodeBand, encodePng, huffmanLengths } from './pngEncode';
import { cropRows } from './pngPool';
import { markedRows, rowsFrom } from './index';
import type { Annotation } from './types';

function same(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/** Chunks of a PNG, each CRC checked; throws on any fault in the framing. */
function chunks(png: Uint8Array): { type: string; data: Uint8Array }[] {
  expect(Array.from(png.subarray(0, 8))).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const out: { type: string; data: Uint8Array }[] = [];
  let at = 8;
  while (at < png.length) {
    const len = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    const data = png.subarray(at + 8, at + 8 + len);
    expect(view.getUint32(at + 8 + len), `CRC of ${type}`).toBe(crc32(png.subarray(at + 4, at + 8 + len)));
    out.push({ type, data });
    at += 12 + len;
  }
  expect(at).toBe(png.length);
  return out;
}

/** The pixels back out of the PNG, through zlib (which also checks the Adler-32) and the row filters. */
function decode(png: Uint8Array) {
  const cs = chunks(png);
  expect(cs[0].type).toBe('IHDR');
  expect(cs[cs.length - 1].type).toBe('IEND');
  const ihdr = new DataView(cs[0].data.buffer, cs[0].data.byteOffset, 13);
  const width = ihdr.getUint32(0);
  const height = ihdr.getUint32(4);
  expect(Array.from(cs[0].data.subarray(8))).toEqual([8, 6, 0, 0, 0]);
  const idat = cs.filter((c) => c.type === 'IDAT').map((c) => c.data);
  const stream = new Uint8Array(idat.reduce((n, d) => n + d.length, 0));
  let at = 0;
  for (const d of idat) {
    stream.set(d, at);
    at += d.length;
  }
  const raw = inflateSync(stream);
  const rowBytes = width * 4;
  expect(raw.length).toBe((rowBytes + 1) * height);
  const pixels = new Uint8Array(rowBytes * height);
  const filters: number[] = [];
  for (let y = 0; y < height; y++) {
    const f = raw[y * (rowBytes + 1)];
    filters.push(f);
    for (let i = 0; i < rowBytes; i++) {
      const x = raw[y * (rowBytes + 1) + 1 + i];
      const a = i >= 4 ? pixels[y * rowBytes + i - 4] : 0;
      const b = y > 0 ? pixels[(y - 1) * rowBytes + i] : 0;
      const c = y > 0 && i >= 4 ? pixels[(y - 1) * rowBytes + i - 4] : 0;
      let predicted: number;
      if (f === 0) predicted = 0;
      else if (f === 1) predicted = a;
      else if (f === 2) predicted = b;
      else if (f === 3) predicted = (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else throw new Error(`filter type ${f}`);
      pixels[y * rowBytes + i] = (x + predicted) & 255;
    }
  }
  return { width, height, pixels, filters };
}

/** A screen-like picture: flat areas, repeated rows, a gradient and some noise. */
function picture(width: number, height: number, seed = 1) {
  const px = new Uint8Array(width * height * 4);
  let s = seed;
  const rand = () => ((s = (s * 1103515245 + 12345) >>> 0) >>> 16) & 255;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const zone = (x * 4) / width | 0;
      if (zone === 0) px.set([240, 240, 243, 255], i);
      else if (zone === 1) px.set([x & 255, y & 255, (x + y) & 255, 255], i);
      else if (zone === 2) px.set([rand(), rand(), rand(), rand()], i);
      else px.set(y % 7 < 3 ? [20, 132, 255, 255] : [255, 255, 255, 255], i);
    }
  return px;
}

function encodeInBands(px: Uint8Array, width: number, height: number, count: number, filter = -1) {
  const parts = bands(height, count).map(([y0, rows], i, all) => {
    const from = y0 > 0 ? y0 - 1 : 0;
    return encodeBand(px.subarray(from * width * 4, (y0 + rows) * width * 4), width, rows, y0 > 0, i === all.length - 1, filter);
  });
  return assemblePng(width, height, parts);
}

/** A photo-like picture: smooth colour gradients with a little noise. */
function photo(width: number, height: number, seed = 1) {
  const px = new Uint8Array(width * height * 4);
  let s = seed;
  const rand = () => ((s = (s * 1103515245 + 12345) >>> 0) >>> 16) & 7;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      px[i] = (128 + 100 * Math.sin(x / 37 + y / 53) + rand()) & 255;
      px[i + 1] = (x * 255) / width + rand();
      px[i + 2] = (y * 255) / height + rand();
      px[i + 3] = 255;
    }
  return px;
}

function noise(length: number, seed = 3) {
  let s = seed;
  return new Uint8Array(length).map(() => ((s = (s * 1103515245 + 12345) >>> 0) >>> 23) & 255);
}

describe('the PNG encoder', () => {
  it('computes the standard CRC-32 and combines Adler-32 sums', () => {
    expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array(0))).toBe(0);
    const whole = new Uint8Array(100_000).map((_, i) => (i * 31) % 251);
    const adler = (b: Uint8Array) => {
      let a = 1;
      let s = 0;
      for (const v of b) {
        a = (a + v) % 65521;
        s = (s + a) % 65521;
      }
      return ((s << 16) | a) >>> 0;
    };
    for (const cut of [0, 1, 5552, 70_000, 100_000])
      expect(adler32Combine(adler(whole.subarray(0, cut)), adler(whole.subarray(cut)), whole.length - cut)).toBe(adler(whole));
  });

  it.each([
    ['one band', 97, 61, 1],
    ['three bands', 97, 61, 3],
    ['more bands than rows', 13, 4, 9],
    ['one pixel', 1, 1, 4],
    ['one row', 300, 1, 2],
  ])('gives back every pixel: %s', (_name, width, height, count) => {
    const px = picture(width, height);
    const out = decode(encodeInBands(px, width, height, count));
    expect([out.width, out.height]).toEqual([width, height]);
    expect(same(out.pixels, px)).toBe(true);
  });

  const flat = (width: number, height: number) => new Uint8Array(width * height * 4).fill(77);
  it.each([
    ['a screen', picture, 61, 37, 3],
    ['a photo', photo, 50, 40, 4],
    ['rows of one pixel', photo, 1, 30, 3],
    ['bands of one row', picture, 23, 6, 6],
    ['noise', (w: number, h: number) => noise(w * h * 4), 64, 20, 2],
    ['runs across the band ends', flat, 300, 12, 5],
  ])('gives back every pixel under every filter: %s', (_name, make, width, height, count) => {
    const px = make(width, height);
    for (const filter of [-1, 0, 1, 2, 4]) {
      const out = decode(encodeInBands(px, width, height, count, filter));
      expect([out.width, out.height]).toEqual([width, height]);
      if (filter >= 0) expect(new Set(out.filters)).toEqual(new Set([filter]));
      expect(same(out.pixels, px), `filter ${filter}`).toBe(true);
    }
  });

  it.each<[string, (w: number) => Uint8Array[], number]>([
    ['a row like the one above, on noise', (w) => [noise(w * 4, 5), noise(w * 4, 5).map((v, i) => v + (i % 4))], 2],
    ['a horizontal gradient', (w) => [new Uint8Array(w * 4), new Uint8Array(w * 4).map((_, i) => 13 * (i >> 2) + ((i * 7) & 15) * 9)], 1],
    ['a tilted plane', (w) => [0, 1].map((y) => new Uint8Array(w * 4).map((_, i) => 3 * (i >> 2) + 50 * y + 17 * (i & 3))), 4],
    ['a flat dark row', (w) => [noise(w * 4, 9), new Uint8Array(w * 4)], 0],
  ])('filters each row by its smallest residuals: %s', (_name, make, want) => {
    const [prev, cur] = make(200);
    expect(chooseFilter(cur, prev)).toBe(want);
  });

  it.each([
    ['skewed counts', Array.from({ length: 40 }, (_, i) => Math.round(1.6 ** i)), 15],
    ['one used symbol', [0, 0, 9, 0], 15],
    ['code-length limit', Array.from({ length: 19 }, (_, i) => 2 ** i), 7],
    ['even counts', new Array(286).fill(5), 15],
  ])('builds complete Huffman codes within the length limit: %s', (_name, counts, limit) => {
    const lengths = new Uint8Array(counts.length);
    huffmanLengths(counts, limit, lengths);
    let kraft = 0;
    for (let s = 0; s < counts.length; s++) {
      if (counts[s] > 0) expect(lengths[s]).toBeGreaterThan(0);
      expect(lengths[s]).toBeLessThanOrEqual(limit);
      if (lengths[s]) kraft += 2 ** -lengths[s];
    }
    expect(kraft).toBe(1);
  });

  it('packs photo-like pixels well below their raw size, and noise not above it', () => {
    const width = 256;
    const px = photo(width, 200, 2);
    const png = encodeInBands(px, width, 200, 3);
    expect(png.length).toBeLessThan(px.length * 0.6);
    expect(decode(png).filters.some((f) => f !== 0)).toBe(true);
    // A photo beside a flat area, as a screen with a picture open.
    const both = photo(width, 200, 4);
    for (let y = 0; y < 200; y++) both.fill(230, y * width * 4, (y * width + 160) * 4);
    const mixed = encodeInBands(both, width, 200, 3);
    expect(mixed.length).toBeLessThan(encodeInBands(both, width, 200, 3, 0).length * 0.8);
    expect(same(decode(mixed).pixels, both)).toBe(true);
    const random = noise(width * 200 * 4, 11);
    const packed = encodeInBands(random, width, 200, 3);
    expect(packed.length).toBeLessThan(random.length * 1.01);
    expect(same(decode(packed).pixels, random)).toBe(true);
  });

  it('stays valid where the row above is beyond the deflate window', () => {
    const width = 8200; // a row of 32,801 bytes
    const px = picture(width, 5, 7);
    const out = decode(encodeInBands(px, width, 5, 2));
    expect(same(out.pixels, px)).toBe(true);
  });

  it('makes screen content small and noise at most a little larger than raw', () => {
    const width = 400;
    const flat = new Uint8Array(width * 300 * 4).fill(200);
    expect(encodePng(flat, width, 300).length).toBeLessThan(flat.length / 50);
    const noise = picture(width, 300, 3).map((v, i) => (v * 7919 + i * 104729) & 255);
    const size = encodePng(noise, width, 300).length;
    expect(size).toBeLessThan(noise.length * 1.15);
    expect(same(decode(encodePng(noise, width, 300)).pixels, noise)).toBe(true);
  });

  it('splits rows into non-empty bands that cover the image in order', () => {
    for (const [height, count] of [[2160, 6], [5, 8], [1, 1], [7, 3]]) {
      const b = bands(height, count);
      expect(b.length).toBe(Math.min(height, count));
      let next = 0;
      for (const [y0, rows] of b) {
        expect(y0).toBe(next);
        expect(rows).toBeGreaterThan(0);
        next = y0 + rows;
      }
      expect(next).toBe(height);
    }
  });

  it('crops a region of plain pixels, transparent where it leaves the image', () => {
    const src = { data: new Uint8ClampedArray(picture(6, 4, 5)), width: 6, height: 4 };
    const at = (x: number, y: number) => Array.from(src.data.subarray((y * 6 + x) * 4, (y * 6 + x) * 4 + 4));
    // The region (4, 2, 3 × 3): its last column and last row lie outside.
    const rows = cropRows(src, 4, 2, 3, 1, 2);
    const px = (x: number, y: number) => Array.from(rows.subarray((y * 3 + x) * 4, (y * 3 + x) * 4 + 4));
    expect(px(0, 0)).toEqual(at(4, 3));
    expect(px(1, 0)).toEqual(at(5, 3));
    expect(px(2, 0)).toEqual([0, 0, 0, 0]);
    expect(px(0, 1)).toEqual([0, 0, 0, 0]);
    // A region left of and above the image keeps its inside part in place.
    const left = cropRows(src, -1, -1, 2, 0, 2);
    expect(Array.from(left.subarray(0, 12))).toEqual([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(Array.from(left.subarray(12, 16))).toEqual(at(0, 0));
  });

  it.each<[string, Annotation[], number, [number, number]]>([
    // ratio 2: margin (3 × size + 24) points on both sides, in pixels.
    ['a rectangle', [{ kind: 'rect', color: '#f00', size: 4, x: 10, y: 100, w: 50, h: 20 }], 2, [128, 312]],
    ['a rectangle dragged upwards', [{ kind: 'rect', color: '#f00', size: 4, x: 10, y: 120, w: 50, h: -20 }], 2, [128, 312]],
    ['an arrow', [{ kind: 'arrow', color: '#f00', size: 8, x1: 0, y1: 200, x2: 40, y2: 150 }], 1, [102, 248]],
    ['a pen stroke', [{ kind: 'pen', color: '#f00', size: 2, points: [[0, 60], [5, 80], [9, 70]] }], 1, [30, 110]],
    ['two lines of text', [{ kind: 'text', color: '#f00', size: 10, x: 0, y: 100, text: 'a\nb' }], 1, [46, 180]],
    ['clipped to the selection', [{ kind: 'number', color: '#f00', size: 14, x: 5, y: 5, n: 1 }], 1, [0, 71]],
    ['a mark without coordinates', [{ kind: 'pen', color: '#f00', size: 2 }], 1, [0, 400]],
    ['two marks far apart', [
      { kind: 'number', color: '#f00', size: 11, x: 5, y: 60, n: 1 },
      { kind: 'number', color: '#f00', size: 11, x: 5, y: 300, n: 2 },
    ], 1, [3, 357]],
  ])('finds the rows the marks may paint: %s', (_name, marks, ratio, want) => {
    expect(markedRows(marks, ratio, 400)).toEqual(want);
  });

  it('joins marked and plain rows at the right places', () => {
    // Each row's first byte says where it came from: 100 + row (marked, read
    // from the canvas of rows [3, 6)), or the row itself (plain).
    const width = 2;
    const fill = (base: number) => (first: number, count: number) => {
      const out = new Uint8ClampedArray(width * 4 * count);
      for (let r = 0; r < count; r++) out[r * width * 4] = base + first + r;
      return out;
    };
    const firstBytes = (b: Uint8ClampedArray) => Array.from({ length: b.length / (width * 4) }, (_, r) => b[r * width * 4]);
    const canvasRows = (first: number, count: number) => fill(103)(first, count);
    expect(firstBytes(rowsFrom(width, 0, 8, 3, 6, canvasRows, fill(0)))).toEqual([0, 1, 2, 103, 104, 105, 6, 7]);
    expect(firstBytes(rowsFrom(width, 4, 3, 3, 6, canvasRows, fill(0)))).toEqual([104, 105, 6]);
    expect(firstBytes(rowsFrom(width, 3, 3, 3, 6, canvasRows, fill(0)))).toEqual([103, 104, 105]);
    expect(firstBytes(rowsFrom(width, 6, 2, 3, 6, canvasRows, fill(0)))).toEqual([6, 7]);
    expect(firstBytes(rowsFrom(width, 0, 2, 3, 6, canvasRows, fill(0)))).toEqual([0, 1]);
  });
});
