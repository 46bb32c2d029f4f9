import { Circle } from 'lucide-react';

import { boxGesture } from './boxTool';
import { box, type Tool } from './types';

export const ellipseTool: Tool = {
  id: 'ellipse',
  label: '椭圆',
  sizes: [2, 4, 7],
  icon: () => <Circle size={17} />,
  ...boxGesture,
  begin: (p, color, size) => ({ ...boxGesture.begin!(p, color, size), kind: 'ellipse' }),
  draw(ctx, a) {
    const b = box(a);
    ctx.strokeStyle = a.color;
    ctx.lineWidth = a.size;
    ctx.beginPath();
    ctx.ellipse(b.x + b.width / 2, b.y + b.height / 2, Math.max(0.5, b.width / 2), Math.max(0.5, b.height / 2), 0, 0, Math.PI * 2);
    ctx.stroke();
  },
};
