import { describe, expect, it } from 'vitest';

import {
  barsPlacement,
  clampRect,
  dragMoved,
  hoverWindow,
  keyAction,
  magnifierPlacement,
  ocrPanelPlacement,
  recordRect,
  resizeRect,
  spanRect,
  viewRatio,
  type KeyState,
} from './ShotGeometry';

const view = { width: 1280, height: 720 };

describe('selection geometry', () => {
  it.each([
    ['inside stays', { x: 10, y: 10, width: 100, height: 50 }, { x: 10, y: 10, width: 100, height: 50 }],
    ['zero size becomes 1 × 1', { x: 5, y: 5, width: 0, height: -3 }, { x: 5, y: 5, width: 1, height: 1 }],
    ['past the right edge is pushed in, size kept', { x: 1250, y: 700, width: 100, height: 50 }, { x: 1180, y: 670, width: 100, height: 50 }],
    ['larger than the display is cut to it', { x: -20, y: -20, width: 2000, height: 900 }, { x: 0, y: 0, width: 1280, height: 720 }],
  ])('clamp: %s', (_, r, want) => expect(clampRect(r, view)).toEqual(want));

  it.each([
    [{ x: 3, y: 3 }, false],
    [{ x: -3, y: 0 }, false],
    [{ x: 3.5, y: 0 }, true],
    [{ x: 0, y: -4 }, true],
  ])('a drag of %o from the press is moved: %s', (d, moved) => expect(dragMoved({ x: 0, y: 0 }, d)).toBe(moved));

  it('a drag up and left spans from the pointer, held inside the viewport', () => {
    expect(spanRect({ x: 100, y: 100 }, { x: -50, y: 40 }, view)).toEqual({ x: 0, y: 40, width: 100, height: 60 });
  });

  it.each([
    ['w past the right edge stops 6 short', { x: 100, y: 100, width: 6, height: 50 }, 'w', 50, 0, { x: 100, y: 100, width: 6, height: 50 }],
    ['e shrinks to the floor', { x: 100, y: 100, width: 80, height: 50 }, 'e', -200, 0, { x: 100, y: 100, width: 6, height: 50 }],
    ['se grows, cut at the viewport', { x: 1200, y: 600, width: 50, height: 50 }, 'se', 500, 500, { x: 1200, y: 600, width: 80, height: 120 }],
    ['nw past the origin is cut to 0', { x: 10, y: 10, width: 50, height: 50 }, 'nw', -40, -40, { x: 0, y: 0, width: 60, height: 60 }],
    ['n moves only the top', { x: 10, y: 100, width: 50, height: 50 }, 'n', 30, 30, { x: 10, y: 130, width: 50, height: 20 }],
  ] as const)('resize: %s', (_, r, h, dx, dy, want) => expect(resizeRect(r, h, dx, dy, view)).toEqual(want));

  it.each([
    [undefined, 1280, 2, 2],
    [2560, 1280, 1, 2],
    [1920, 1280, 2, 1.5],
    [undefined, 1280, undefined, 2],
  ])('ratio from context width %s over viewport %s (dpr %s) is %s', (cw, vw, dpr, want) =>
    expect(viewRatio(cw, vw, dpr)).toBe(want));

  it('the first window containing the pointer (edges included) is hovered', () => {
    const ws = [
      { id: 1, x: 0, y: 0, width: 100, height: 100 },
      { id: 2, x: 50, y: 50, width: 500, height: 500 },
    ];
    expect(hoverWindow(ws, { x: 100, y: 100 })?.id).toBe(1);
    expect(hoverWindow(ws, { x: 101, y: 100 })?.id).toBe(2);
    expect(hoverWindow(ws, { x: 900, y: 700 })).toBeNull();
  });

  it('a selection covering the display is recorded as the whole display', () => {
    expect(recordRect({ x: 0, y: 0, width: 1279, height: 719 }, view)).not.toBeNull();
    expect(recordRect({ x: 0, y: 0, width: 1200, height: 720 }, view)).toBeNull();
  });
});

describe('placement', () => {
  it.each([
    ['below, right-aligned', { x: 300, y: 100, width: 400, height: 200 }, false, { left: 100, top: 310, above: false }],
    ['near the bottom goes above', { x: 300, y: 400, width: 400, height: 280 }, true, { left: 100, top: 296, above: true }],
    ['no room either side sits inside at the bottom', { x: 0, y: 0, width: 1280, height: 720 }, false, { left: 672, top: 664, above: false }],
    ['left edge held at 8', { x: 0, y: 100, width: 100, height: 100 }, false, { left: 8, top: 210, above: false }],
  ])('bars: %s', (_, sel, tool, want) => expect(barsPlacement(sel, 600, tool, view)).toEqual(want));

  it.each([
    [{ x: 100, y: 100, width: 200, height: 100 }, { x: 312, y: 100 }],
    [{ x: 900, y: 0, width: 300, height: 100 }, { x: 558, y: 8 }],
    [{ x: 0, y: 500, width: 1000, height: 100 }, { x: 662, y: 300 }],
  ])('recognition panel for %o at %o', (sel, want) => expect(ocrPanelPlacement(sel, view)).toEqual(want));

  it('recognition panel keeps its top on a display shorter than the panel', () =>
    expect(ocrPanelPlacement({ x: 100, y: 100, width: 200, height: 100 }, { width: 1280, height: 360 })).toEqual({ x: 312, y: 8 }));

  it.each([
    [{ x: 10, y: 10 }, { x: 32, y: 32 }],
    [{ x: 1200, y: 10 }, { x: 1052, y: 32 }],
    [{ x: 10, y: 600 }, { x: 32, y: 408 }],
  ])('magnifier for %o at %o', (p, want) => expect(magnifierPlacement(p, view)).toEqual(want));
});

describe('the key ladder', () => {
  const keys = {
    copy: 'CmdOrCtrl+C', save: 'CmdOrCtrl+S', pin: 'CmdOrCtrl+T', ocr: 'CmdOrCtrl+E', record: 'CmdOrCtrl+R',
    undo: 'CmdOrCtrl+Z', redo: 'CmdOrCtrl+Shift+Z', copyColor: 'C', rect: 'R', ellipse: 'E', arrow: 'A', pen: 'P',
    marker: 'M', mosaic: 'X', text: 'T', number: 'N',
  };
  const base: KeyState = { textEdit: false, inField: false, hasSelection: true, annotated: false, stage: 'edit' };
  const ev = (key: string, code: string, mods: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
    key, code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods,
  });
  it.each([
    ['Escape while typing commits', ev('Escape', 'Escape'), { textEdit: true }, 'text-commit'],
    ['Ctrl+Enter while typing commits', ev('Enter', 'Enter', { ctrlKey: true }), { textEdit: true }, 'text-commit'],
    ['a letter while typing goes to the box', ev('r', 'KeyR'), { textEdit: true }, 'text-pass'],
    ['Backspace in the recognition text edits it', ev('Backspace', 'Backspace'), { inField: true }, 'field'],
    ['Escape', ev('Escape', 'Escape'), {}, 'escape'],
    ['Enter copies', ev('Enter', 'Enter'), {}, 'finish:copy'],
    ['keypad Enter with Shift copies', ev('Enter', 'NumpadEnter', { shiftKey: true }), {}, 'finish:copy'],
    ['Enter without a selection does nothing', ev('Enter', 'Enter'), { hasSelection: false, stage: 'select' }, 'none'],
    ['Ctrl+Enter is not copy', ev('Enter', 'Enter', { ctrlKey: true }), {}, 'none'],
    ['Ctrl+C copies', ev('c', 'KeyC', { ctrlKey: true }), {}, 'finish:copy'],
    ['Ctrl+S saves', ev('s', 'KeyS', { ctrlKey: true }), {}, 'finish:save'],
    ['Ctrl+T pins', ev('t', 'KeyT', { ctrlKey: true }), {}, 'finish:pin'],
    ['Ctrl+E recognises', ev('e', 'KeyE', { ctrlKey: true }), {}, 'ocr'],
    ['Ctrl+R records', ev('r', 'KeyR', { ctrlKey: true }), {}, 'record'],
    ['Ctrl+Z undoes', ev('z', 'KeyZ', { ctrlKey: true }), {}, 'undo'],
    ['Ctrl+Shift+Z redoes', ev('Z', 'KeyZ', { ctrlKey: true, shiftKey: true }), {}, 'redo'],
    ['Ctrl+Y redoes', ev('y', 'KeyY', { ctrlKey: true }), {}, 'redo'],
    ['Ctrl+Shift+Y does not', ev('Y', 'KeyY', { ctrlKey: true, shiftKey: true }), {}, 'none'],
    ['Delete undoes', ev('Delete', 'Delete'), {}, 'undo'],
    ['Shift+Left nudges by 10', ev('ArrowLeft', 'ArrowLeft', { shiftKey: true }), {}, 'nudge:-10,0'],
    ['Down nudges by 1', ev('ArrowDown', 'ArrowDown'), {}, 'nudge:0,1'],
    ['an arrow on an annotated selection does nothing', ev('ArrowDown', 'ArrowDown'), { annotated: true }, 'none'],
    ['C before choosing copies the colour', ev('c', 'KeyC'), { hasSelection: false, stage: 'select' }, 'copy-color'],
    ['C in edit ends the ladder', ev('c', 'KeyC'), {}, 'none'],
    ['R in edit picks the rectangle', ev('r', 'KeyR'), {}, 'tool:rect'],
    ['X in edit picks the mosaic', ev('x', 'KeyX'), {}, 'tool:mosaic'],
    ['R while choosing does nothing', ev('r', 'KeyR'), { hasSelection: false, stage: 'select' }, 'none'],
  ] as const)('%s', (_, e, st, want) => {
    const a = keyAction(e, keys, { ...base, ...st }, false);
    const got =
      a.kind === 'finish' ? `finish:${a.action}` : a.kind === 'nudge' ? `nudge:${a.dx},${a.dy}` : a.kind === 'tool' ? `tool:${a.id}` : a.kind;
    expect(got).toBe(want);
  });
});
