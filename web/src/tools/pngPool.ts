// The page's PNG encoding: pixels read in bands and compressed by a few
// workers at once, so a 4K selection is encoded in a fraction of the time of
// the canvas's own encoder and the page's thread only hands out the pixels.
// The workers also decode the frozen image into plain RGBA once, so that a
// selection without annotations needs no canvas at all.
import { assemblePng, bands, encodeBand, encodePng, type EncodedBand } from './pngEncode';

/** 8-bit RGBA pixels, rows contiguous. */
export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

interface Reply {
  id: number;
  band?: EncodedBand;
  pixels?: { data: ArrayBuffer; width: number; height: number };
  error?: string;
}

/** Below this many pixels the page encodes by itself: a worker's round trip would cost more. */
const WORKER_MIN_PIXELS = 1 << 19;

let pool: Worker[] | null = null;
let nextId = 1;
const waiting = new Map<number, { resolve: (r: Reply) => void; reject: (e: Error) => void }>();

function poolSize(): number {
  const cores = typeof navigator !== 'undefined' ? navigator.hardwareConcurrency || 4 : 4;
  return Math.max(2, Math.min(8, cores - 1));
}

function failAll() {
  for (const [id, job] of waiting) {
    waiting.delete(id);
    job.reject(new Error('生成图片失败'));
  }
}

/** Starts the workers ahead of the first encoding; without worker support there are none. */
export function startPngWorkers(): Worker[] | null {
  if (pool) return pool.length ? pool : null;
  pool = [];
  if (typeof Worker === 'undefined') return null;
  try {
    for (let i = 0; i < poolSize(); i++) {
      const w = new Worker(new URL('./pngWorker.ts', import.meta.url), { type: 'module' });
      w.onmessage = (e: MessageEvent<Reply>) => {
        const job = waiting.get(e.data.id);
        if (!job) return;
        waiting.delete(e.data.id);
        if (e.data.error) job.reject(new Error(e.data.error));
        else job.resolve(e.data);
      };
      w.onerror = () => {
        // A worker that cannot run fails what it was given; from then on
        // the page does the work itself.
        failAll();
        for (const other of pool ?? []) other.terminate();
        pool = [];
      };
      pool.push(w);
    }
  } catch {
    for (const w of pool) w.terminate();
    pool = [];
  }
  return pool.length ? pool : null;
}

/** How long a worker may take over one job before the page does it itself. */
const JOB_TIMEOUT_MS = 15000;

function ask(w: Worker, message: Record<string, unknown>, transfer: Transferable[]): Promise<Reply> {
  return new Promise<Reply>((resolve, reject) => {
    const id = nextId++;
    const timer = setTimeout(() => {
      if (waiting.delete(id)) reject(new Error('生成图片失败'));
    }, JOB_TIMEOUT_MS);
    const settle = <T,>(f: (v: T) => void) => (v: T) => {
      clearTimeout(timer);
      f(v);
    };
    waiting.set(id, { resolve: settle(resolve), reject: settle(reject) });
    w.postMessage({ id, ...message }, transfer);
  });
}

/**
 * The PNG of a width × height image whose rows `read(first, count)` gives as
 * fresh RGBA buffers (handed over to the workers, so never shared).
 */
export async function rowsToPng(width: number, height: number, read: (first: number, count: number) => Uint8ClampedArray) {
  const workers = width * height >= WORKER_MIN_PIXELS ? startPngWorkers() : null;
  if (workers) {
    const parts = bands(height, workers.length);
    try {
      const encoded = await Promise.all(
        parts.map(async ([y0, rows], i) => {
          // Each band also carries the row above it, which its matches may refer to.
          const from = y0 > 0 ? y0 - 1 : 0;
          const pixels = read(from, y0 + rows - from);
          const buffer = pixels.buffer as ArrayBuffer;
          const reply = await ask(workers[i], { kind: 'band', pixels: buffer, width, rows, withRowAbove: y0 > 0, last: i === parts.length - 1 }, [buffer]);
          return reply.band!;
        }),
      );
      return assemblePng(width, height, encoded);
    } catch {
      // Encoded below, in the page.
    }
  }
  return encodePng(read(0, height), width, height);
}

/** The canvas's W × H pixels from (0, 0) as PNG bytes (8-bit RGBA). */
export function canvasToPng(g: CanvasRenderingContext2D, width: number, height: number): Promise<Uint8Array> {
  return rowsToPng(width, height, (first, count) => g.getImageData(0, first, width, count).data);
}

/**
 * Rows [first, first + count) of the width-wide region of `src` whose top-left
 * corner is (x, y), as a fresh buffer; pixels beyond `src` are transparent black.
 */
export function cropRows(src: Pixels, x: number, y: number, width: number, first: number, count: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(width * count * 4);
  const x0 = Math.max(0, x);
  const x1 = Math.min(src.width, x + width);
  if (x1 <= x0) return out;
  for (let r = 0; r < count; r++) {
    const sy = y + first + r;
    if (sy < 0 || sy >= src.height) continue;
    const from = (sy * src.width + x0) * 4;
    out.set(src.data.subarray(from, from + (x1 - x0) * 4), (r * width + (x0 - x)) * 4);
  }
  return out;
}

/** The region (x, y, width, height) of `src` as PNG bytes, without a canvas. */
export function regionToPng(src: Pixels, x: number, y: number, width: number, height: number): Promise<Uint8Array> {
  return rowsToPng(width, height, (first, count) => cropRows(src, x, y, width, first, count));
}

/** The image's RGBA pixels, decoded by a worker; null where workers cannot do it. */
export async function decodePixels(image: Blob): Promise<Pixels | null> {
  const workers = startPngWorkers();
  if (!workers) return null;
  try {
    const reply = await ask(workers[workers.length - 1], { kind: 'pixels', image }, []);
    const p = reply.pixels!;
    return { data: new Uint8ClampedArray(p.data), width: p.width, height: p.height };
  } catch {
    return null;
  }
}
