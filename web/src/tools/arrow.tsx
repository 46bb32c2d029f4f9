import { ArrowUpRight } from 'lucide-react';

import type { Annotation, Tool } from './types';

export function arrowLength(a: Annotation): number {
  return Math.hypot((a.x2 ?? 0) - (a.x1 ?? 0), (a.y2 ?? 0) - (a.y1 ?? 0));
}

/** The arrow's outline: shaft widening from the tail to the neck, barbs sweeping back past it. */
export function arrowPolygon(a: Annotation): [number, number][] {
  const x1 = a.x1 ?? 0;
  const y1 = a.y1 ?? 0;
  const x2 = a.x2 ?? 0;
  const y2 = a.y2 ?? 0;
  const L = arrowLength(a);
  if (L < 2) return [];
  const ux = (x2 - x1) / L;
  const uy = (y2 - y1) / L;
  const nx = -uy;
  const ny = ux;
  const s = a.size;
  const h = Math.min(0.5 * L, 3.2 * s + 10);
  const hw = 0.58 * h;
  const nw = 0.75 * s;
  const tw = Math.max(1, 0.3 * s);
  const Nx = x2 - 0.82 * h * ux;
  const Ny = y2 - 0.82 * h * uy;
  const Bx = x2 - h * ux;
  const By = y2 - h * uy;
  return [
    [x1 + tw * nx, y1 + tw * ny],
    [Nx + nw * nx, Ny + nw * ny],
    [Bx + hw * nx, By + hw * ny],
    [x2, y2],
    [Bx - hw * nx, By - hw * ny],
    [Nx - nw * nx, Ny - nw * ny],
    [x1 - tw * nx, y1 - tw * ny],
  ];
}

export const arrowTool: Tool = {
  id: 'arrow',
  label: '箭头',
  sizes: [3, 5, 8],
  icon: () => <ArrowUpRight size={18} />,
  begin: (p, color, size) => ({ kind: 'arrow', color, size, x1: p.x, y1: p.y, x2: p.x, y2: p.y }),
  move(d, q, shift) {
    if (!shift) return { ...d, x2: q.x, y2: q.y };
    const dx = q.x - (d.x1 ?? 0);
    const dy = q.y - (d.y1 ?? 0);
    const len = Math.hypot(dx, dy);
    const step = Math.PI / 4;
    const angle = Math.round(Math.atan2(dy, dx) / step) * step;
    return { ...d, x2: (d.x1 ?? 0) + len * Math.cos(angle), y2: (d.y1 ?? 0) + len * Math.sin(angle) };
  },
  keep: (d) => arrowLength(d) > 4,
  draw(ctx, a) {
    const poly = arrowPolygon(a);
    if (!poly.length) return;
    ctx.fillStyle = a.color;
    ctx.beginPath();
    poly.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
    ctx.closePath();
    ctx.fill();
  },
};
