import { describe, expect, it } from 'vitest';

import { menuPlacement, pinParams, recognisedLines, wheelZoom, zoomedSize } from './PinZoom';

describe('pin zoom', () => {
  it.each([
    [1, -1, 1.08],
    [1, 120, 1 / 1.08],
    [1, 0, 1 / 1.08],
    [4, -5, 4],
    [0.15, 3, 0.15],
    [3.9, -1, 4],
  ])('zoom %s with delta %s becomes %s', (z, d, want) => expect(wheelZoom(z, d)).toBeCloseTo(want));

  it.each([
    [400, 1, 400, 300, { width: 400, height: 300 }],
    [200, 0.15, 800, 600, { width: 40, height: 30 }],
    [400, 2, 1000, 10, { width: 800, height: 30 }],
    [400, 9, 400, 300, { width: 1600, height: 1200 }],
  ])('base %s at zoom %s for %s × %s', (base, z, w, h, want) => expect(zoomedSize(base, z, w, h)).toEqual(want));

  it('missing w and h give 400 : 300; a bad number is not a number', () => {
    const p = pinParams('?path=%2Ftmp%2Fa.png', 2);
    expect(p).toEqual({ path: '/tmp/a.png', w: 400, h: 300, scale: 2 });
    expect(Number.isNaN(pinParams('?w=abc', 1).w)).toBe(true);
  });

  it('the menu stays inside the window', () => {
    expect(menuPlacement({ x: 300, y: 200 }, { width: 400, height: 300 })).toEqual({ left: 250, top: 140 });
    expect(menuPlacement({ x: 10, y: 20 }, { width: 400, height: 300 })).toEqual({ left: 10, top: 20 });
  });

  it.each([
    [{ ok: true, text: '', codes: [{ payload: 'a' }, { payload: 'b' }] }, 'a\nb'],
    [{ ok: true, text: 'hello', codes: [{ payload: 'x' }] }, 'x\nhello'],
    [{ ok: true, text: '', codes: [] }, null],
    [{ ok: false, message: '无法读取图片' }, null],
  ])('recognised lines of %o', (r, want) => expect(recognisedLines(r)).toBe(want));
});
