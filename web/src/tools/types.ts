// What every annotation tool provides, and the annotation record they share.
import type { ReactElement } from 'react';

export type ToolId = 'rect' | 'ellipse' | 'arrow' | 'pen' | 'marker' | 'mosaic' | 'text' | 'number';

/** One mark, in points relative to the selection's top-left corner. */
export interface Annotation {
  kind: ToolId;
  color: string;
  size: number;
  x?: number;
  y?: number;
  w?: number;
  h?: number;
  x1?: number;
  y1?: number;
  x2?: number;
  y2?: number;
  points?: [number, number][];
  text?: string;
  n?: number;
}

/** What drawing needs besides the annotation: the frozen image, the selection, image pixels per point. */
export interface DrawEnv {
  image: CanvasImageSource | null;
  selection: { x: number; y: number; width: number; height: number };
  ratio: number;
}

export interface Tool {
  id: ToolId;
  label: string;
  /** The three size steps: stroke width, arrow size, cell size, font size or radius. */
  sizes: [number, number, number];
  icon: () => ReactElement;
  /** The draft a press starts (drag tools only). */
  begin?(p: { x: number; y: number }, color: string, size: number): Annotation;
  /** The draft after a move to the selection-local point q. */
  move?(draft: Annotation, q: { x: number; y: number }, shift: boolean): Annotation;
  /** Whether a released draft is kept. */
  keep?(draft: Annotation): boolean;
  draw(ctx: CanvasRenderingContext2D, a: Annotation, env: DrawEnv): void;
}

export const FONT_STACK = '-apple-system, BlinkMacSystemFont, "PingFang SC", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif';

export const palette = ['#FF3B30', '#FF9500', '#FFCC00', '#34C759', '#0A84FF', '#AF52DE', '#1D1D1F', '#FFFFFF'];

export function isLight(color: string): boolean {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (!m) return false;
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => parseInt(h, 16));
  return 0.299 * r + 0.587 * g + 0.114 * b > 186;
}

/** The normalised box of a rect, ellipse or mosaic. */
export function box(a: Annotation) {
  const x = a.x ?? 0;
  const y = a.y ?? 0;
  const w = a.w ?? 0;
  const h = a.h ?? 0;
  return { x: Math.min(x, x + w), y: Math.min(y, y + h), width: Math.abs(w), height: Math.abs(h) };
}
