import { boxGesture } from './boxTool';
import { box, type Annotation, type DrawEnv, type Tool } from './types';

// The cells of each mosaic, computed once from the frozen image and reused by
// every redraw and the render.
const cellCache = new WeakMap<Annotation, HTMLCanvasElement>();

export function mosaicGrid(width: number, height: number, size: number) {
  return { cols: Math.max(1, Math.ceil(width / size)), rows: Math.max(1, Math.ceil(height / size)) };
}

function cells(a: Annotation, env: DrawEnv): HTMLCanvasElement | null {
  const cached = cellCache.get(a);
  if (cached) return cached;
  if (!env.image) return null;
  const b = box(a);
  const { cols, rows } = mosaicGrid(b.width, b.height, a.size);
  const c = document.createElement('canvas');
  c.width = cols;
  c.height = rows;
  const g = c.getContext('2d');
  if (!g) return null;
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'medium';
  const r = env.ratio;
  g.drawImage(env.image, (env.selection.x + b.x) * r, (env.selection.y + b.y) * r, b.width * r, b.height * r, 0, 0, cols, rows);
  cellCache.set(a, c);
  return c;
}

function MosaicIcon() {
  return (
    <svg width="17" height="17" viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth="1.6">
      <rect x="1.5" y="1.5" width="15" height="15" rx="3" />
      <rect x="5" y="5" width="4" height="4" fill="currentColor" stroke="none" />
      <rect x="9" y="9" width="4" height="4" fill="currentColor" stroke="none" />
      <rect x="9" y="5" width="4" height="4" fill="currentColor" fillOpacity="0.45" stroke="none" />
      <rect x="5" y="9" width="4" height="4" fill="currentColor" fillOpacity="0.45" stroke="none" />
    </svg>
  );
}

export const mosaicTool: Tool = {
  id: 'mosaic',
  label: '马赛克',
  sizes: [7, 12, 20],
  icon: () => <MosaicIcon />,
  ...boxGesture,
  begin: (p, color, size) => ({ ...boxGesture.begin!(p, color, size), kind: 'mosaic' }),
  draw(ctx, a, env) {
    const b = box(a);
    if (b.width < 2 || b.height < 2) return;
    const c = cells(a, env);
    if (!c) return;
    ctx.beginPath();
    ctx.rect(b.x, b.y, b.width, b.height);
    ctx.clip();
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(c, 0, 0, c.width, c.height, b.x, b.y, c.width * a.size, c.height * a.size);
  },
};
