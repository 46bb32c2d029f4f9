import { Type } from 'lucide-react';

import { FONT_STACK, isLight, type Tool } from './types';

/** A typed value as it is kept: trailing white space cut; null when nothing but white space. */
export function committedText(value: string): string | null {
  return /\S/.test(value) ? value.replace(/\s+$/, '') : null;
}

export const textTool: Tool = {
  id: 'text',
  label: '文字',
  sizes: [15, 22, 32],
  icon: () => <Type size={17} />,
  draw(ctx, a) {
    ctx.font = `600 ${a.size}px ${FONT_STACK}`;
    ctx.textBaseline = 'top';
    ctx.fillStyle = a.color;
    if (isLight(a.color)) {
      ctx.shadowColor = 'rgba(0,0,0,0.45)';
      ctx.shadowBlur = 3;
      ctx.shadowOffsetY = 1;
    }
    (a.text ?? '').split('\n').forEach((line, i) => ctx.fillText(line, a.x ?? 0, (a.y ?? 0) + i * 1.3 * a.size));
  },
};
