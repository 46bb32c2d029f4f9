// The screenshot editor's rules that need no page: the selection's clamp, the
// drag and resize arithmetic, the placement of the bars, the recognition panel
// and the magnifier, window snapping and the key ladder.
import type { Rect } from '../api';
import { matchesShortcut, type KeyLike, type ShortcutMap } from '../util';
import { toolTable } from '../tools';

export interface Size {
  width: number;
  height: number;
}
export interface Point {
  x: number;
  y: number;
}
export interface WindowInfo extends Rect {
  id?: number | string;
  app?: string;
}

export const DRAG_THRESHOLD = 3;
export const MIN_SELECTION = 6;
export const RESIZE_FLOOR = 6;

/** Every stored selection passes this: at least 1 × 1, inside the viewport, size kept where it fits. */
export function clampRect(r: Rect, view: Size): Rect {
  const width = Math.min(Math.max(r.width, 1), view.width);
  const height = Math.min(Math.max(r.height, 1), view.height);
  const x = Math.min(Math.max(r.x, 0), view.width - width);
  const y = Math.min(Math.max(r.y, 0), view.height - height);
  return { x, y, width, height };
}

export function contains(r: Rect, p: Point): boolean {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

/** The pixel size shown for a rectangle in points. */
export function pixelSize(r: { width: number; height: number }, ratio: number): string {
  return `${Math.round(r.width * ratio)} × ${Math.round(r.height * ratio)}`;
}

/** Image pixels per point: the frozen image's width over the viewport's, or the device ratio until known. */
export function viewRatio(contextWidth: number | undefined, viewportWidth: number, dpr: number | undefined): number {
  if (contextWidth && viewportWidth > 0) return contextWidth / viewportWidth;
  return dpr && dpr > 0 ? dpr : 2;
}

/** True once a new drag has left the click threshold on either axis. */
export function dragMoved(start: Point, p: Point): boolean {
  return Math.abs(p.x - start.x) > DRAG_THRESHOLD || Math.abs(p.y - start.y) > DRAG_THRESHOLD;
}

/** The rectangle a new drag spans, the pointer held inside the viewport. */
export function spanRect(start: Point, p: Point, view: Size): Rect {
  const px = Math.min(Math.max(p.x, 0), view.width);
  const py = Math.min(Math.max(p.y, 0), view.height);
  return clampRect(
    { x: Math.min(start.x, px), y: Math.min(start.y, py), width: Math.abs(px - start.x), height: Math.abs(py - start.y) },
    view,
  );
}

export function moveRect(r: Rect, dx: number, dy: number, view: Size): Rect {
  return clampRect({ ...r, x: r.x + dx, y: r.y + dy }, view);
}

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const handles: Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

/** The selection a resize drag gives: a moving edge stops 6 points short of the opposite one. */
export function resizeRect(r: Rect, handle: Handle, dx: number, dy: number, view: Size): Rect {
  const l0 = r.x;
  const t0 = r.y;
  const r0 = r.x + r.width;
  const b0 = r.y + r.height;
  let left = l0;
  let top = t0;
  let right = r0;
  let bottom = b0;
  if (handle.includes('w')) left = Math.min(l0 + dx, right - RESIZE_FLOOR);
  if (handle.includes('e')) right = Math.max(r0 + dx, left + RESIZE_FLOOR);
  if (handle.includes('n')) top = Math.min(t0 + dy, bottom - RESIZE_FLOOR);
  if (handle.includes('s')) bottom = Math.max(b0 + dy, top + RESIZE_FLOOR);
  left = Math.max(left, 0);
  top = Math.max(top, 0);
  right = Math.min(right, view.width);
  bottom = Math.min(bottom, view.height);
  return clampRect({ x: left, y: top, width: right - left, height: bottom - top }, view);
}

/** Centres of the eight handles relative to the selection's top-left corner. */
export function handlePoint(h: Handle, r: Rect): Point {
  const x = h.includes('w') ? 0 : h.includes('e') ? r.width : r.width / 2;
  const y = h.includes('n') ? 0 : h.includes('s') ? r.height : r.height / 2;
  return { x, y };
}

export function hoverWindow(windows: WindowInfo[] | undefined, p: Point): WindowInfo | null {
  return (windows ?? []).find((w) => contains(w, p)) ?? null;
}

/** Where the bars box goes, and whether it sits above the selection. */
export function barsPlacement(sel: Rect, toolbarWidth: number, toolSelected: boolean, view: Size) {
  const h = 46 + (toolSelected ? 48 : 0);
  const left = Math.min(Math.max(sel.x + sel.width - toolbarWidth, 8), view.width - toolbarWidth - 8);
  let top = sel.y + sel.height + 10;
  let above = false;
  if (top + h > view.height - 8) {
    top = sel.y - 10 - h;
    above = true;
  }
  if (top < 8) {
    top = sel.y + sel.height - h - 10;
    above = false;
  }
  return { left, top, above };
}

export function ocrPanelPlacement(sel: Rect, view: Size): Point {
  let left = sel.x + sel.width + 12;
  if (left + 330 > view.width - 8) left = sel.x - 330 - 12;
  if (left < 8) left = Math.max(8, sel.x + sel.width - 330 - 8);
  // On a display too short for the whole panel it keeps its top on the screen
  // (and its height is held to the screen's by the style).
  const top = Math.max(8, Math.min(Math.max(sel.y, 8), view.height - 420));
  return { x: left, y: top };
}

export function magnifierPlacement(p: Point, view: Size): Point {
  let x = p.x + 22;
  let y = p.y + 22;
  if (x + 126 > view.width - 4) x = p.x - 126 - 22;
  if (y + 170 > view.height - 4) y = p.y - 170 - 22;
  return { x, y };
}

/** The size label's offset from the selection's top-left corner. */
export function sizeLabelInside(sel: Rect): boolean {
  return sel.y < 30;
}

/** The rectangle sent with a recording hand-over: none when the selection covers the display. */
export function recordRect(sel: Rect, view: Size): Rect | null {
  return sel.width >= view.width - 1 && sel.height >= view.height - 1 ? sel : null;
}

export function rectKey(r: Rect): string {
  return [r.x, r.y, r.width, r.height].join(',');
}

export function hexColor(r: number, g: number, b: number): string {
  return '#' + [r, g, b].map((c) => c.toString(16).padStart(2, '0').toUpperCase()).join('');
}

// ---------------------------------------------------------------- keys

export type KeyAction =
  | { kind: 'text-commit'; prevent: true }
  | { kind: 'text-pass' }
  | { kind: 'field' }
  | { kind: 'escape' }
  | { kind: 'finish'; action: 'copy' | 'save' | 'pin' }
  | { kind: 'ocr' }
  | { kind: 'record' }
  | { kind: 'undo'; prevent: boolean }
  | { kind: 'redo' }
  | { kind: 'nudge'; dx: number; dy: number }
  | { kind: 'copy-color' }
  | { kind: 'tool'; id: string }
  | { kind: 'none' };

export interface KeyState {
  textEdit: boolean;
  inField: boolean;
  hasSelection: boolean;
  annotated: boolean;
  stage: 'select' | 'edit';
}

const ARROWS: Record<string, [number, number]> = {
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
};

/** The first rule of the ladder that holds for a key; `none` also ends the search. */
export function keyAction(e: KeyLike, keys: ShortcutMap, s: KeyState, mac: boolean): KeyAction {
  const primary = mac ? e.metaKey : e.ctrlKey;
  if (s.textEdit) {
    return e.key === 'Escape' || (e.key === 'Enter' && primary)
      ? { kind: 'text-commit', prevent: true }
      : { kind: 'text-pass' };
  }
  if (s.inField) return { kind: 'field' };
  if (e.key === 'Escape') return { kind: 'escape' };
  const k = (id: string) => matchesShortcut(e, keys[id], mac);
  if ((e.key === 'Enter' && !e.metaKey && !e.ctrlKey && !e.altKey) || k('copy')) {
    return s.hasSelection ? { kind: 'finish', action: 'copy' } : { kind: 'none' };
  }
  if (k('save')) return { kind: 'finish', action: 'save' };
  if (k('pin')) return { kind: 'finish', action: 'pin' };
  if (k('ocr')) return { kind: 'ocr' };
  if (k('record')) return { kind: 'record' };
  if (k('undo')) return { kind: 'undo', prevent: true };
  if (k('redo') || (e.code === 'KeyY' && primary && !e.shiftKey && !e.altKey)) return { kind: 'redo' };
  if ((e.key === 'Backspace' || e.key === 'Delete') && !e.metaKey && !e.ctrlKey && !e.altKey) {
    return { kind: 'undo', prevent: false };
  }
  if (ARROWS[e.key] && s.hasSelection && !s.annotated) {
    const step = e.shiftKey ? 10 : 1;
    return { kind: 'nudge', dx: ARROWS[e.key][0] * step, dy: ARROWS[e.key][1] * step };
  }
  if (k('copyColor')) return s.stage === 'select' && !s.hasSelection ? { kind: 'copy-color' } : { kind: 'none' };
  if (s.stage === 'edit') {
    const tool = toolTable.find((t) => k(t.id));
    if (tool) return { kind: 'tool', id: tool.id };
  }
  return { kind: 'none' };
}
