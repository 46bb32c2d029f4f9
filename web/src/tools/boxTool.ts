// The press-and-drag box shared by the rectangle, ellipse and mosaic tools.
import type { Annotation, Tool } from './types';

export const boxGesture: Pick<Tool, 'begin' | 'move' | 'keep'> = {
  begin(p, color, size) {
    return { kind: 'rect', color, size, x: p.x, y: p.y, w: 0, h: 0 };
  },
  move(d, q, shift) {
    let w = q.x - (d.x ?? 0);
    let h = q.y - (d.y ?? 0);
    if (shift) {
      const m = Math.max(Math.abs(w), Math.abs(h));
      w = w < 0 ? -m : m;
      h = h < 0 ? -m : m;
    }
    return { ...d, w, h };
  },
  keep(d: Annotation) {
    return Math.abs(d.w ?? 0) > 2 && Math.abs(d.h ?? 0) > 2;
  },
};
