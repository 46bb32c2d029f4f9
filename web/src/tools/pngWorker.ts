// Encodes one band of a PNG for the page (see pngEncode.ts).
import { encodeBand } from './pngEncode';

interface BandJob {
  id: number;
  pixels: ArrayBuffer;
  width: number;
  rows: number;
  withRowAbove: boolean;
  last: boolean;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<BandJob>) => void) | null;
  postMessage: (message: unknown, transfer: Transferable[]) => void;
};

scope.onmessage = (e) => {
  const job = e.data;
  try {
    const band = encodeBand(new Uint8Array(job.pixels), job.width, job.rows, job.withRowAbove, job.last);
    scope.postMessage({ id: job.id, band }, [band.chunk.buffer]);
  } catch (err) {
    scope.postMessage({ id: job.id, error: String(err) }, []);
  }
};
