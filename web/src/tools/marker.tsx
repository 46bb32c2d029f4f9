import { Highlighter } from 'lucide-react';

import { strokeGesture, strokePath } from './stroke';
import type { Tool } from './types';

export const markerTool: Tool = {
  id: 'marker',
  label: '荧光笔',
  sizes: [10, 16, 26],
  icon: () => <Highlighter size={17} />,
  begin: (p, color, size) => ({ kind: 'marker', color, size, points: [[p.x, p.y]] }),
  ...strokeGesture,
  draw(ctx, a) {
    ctx.globalAlpha = 0.38;
    ctx.globalCompositeOperation = 'multiply';
    strokePath(ctx, a);
  },
};
