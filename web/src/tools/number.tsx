import { FONT_STACK, isLight, type Annotation, type Tool } from './types';

/** The number the next marker shows: the markers present plus one. */
export function nextNumber(list: Annotation[]): number {
  return list.filter((a) => a.kind === 'number').length + 1;
}

function NumberIcon() {
  return (
    <svg width="17" height="17" viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth="1.6">
      <circle cx="9" cy="9" r="7.5" />
      <path d="M7.6 6.4 9.4 5.2v7.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export const numberTool: Tool = {
  id: 'number',
  label: '序号',
  sizes: [11, 14, 19],
  icon: () => <NumberIcon />,
  draw(ctx, a) {
    const x = a.x ?? 0;
    const y = a.y ?? 0;
    const s = a.size;
    ctx.save();
    ctx.fillStyle = a.color;
    ctx.shadowColor = 'rgba(0,0,0,0.3)';
    ctx.shadowBlur = 4;
    ctx.shadowOffsetY = 1;
    ctx.beginPath();
    ctx.arc(x, y, s, 0, Math.PI * 2);
    ctx.fill();
    ctx.restore();
    ctx.strokeStyle = '#fff';
    ctx.lineWidth = Math.max(1.5, 0.14 * s);
    ctx.beginPath();
    ctx.arc(x, y, s, 0, Math.PI * 2);
    ctx.stroke();
    ctx.font = `700 ${Math.round(1.15 * s)}px ${FONT_STACK}`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = isLight(a.color) ? '#1d1d1f' : '#fff';
    ctx.fillText(String(a.n ?? 1), x, y + 0.04 * s);
  },
};
