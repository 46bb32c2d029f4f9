// The smoothed free-hand line shared by the pen and the marker.
import type { Annotation, Tool } from './types';

export function strokePath(ctx: CanvasRenderingContext2D, a: Annotation): void {
  const pts = a.points ?? [];
  if (!pts.length) return;
  ctx.strokeStyle = a.color;
  ctx.lineWidth = a.size;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.beginPath();
  const [x0, y0] = pts[0];
  ctx.moveTo(x0, y0);
  if (pts.length === 1) {
    ctx.lineTo(x0 + 0.01, y0 + 0.01);
  } else {
    for (let i = 1; i < pts.length - 1; i++) {
      const [x, y] = pts[i];
      const [nx, ny] = pts[i + 1];
      ctx.quadraticCurveTo(x, y, (x + nx) / 2, (y + ny) / 2);
    }
    const [lx, ly] = pts[pts.length - 1];
    ctx.lineTo(lx, ly);
  }
  ctx.stroke();
}

export const strokeGesture: Pick<Tool, 'move' | 'keep'> = {
  move(d, q) {
    const pts = d.points ?? [];
    const last = pts[pts.length - 1];
    if (last && Math.hypot(q.x - last[0], q.y - last[1]) < 1.5) return d;
    return { ...d, points: [...pts, [q.x, q.y]] };
  },
  keep: () => true,
};
