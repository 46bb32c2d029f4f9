// The annotation tools in display order (`ToolIcons`), drawing and rendering.
import { arrowTool } from './arrow';
import { ellipseTool } from './ellipse';
import { markerTool } from './marker';
import { mosaicTool } from './mosaic';
import { numberTool } from './number';
import { penTool } from './pen';
import { rectTool } from './rect';
import { textTool } from './text';
import { canvasToPng, cropRows, regionToPng, rowsToPng, type Pixels } from './pngPool';
import type { Annotation, DrawEnv, Tool, ToolId } from './types';

export * from './types';
export { nextNumber } from './number';
export { committedText } from './text';
export { mosaicGrid } from './mosaic';
export { arrowPolygon } from './arrow';
export * from './annotations';
export { decodePixels, startPngWorkers, type Pixels } from './pngPool';

export const toolTable: Tool[] = [rectTool, ellipseTool, arrowTool, penTool, markerTool, mosaicTool, textTool, numberTool];

export function toolById(id: string | null | undefined): Tool | null {
  return toolTable.find((t) => t.id === id) ?? null;
}

export function toolSize(id: ToolId, index: number): number {
  const t = toolById(id);
  return t ? t.sizes[Math.min(Math.max(index, 0), 2)] : 4;
}

/** Draws one annotation with the drawing state saved around it. */
export function drawAnnotation(ctx: CanvasRenderingContext2D, a: Annotation, env: DrawEnv): void {
  const t = toolById(a.kind);
  if (!t) return;
  ctx.save();
  t.draw(ctx, a, env);
  ctx.restore();
}

/**
 * The rows [top, bottom) of a selection `height` pixels high that the marks
 * may paint, with room for strokes, arrow heads, shadows and descenders; the
 * rest of the selection is the frozen image unchanged.
 */
export function markedRows(annotations: Annotation[], ratio: number, height: number): [number, number] {
  let top = Infinity;
  let bottom = -Infinity;
  for (const a of annotations) {
    const ys: number[] = [];
    if (a.y !== undefined) ys.push(a.y);
    if (a.y !== undefined && a.h !== undefined) ys.push(a.y + a.h);
    if (a.y1 !== undefined) ys.push(a.y1);
    if (a.y2 !== undefined) ys.push(a.y2);
    for (const p of a.points ?? []) ys.push(p[1]);
    if (a.kind === 'text' && a.y !== undefined) ys.push(a.y + (a.text ?? '').split('\n').length * 1.3 * a.size);
    const margin = 3 * a.size + 24;
    // A mark without any coordinate could be anywhere.
    if (!ys.length) return [0, height];
    top = Math.min(top, Math.min(...ys) - margin);
    bottom = Math.max(bottom, Math.max(...ys) + margin);
  }
  if (top > bottom) return [0, 0];
  const t = Math.min(height, Math.max(0, Math.floor(top * ratio)));
  const b = Math.min(height, Math.max(t, Math.ceil(bottom * ratio)));
  return [t, b];
}

/**
 * Rows [first, first + count) of a selection, from `marked` (indexed from
 * `top`) where [top, bottom) holds them and from `plain` elsewhere, as one
 * fresh buffer.
 */
export function rowsFrom(width: number, first: number, count: number, top: number, bottom: number,
  marked: (first: number, count: number) => Uint8ClampedArray, plain: (first: number, count: number) => Uint8ClampedArray) {
  const from = Math.max(first, top);
  const to = Math.min(first + count, bottom);
  if (to <= from) return plain(first, count);
  if (from === first && to === first + count) return marked(first - top, count);
  const out = new Uint8ClampedArray(width * count * 4);
  const row = width * 4;
  if (from > first) out.set(plain(first, from - first), 0);
  out.set(marked(from - top, to - from), (from - first) * row);
  if (to < first + count) out.set(plain(to, first + count - to), (to - first) * row);
  return out;
}

/**
 * The selection as PNG bytes at the frozen image's pixel density: the image's
 * pixels copied one to one, then (with annotations) the marks scaled from points.
 * With the frozen image's pixels at hand, only the rows the marks touch go
 * through a canvas; with nothing to draw, no canvas is used at all.
 */
export async function renderSelection(
  image: CanvasImageSource,
  selection: DrawEnv['selection'],
  annotations: Annotation[],
  ratio: number,
  withAnnotations: boolean,
  pixels: Pixels | null = null,
): Promise<ArrayBuffer> {
  const W = Math.max(1, Math.round(selection.width * ratio));
  const H = Math.max(1, Math.round(selection.height * ratio));
  const x = Math.round(selection.x * ratio);
  const y = Math.round(selection.y * ratio);
  const marks = withAnnotations && annotations.length > 0;
  let png: Uint8Array;
  try {
    if (pixels && !marks) {
      png = await regionToPng(pixels, x, y, W, H);
    } else {
      // A canvas for the marked rows only, when that saves much of it.
      let [top, bottom] = pixels ? markedRows(annotations, ratio, H) : [0, H];
      if (bottom - top > 0.6 * H) [top, bottom] = [0, H];
      const rows = Math.max(1, bottom - top);
      const c = document.createElement('canvas');
      c.width = W;
      c.height = rows;
      // Read back whole, so kept in memory rather than on the GPU.
      const g = c.getContext('2d', { willReadFrequently: true });
      if (!g) throw new Error('no 2D context');
      g.imageSmoothingQuality = 'high';
      g.drawImage(image, x, y + top, W, rows, 0, 0, W, rows);
      if (marks) {
        g.translate(0, -top);
        g.scale(ratio, ratio);
        const env = { image, selection, ratio };
        for (const a of annotations) drawAnnotation(g, a, env);
      }
      if (top === 0 && bottom === H) png = await canvasToPng(g, W, H);
      else {
        const frozen = pixels!;
        png = await rowsToPng(W, H, (first, count) =>
          rowsFrom(W, first, count, top, bottom,
            (f, n) => g.getImageData(0, f, W, n).data,
            (f, n) => cropRows(frozen, x, y, W, f, n)),
        );
      }
    }
  } catch {
    throw new Error('生成图片失败');
  }
  if (!png.length) throw new Error('生成图片失败');
  return (png.byteLength === png.buffer.byteLength ? png.buffer : png.slice().buffer) as ArrayBuffer;
}
