// The annotation state of one selection and the gestures that change it.
// Pure: every operation returns the next state.
import { nextNumber } from './number';
import { committedText } from './text';
import { toolById, toolSize } from './index';
import type { Annotation, ToolId } from './types';

export interface TextEdit {
  x: number;
  y: number;
  value: string;
}

export interface AnnotationState {
  tool: ToolId | null;
  color: string;
  sizeIndex: number;
  list: Annotation[];
  redo: Annotation[];
  draft: Annotation | null;
  text: TextEdit | null;
}

export const initialAnnotations: AnnotationState = {
  tool: null,
  color: '#FF3B30',
  sizeIndex: 1,
  list: [],
  redo: [],
  draft: null,
  text: null,
};

/** Empties what belongs to a selection; tool, colour and size stay unless told. */
export function resetAnnotations(s: AnnotationState, keepTool = false): AnnotationState {
  return { ...s, tool: keepTool ? s.tool : null, list: [], redo: [], draft: null, text: null };
}

export function isAnnotated(s: AnnotationState): boolean {
  return s.list.length > 0 || s.text !== null;
}

export function commitText(s: AnnotationState): AnnotationState {
  if (!s.text) return s;
  const value = committedText(s.text.value);
  if (value === null) return { ...s, text: null };
  const a: Annotation = { kind: 'text', x: s.text.x, y: s.text.y, text: value, color: s.color, size: toolSize('text', s.sizeIndex) };
  return { ...s, text: null, list: [...s.list, a], redo: [] };
}

export function selectTool(s: AnnotationState, id: ToolId): AnnotationState {
  const c = commitText(s);
  return { ...c, tool: c.tool === id ? null : id };
}

/** A press inside the selection with a tool selected, at the selection-local point p. */
export function toolPress(s: AnnotationState, p: { x: number; y: number }): { state: AnnotationState; drawing: boolean } {
  const typing = s.text !== null;
  let c = commitText(s);
  if (!c.tool) return { state: c, drawing: false };
  if (c.tool === 'text') {
    if (typing) return { state: c, drawing: false };
    const size = toolSize('text', c.sizeIndex);
    return { state: { ...c, text: { x: p.x, y: p.y - 0.6 * size, value: '' } }, drawing: false };
  }
  const size = toolSize(c.tool, c.sizeIndex);
  if (c.tool === 'number') {
    const a: Annotation = { kind: 'number', x: p.x, y: p.y, n: nextNumber(c.list), color: c.color, size };
    return { state: { ...c, list: [...c.list, a], redo: [] }, drawing: false };
  }
  const t = toolById(c.tool)!;
  c = { ...c, draft: t.begin!(p, c.color, size) };
  return { state: c, drawing: true };
}

/** A move during a draw, q selection-local and already held inside the selection. */
export function drawMove(s: AnnotationState, q: { x: number; y: number }, shift: boolean): AnnotationState {
  if (!s.draft) return s;
  const t = toolById(s.draft.kind);
  return t?.move ? { ...s, draft: t.move(s.draft, q, shift) } : s;
}

export function drawRelease(s: AnnotationState): AnnotationState {
  if (!s.draft) return s;
  const t = toolById(s.draft.kind);
  const keep = t?.keep ? t.keep(s.draft) : false;
  return keep ? { ...s, list: [...s.list, s.draft], redo: [], draft: null } : { ...s, draft: null };
}

export function undo(s: AnnotationState): AnnotationState {
  if (s.text) return { ...s, text: null };
  if (!s.list.length) return s;
  return { ...s, list: s.list.slice(0, -1), redo: [...s.redo, s.list[s.list.length - 1]] };
}

export function redo(s: AnnotationState): AnnotationState {
  if (!s.redo.length) return s;
  return { ...s, list: [...s.list, s.redo[s.redo.length - 1]], redo: s.redo.slice(0, -1) };
}
