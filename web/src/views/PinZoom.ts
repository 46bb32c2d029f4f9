// The pinned image's zoom rules, the menu's placement and the recognition
// panel's lines.
export const ZOOM_MIN = 0.15;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 1.08;

export function clampZoom(z: number): number {
  return Math.min(Math.max(z, ZOOM_MIN), ZOOM_MAX);
}

/** The zoom after one wheel event: up for a negative vertical delta, down otherwise. */
export function wheelZoom(zoom: number, deltaY: number): number {
  return clampZoom(deltaY < 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP);
}

/** The window's inner size in points for a zoom, at least 40 × 30. */
export function zoomedSize(baseWidth: number, zoom: number, w: number, h: number) {
  const width = Math.round(baseWidth * clampZoom(zoom));
  const height = Math.round((width * h) / w);
  return { width: Math.max(40, width), height: Math.max(30, height) };
}

export function menuPlacement(p: { x: number; y: number }, view: { width: number; height: number }) {
  return { left: Math.min(p.x, view.width - 150), top: Math.min(p.y, view.height - 160) };
}

export interface PinOcrResult {
  ok: boolean;
  text?: string;
  codes?: { type?: string; payload?: string }[];
  message?: string;
}

/** The text area's content: every code's payload, then the text, empty entries left out; null for nothing. */
export function recognisedLines(r: PinOcrResult): string | null {
  if (!r.ok) return null;
  const lines = [...(r.codes ?? []).map((c) => c.payload ?? ''), r.text ?? ''].filter((l) => l !== '');
  return lines.length ? lines.join('\n') : null;
}

/** The URL parameters, parsed once. */
export function pinParams(search: string, dpr: number | undefined) {
  const q = new URLSearchParams(search);
  const num = (name: string, fallback: number) => (q.has(name) ? Number(q.get(name)) : fallback);
  return {
    path: q.get('path') ?? '',
    w: num('w', 400),
    h: num('h', 300),
    scale: num('scale', dpr || 1),
  };
}
