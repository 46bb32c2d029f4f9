import { describe, expect, it } from 'vitest';

import {
  arrowPolygon,
  commitText,
  committedText,
  drawMove,
  drawRelease,
  initialAnnotations,
  isLight,
  mosaicGrid,
  nextNumber,
  redo,
  selectTool,
  toolPress,
  toolSize,
  toolTable,
  undo,
  type AnnotationState,
  type ToolId,
} from './index';

const withTool = (tool: ToolId, extra: Partial<AnnotationState> = {}): AnnotationState => ({ ...initialAnnotations, tool, ...extra });

function drag(tool: ToolId, from: [number, number], to: [number, number], shift = false): AnnotationState {
  let s = toolPress(withTool(tool), { x: from[0], y: from[1] }).state;
  s = drawMove(s, { x: to[0], y: to[1] }, shift);
  return drawRelease(s);
}

describe('tool table', () => {
  it('lists the tools in order with their size steps', () => {
    expect(toolTable.map((t) => t.id)).toEqual(['rect', 'ellipse', 'arrow', 'pen', 'marker', 'mosaic', 'text', 'number']);
    expect(toolTable.map((t) => t.sizes)).toEqual([
      [2, 4, 7], [2, 4, 7], [3, 5, 8], [2, 4, 8], [10, 16, 26], [7, 12, 20], [15, 22, 32], [11, 14, 19],
    ]);
    expect(toolSize('marker', 1)).toBe(16);
  });
  it.each([
    ['#FFCC00', true], ['#FFFFFF', true], ['#FF3B30', false], ['#0A84FF', false], ['#1D1D1F', false], ['#34C759', false],
  ])('%s is light: %s', (c, light) => expect(isLight(c)).toBe(light));
});

describe('keep thresholds', () => {
  it.each([
    ['rect', [0, 0], [3, 3], 1],
    ['rect', [0, 0], [2, 30], 0],
    ['ellipse', [10, 10], [7, 40], 1],
    ['mosaic', [0, 0], [30, 2], 0],
    ['arrow', [0, 0], [3, 3], 1],
    ['arrow', [0, 0], [4, 0], 0],
    ['arrow', [0, 0], [4.1, 0], 1],
    ['pen', [5, 5], [5, 5], 1],
    ['marker', [5, 5], [5.5, 5], 1],
  ] as const)('%s from %o to %o keeps %i', (tool, a, b, kept) => expect(drag(tool, [...a], [...b]).list.length).toBe(kept));

  it('a pen click leaves one point; moves under 1.5 points are not recorded', () => {
    let s = toolPress(withTool('pen'), { x: 1, y: 1 }).state;
    s = drawMove(s, { x: 2, y: 1 }, false);
    s = drawMove(s, { x: 3, y: 1 }, false);
    expect(drawRelease(s).list[0].points).toEqual([[1, 1], [3, 1]]);
  });
});

describe('Shift constraints', () => {
  it.each([
    [[50, 50], [60, 20], { w: 30, h: -30 }],
    [[50, 50], [20, 40], { w: -30, h: -30 }],
    [[50, 50], [50, 70], { w: 20, h: 20 }],
  ] as const)('a box from %o to %o is square', (a, b, want) => {
    const r = drag('rect', [...a], [...b], true).list[0];
    expect({ w: r.w, h: r.h }).toEqual(want);
  });
  it.each([
    [[10, 0], [10, 0]],
    [[10, 3], [Math.hypot(10, 3), 0]],
    [[10, 8], [10 / Math.SQRT2 * Math.hypot(10, 8) / 10, 10 / Math.SQRT2 * Math.hypot(10, 8) / 10]],
    [[-1, -10], [0, -Math.hypot(1, 10)]],
  ])('an arrow to %o snaps to 45° at %o', (to, want) => {
    const a = drag('arrow', [0, 0], to as [number, number], true).list[0];
    expect(a.x2).toBeCloseTo(want[0]);
    expect(a.y2).toBeCloseTo(want[1]);
  });
});

describe('numbers, text, undo', () => {
  it('numbers count the markers present', () => {
    let s = withTool('number');
    for (const x of [1, 2, 3]) s = toolPress(s, { x, y: 0 }).state;
    expect(s.list.map((a) => a.n)).toEqual([1, 2, 3]);
    s = undo(s);
    s = toolPress(s, { x: 9, y: 0 }).state;
    expect(s.list.map((a) => a.n)).toEqual([1, 2, 3]);
    expect(s.redo).toEqual([]);
    expect(nextNumber([{ kind: 'rect', color: '', size: 1 }])).toBe(1);
  });

  it.each([
    ['  \n \n', null],
    ['hello  \n\n', 'hello'],
    ['  two\nlines ', '  two\nlines'],
  ])('committing %j keeps %j', (value, want) => expect(committedText(value)).toBe(want));

  it('a text press opens the edit above the press; a second press only ends it', () => {
    let s = toolPress(withTool('text'), { x: 10, y: 50 }).state;
    expect(s.text).toEqual({ x: 10, y: 50 - 0.6 * 22, value: '' });
    s = { ...s, text: { ...s.text!, value: 'hi ' } };
    s = toolPress(s, { x: 100, y: 100 }).state;
    expect(s.text).toBeNull();
    expect(s.list).toMatchObject([{ kind: 'text', text: 'hi', size: 22 }]);
  });

  it('undo while typing drops the text; committing later keeps nothing', () => {
    let s = toolPress(withTool('text'), { x: 10, y: 50 }).state;
    s = { ...s, text: { ...s.text!, value: 'typed' } };
    s = undo(s);
    expect(s.text).toBeNull();
    expect(commitText(s).list).toEqual([]);
  });

  it('redo restores in order and a new mark empties the redo stack', () => {
    let s = drag('rect', [0, 0], [10, 10]);
    s = drawRelease(drawMove(toolPress(s, { x: 0, y: 0 }).state, { x: 20, y: 20 }, false));
    s = undo(undo(s));
    expect(s.redo.length).toBe(2);
    s = redo(s);
    expect(s.list[0].w).toBe(10);
    s = drawRelease(drawMove(toolPress(s, { x: 0, y: 0 }).state, { x: 5, y: 5 }, false));
    expect(s.redo).toEqual([]);
  });

  it('selecting the selected tool deselects it and commits a text edit', () => {
    let s = toolPress(withTool('text'), { x: 0, y: 30 }).state;
    s = { ...s, text: { ...s.text!, value: 'x' } };
    s = selectTool(s, 'text');
    expect(s.tool).toBeNull();
    expect(s.list.length).toBe(1);
  });
});

describe('shapes', () => {
  it('mosaic cells cover the box', () => {
    expect(mosaicGrid(25, 12, 12)).toEqual({ cols: 3, rows: 1 });
    expect(mosaicGrid(0.5, 0.5, 20)).toEqual({ cols: 1, rows: 1 });
  });
  it('an arrow under 2 points draws nothing; a long one has a head of at most 3.2·s + 10', () => {
    expect(arrowPolygon({ kind: 'arrow', color: '', size: 5, x1: 0, y1: 0, x2: 1, y2: 1 })).toEqual([]);
    const p = arrowPolygon({ kind: 'arrow', color: '', size: 5, x1: 0, y1: 0, x2: 100, y2: 0 });
    expect(p[3]).toEqual([100, 0]);
    expect(p[2][0]).toBeCloseTo(100 - 26);
    expect(p[2][1]).toBeCloseTo(0.58 * 26);
    expect(p[0][1]).toBeCloseTo(1.5);
  });
});
