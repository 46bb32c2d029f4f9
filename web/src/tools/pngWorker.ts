// The page's image worker (see pngPool.ts): encodes one band of a PNG, or
// decodes an image into plain RGBA pixels.
import { encodeBand } from './pngEncode';

type Job =
  | { id: number; kind: 'band'; pixels: ArrayBuffer; width: number; rows: number; withRowAbove: boolean; last: boolean }
  | { id: number; kind: 'pixels'; image: Blob };

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage: (message: unknown, transfer: Transferable[]) => void;
};

async function pixels(image: Blob) {
  const bitmap = await createImageBitmap(image);
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const g = canvas.getContext('2d', { willReadFrequently: true }) as OffscreenCanvasRenderingContext2D | null;
  if (!g) throw new Error('no 2D context');
  g.drawImage(bitmap, 0, 0);
  bitmap.close();
  return { data: g.getImageData(0, 0, width, height).data.buffer as ArrayBuffer, width, height };
}

scope.onmessage = async (e) => {
  const job = e.data;
  try {
    if (job.kind === 'band') {
      const band = encodeBand(new Uint8Array(job.pixels), job.width, job.rows, job.withRowAbove, job.last);
      scope.postMessage({ id: job.id, band }, [band.chunk.buffer]);
    } else {
      const p = await pixels(job.image);
      scope.postMessage({ id: job.id, pixels: p }, [p.data]);
    }
  } catch (err) {
    scope.postMessage({ id: job.id, error: String(err) }, []);
  }
};
