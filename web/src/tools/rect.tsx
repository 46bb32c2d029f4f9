import { Square } from 'lucide-react';

import { boxGesture } from './boxTool';
import { box, type Tool } from './types';

export const rectTool: Tool = {
  id: 'rect',
  label: '矩形',
  sizes: [2, 4, 7],
  icon: () => <Square size={17} />,
  ...boxGesture,
  begin: (p, color, size) => ({ ...boxGesture.begin!(p, color, size), kind: 'rect' }),
  draw(ctx, a) {
    const b = box(a);
    const r = Math.min(4, b.width / 2, b.height / 2);
    ctx.strokeStyle = a.color;
    ctx.lineWidth = a.size;
    ctx.lineJoin = 'round';
    ctx.beginPath();
    ctx.roundRect(b.x, b.y, b.width, b.height, r);
    ctx.stroke();
  },
};
