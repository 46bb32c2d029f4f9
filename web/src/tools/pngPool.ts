// The page's PNG encoding: a canvas's pixels, read in bands, compressed by a
// few workers at once, so a 4K selection is encoded in a fraction of the time
// of the canvas's own encoder and the page's thread only reads the pixels.
import { assemblePng, bands, encodeBand, encodePng, type EncodedBand } from './pngEncode';

interface Reply {
  id: number;
  band?: EncodedBand;
  error?: string;
}

/** Below this many pixels the page encodes by itself: a worker's round trip would cost more. */
const WORKER_MIN_PIXELS = 1 << 19;

let pool: Worker[] | null = null;
let nextId = 1;
const waiting = new Map<number, { resolve: (b: EncodedBand) => void; reject: (e: Error) => void }>();

function poolSize(): number {
  const cores = typeof navigator !== 'undefined' ? navigator.hardwareConcurrency || 4 : 4;
  return Math.max(2, Math.min(8, cores - 1));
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
        if (e.data.band) job.resolve(e.data.band);
        else job.reject(new Error(e.data.error || '生成图片失败'));
      };
      w.onerror = () => {
        // A worker that cannot run fails every job given to it; later
        // encodings run in the page.
        for (const [id, job] of waiting) {
          waiting.delete(id);
          job.reject(new Error('生成图片失败'));
        }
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

function encodeInWorker(w: Worker, pixels: Uint8ClampedArray, width: number, rows: number, withRowAbove: boolean, last: boolean) {
  return new Promise<EncodedBand>((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    const buffer = pixels.buffer as ArrayBuffer;
    w.postMessage({ id, pixels: buffer, width, rows, withRowAbove, last }, [buffer]);
  });
}

/** The canvas's W × H pixels from (0, 0) as PNG bytes (8-bit RGBA). */
export async function canvasToPng(g: CanvasRenderingContext2D, width: number, height: number): Promise<Uint8Array> {
  const workers = width * height >= WORKER_MIN_PIXELS ? startPngWorkers() : null;
  if (!workers) return encodePng(g.getImageData(0, 0, width, height).data, width, height);
  const parts = bands(height, workers.length);
  try {
    const encoded = await Promise.all(
      parts.map(([y0, rows], i) => {
        // Each band also carries the row above it, which its matches may refer to.
        const from = y0 > 0 ? y0 - 1 : 0;
        const pixels = g.getImageData(0, from, width, y0 + rows - from).data;
        return encodeInWorker(workers[i], pixels, width, rows, y0 > 0, i === parts.length - 1);
      }),
    );
    return assemblePng(width, height, encoded);
  } catch {
    const pixels = g.getImageData(0, 0, width, height).data;
    return assemblePng(width, height, [encodeBand(pixels, width, height, false, true)]);
  }
}
