// The annotation tools in display order (`ToolIcons`), drawing and rendering.
import { arrowTool } from './arrow';
import { ellipseTool } from './ellipse';
import { markerTool } from './marker';
import { mosaicTool } from './mosaic';
import { numberTool } from './number';
import { penTool } from './pen';
import { rectTool } from './rect';
import { textTool } from './text';
import { canvasToPng, regionToPng, type Pixels } from './pngPool';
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
 * The selection as PNG bytes at the frozen image's pixel density: the image's
 * pixels copied one to one, then (with annotations) the marks scaled from points.
 * With the frozen image's pixels at hand and nothing to draw, no canvas is used.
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
      const c = document.createElement('canvas');
      c.width = W;
      c.height = H;
      // Read back whole, so kept in memory rather than on the GPU.
      const g = c.getContext('2d', { willReadFrequently: true });
      if (!g) throw new Error('no 2D context');
      g.imageSmoothingQuality = 'high';
      g.drawImage(image, x, y, W, H, 0, 0, W, H);
      if (marks) {
        g.scale(ratio, ratio);
        const env = { image, selection, ratio };
        for (const a of annotations) drawAnnotation(g, a, env);
      }
      png = await canvasToPng(g, W, H);
    }
  } catch {
    throw new Error('生成图片失败');
  }
  if (!png.length) throw new Error('生成图片失败');
  return (png.byteLength === png.buffer.byteLength ? png.buffer : png.slice().buffer) as ArrayBuffer;
}
