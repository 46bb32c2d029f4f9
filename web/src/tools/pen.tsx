import { Pencil } from 'lucide-react';

import { strokeGesture, strokePath } from './stroke';
import type { Tool } from './types';

export const penTool: Tool = {
  id: 'pen',
  label: '画笔',
  sizes: [2, 4, 8],
  icon: () => <Pencil size={17} />,
  begin: (p, color, size) => ({ kind: 'pen', color, size, points: [[p.x, p.y]] }),
  ...strokeGesture,
  draw: (ctx, a) => strokePath(ctx, a),
};
