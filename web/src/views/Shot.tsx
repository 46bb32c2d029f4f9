// The screenshot editor: one window over each frozen display. Choose a region
// (drag, click a window, or click for the whole display), annotate it and
// finish it: copy, save, pin, recognise or hand it to a recording.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, type ReactNode } from 'react';
import { Check, Copy, Download, ExternalLink, Pin, Redo2, ScanText, Undo2, Video, X } from 'lucide-react';

import { api, isMac, type Rect } from '../api';
import { currentWindow } from '../shell';
import { errorText, formatShortcut, useEvent, useSettings, type ShortcutMap } from '../util';
import {
  drawAnnotation,
  drawMove,
  drawRelease,
  initialAnnotations,
  isAnnotated,
  commitText,
  palette,
  redo as redoAnnotation,
  renderSelection,
  resetAnnotations,
  selectTool,
  decodePixels,
  toolById,
  toolPress,
  toolSize,
  toolTable,
  undo as undoAnnotation,
  FONT_STACK,
  type AnnotationState,
  type Pixels,
  type ToolId,
} from '../tools';
import {
  barsPlacement,
  clampRect,
  contains,
  dragMoved,
  handlePoint,
  handles,
  hexColor,
  hoverWindow,
  keyAction,
  magnifierPlacement,
  moveRect,
  ocrPanelPlacement,
  pixelSize,
  recordRect,
  rectKey,
  resizeRect,
  sizeLabelInside,
  spanRect,
  viewRatio,
  type Handle,
  type Point,
  type WindowInfo,
} from './ShotGeometry';
import './Shot.css';

interface ShotContext {
  width?: number;
  height?: number;
  windows?: WindowInfo[];
  mode?: string;
}
interface OcrCode {
  type?: string;
  payload?: string;
}
interface OcrResult {
  ok: boolean;
  text?: string;
  codes?: OcrCode[];
  message?: string;
}
type Recognition = null | 'loading' | OcrResult;

type Drag =
  | null
  | { kind: 'new'; x0: number; y0: number; moved: boolean }
  | { kind: 'move'; x0: number; y0: number; sel: Rect }
  | { kind: 'resize'; handle: Handle; sel: Rect; x0: number; y0: number }
  | { kind: 'draw'; x0: number; y0: number };

interface Model {
  monitor: string;
  context: ShotContext | null;
  url: string;
  bitmap: ImageBitmap | null;
  /** The frozen image as plain RGBA, once a worker has decoded it. */
  pixels: Pixels | null;
  viewport: { width: number; height: number };
  active: boolean;
  stage: 'select' | 'edit';
  selection: Rect | null;
  drag: Drag;
  hover: WindowInfo | null;
  pointer: Point | null;
  ann: AnnotationState;
  recognition: Recognition;
  /** The rectangle the shown recognition was asked for. */
  recognitionFor: string;
  busy: boolean;
  notice: string;
  toolbarWidth: number;
  lastColor: string;
  lastRecognised: string;
  /** The last press that ended as a click (no drag), for telling a double click. */
  lastClick: { t: number; x: number; y: number } | null;
  /** Where and when the button went down, until it comes up. */
  press: { t: number; x: number; y: number } | null;
}

const DBL_CLICK_MS = 400;
/** How far apart, in points, the two presses of a double click may be. */
const DBL_CLICK_SLOP = 4;

function initialModel(): Model {
  return {
    monitor: new URLSearchParams(window.location.search).get('monitor') ?? '',
    context: null,
    url: '',
    bitmap: null,
    pixels: null,
    viewport: { width: window.innerWidth, height: window.innerHeight },
    active: true,
    stage: 'select',
    selection: null,
    drag: null,
    hover: null,
    pointer: null,
    ann: initialAnnotations,
    recognition: null,
    recognitionFor: '',
    busy: false,
    notice: '',
    toolbarWidth: 600,
    lastColor: '#000000',
    lastRecognised: '',
    lastClick: null,
    press: null,
  };
}

/** The 21 × 21 pixels around (cx, cy), unsmoothed, with the centre cell and guides. */
export function paintMagnifier(
  canvas: HTMLCanvasElement,
  scratch: CanvasRenderingContext2D,
  image: CanvasImageSource,
  cx: number,
  cy: number,
  dpr: number,
): string {
  const side = Math.round(124 * dpr);
  if (canvas.width !== side) {
    canvas.width = side;
    canvas.height = side;
  }
  const g = canvas.getContext('2d')!;
  g.imageSmoothingEnabled = false;
  g.fillStyle = '#000';
  g.fillRect(0, 0, side, side);
  g.drawImage(image, cx - 10, cy - 10, 21, 21, 0, 0, side, side);
  const c = side / 21;
  g.strokeStyle = 'rgba(10,132,255,0.35)';
  g.lineWidth = Math.max(1, dpr);
  const mid = 10.5 * c;
  g.beginPath();
  g.moveTo(0, mid);
  g.lineTo(10 * c, mid);
  g.moveTo(11 * c, mid);
  g.lineTo(side, mid);
  g.moveTo(mid, 0);
  g.lineTo(mid, 10 * c);
  g.moveTo(mid, 11 * c);
  g.lineTo(mid, side);
  g.stroke();
  g.strokeStyle = 'rgba(10,132,255,0.9)';
  g.strokeRect(10 * c, 10 * c, c, c);
  scratch.clearRect(0, 0, 1, 1);
  scratch.drawImage(image, cx, cy, 1, 1, 0, 0, 1, 1);
  const d = scratch.getImageData(0, 0, 1, 1).data;
  return hexColor(d[0], d[1], d[2]);
}

/** The screen dimmed around a rectangle (four bands; a huge shadow spread is not drawn without compositing). */
function DimAround({ hole, view }: { hole: Rect; view: { width: number; height: number } }) {
  const right = hole.x + hole.width;
  const bottom = hole.y + hole.height;
  return (
    <>
      <div className="shot-dim-band" style={{ left: 0, top: 0, width: view.width, height: Math.max(0, hole.y) }} />
      <div className="shot-dim-band" style={{ left: 0, top: bottom, width: view.width, height: Math.max(0, view.height - bottom) }} />
      <div className="shot-dim-band" style={{ left: 0, top: hole.y, width: Math.max(0, hole.x), height: hole.height }} />
      <div className="shot-dim-band" style={{ left: right, top: hole.y, width: Math.max(0, view.width - right), height: hole.height }} />
    </>
  );
}

/** A tooltip: the label, two spaces and the keys' display texts joined by " / ". */
export function tipText(label: string, keys: (string | undefined)[]): string {
  const texts = keys.filter((k): k is string => !!k).map((k) => (k === 'Enter' ? (isMac ? '↩' : 'Enter') : formatShortcut(k))).filter(Boolean);
  return texts.length ? `${label}  ${texts.join(' / ')}` : label;
}

export default function Shot() {
  const m = useRef<Model>(null as unknown as Model);
  if (!m.current) m.current = initialModel();
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [settings] = useSettings();
  const keys: ShortcutMap = settings?.shotKeys ?? {};
  const snap = settings?.shotWindowSnap !== false;
  const magnifierOn = settings?.shotMagnifier !== false;
  const settingsRef = useRef({ keys, snap, magnifierOn });
  settingsRef.current = { keys, snap, magnifierOn };

  const canvasRef = useRef<HTMLCanvasElement>(null);
  const magRef = useRef<HTMLDivElement>(null);
  const magCanvasRef = useRef<HTMLCanvasElement>(null);
  const magColorRef = useRef<HTMLSpanElement>(null);
  const magSwatchRef = useRef<HTMLSpanElement>(null);
  const magPosRef = useRef<HTMLDivElement>(null);
  const scratchRef = useRef<CanvasRenderingContext2D | null>(null);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLTextAreaElement>(null);
  const noticeTimer = useRef<number | undefined>(undefined);
  const ocrTimer = useRef<number | undefined>(undefined);

  const model = m.current;
  const ratio = () => viewRatio(m.current.context?.width, m.current.viewport.width, window.devicePixelRatio);

  const setNotice = useCallback((text: string) => {
    m.current.notice = text;
    window.clearTimeout(noticeTimer.current);
    noticeTimer.current = window.setTimeout(() => {
      m.current.notice = '';
      rerender();
    }, 2200);
    rerender();
  }, []);

  // ---------------------------------------------------------------- start-up
  useEffect(() => {
    const s = m.current;
    let alive = true;
    let shown = false;
    const show = () => {
      if (shown || !alive) return;
      shown = true;
      currentWindow.show().catch(() => {});
    };
    // The window stays unmapped until the frozen image has painted, so a
    // desktop without a compositor never shows a black page; should the image
    // never come, it is shown anyway so the session can be ended.
    const fallback = window.setTimeout(show, 3000);
    api.shotContext(s.monitor).then(
      (c) => {
        if (!alive) return;
        s.context = (c as ShotContext) ?? {};
        rerender();
      },
      () => {
        void api.shotCancel().catch(() => {});
      },
    );
    api.shotImage(s.monitor).then(
      async (buf) => {
        if (!alive) return;
        const bytes = new Uint8Array(buf);
        const type = bytes[0] === 66 && bytes[1] === 77 ? 'image/bmp' : 'image/png';
        const blob = new Blob([bytes], { type });
        try {
          s.url = URL.createObjectURL(blob);
        } catch {
          s.url = '';
        }
        rerender();
        try {
          s.bitmap = await createImageBitmap(blob);
        } catch {
          s.bitmap = null;
        }
        if (!alive) return;
        rerender();
        requestAnimationFrame(() => requestAnimationFrame(show));
        // The workers that encode a finished selection start now, and one of
        // them keeps the frozen image's pixels ready for it.
        void decodePixels(blob).then((p) => {
          if (alive) s.pixels = p;
        });
      },
      () => show(),
    );
    const onResize = () => {
      s.viewport = { width: window.innerWidth, height: window.innerHeight };
      rerender();
    };
    window.addEventListener('resize', onResize);
    return () => {
      alive = false;
      window.clearTimeout(fallback);
      window.removeEventListener('resize', onResize);
      if (s.url) URL.revokeObjectURL(s.url);
      s.bitmap?.close();
    };
  }, []);

  // ---------------------------------------------------------------- actions
  const resetSelection = (s: Model) => {
    s.selection = null;
    s.stage = 'select';
    s.ann = resetAnnotations(s.ann);
    s.recognition = null;
  };

  useEvent<string>('shot://focus', (id) => {
    const s = m.current;
    if (id === s.monitor) {
      s.active = true;
    } else {
      s.active = false;
      resetSelection(s);
      s.drag = null;
      s.hover = null;
    }
    rerender();
  });

  const finish = useCallback(
    async (action: 'copy' | 'save' | 'pin') => {
      const s = m.current;
      if (!s.selection || !s.bitmap || s.busy) return;
      s.ann = commitText(s.ann);
      s.busy = true;
      rerender();
      try {
        const png = await renderSelection(s.bitmap, s.selection, s.ann.list, ratio(), true, s.pixels);
        await api.shotFinish(png, action, s.monitor, s.selection);
      } catch (e) {
        s.busy = false;
        setNotice(errorText(e));
      }
    },
    [setNotice],
  );

  const recognise = useCallback(
    async (autoCopy: boolean) => {
      const s = m.current;
      if (!s.selection || !s.bitmap) return;
      const asked = { ...s.selection };
      const key = rectKey(asked);
      s.recognition = 'loading';
      s.recognitionFor = key;
      rerender();
      let result: OcrResult;
      try {
        const png = await renderSelection(s.bitmap, asked, [], ratio(), false, s.pixels);
        result = (await api.shotOcr(png)) as OcrResult;
      } catch (e) {
        result = { ok: false, text: '', codes: [], message: errorText(e) };
      }
      // An answer for a rectangle that is no longer the selection is dropped;
      // the current selection is recognised instead.
      if (s.recognitionFor !== key || s.recognition !== 'loading') return;
      if (!s.selection || rectKey(s.selection) !== key) {
        if (s.selection && s.stage === 'edit') {
          s.lastRecognised = rectKey(s.selection);
          void recogniseRef.current(autoCopy);
        }
        else s.recognition = null;
        rerender();
        return;
      }
      s.recognition = result;
      rerender();
      if (!autoCopy || !result.ok) return;
      const text = result.text ? result.text : result.codes?.[0]?.payload ?? '';
      if (!text) return;
      try {
        await api.copyText(text);
        setNotice(result.text ? '文字已复制，可以直接粘贴' : '二维码内容已复制');
      } catch (e) {
        if (rectKey(m.current.selection ?? asked) === key)
          s.recognition = { ok: false, text: '', codes: [], message: errorText(e) };
        rerender();
      }
    },
    [setNotice],
  );
  const recogniseRef = useRef(recognise);
  recogniseRef.current = recognise;

  const record = () => {
    const s = m.current;
    if (!s.selection) return;
    void api.shotToRecord(s.monitor, recordRect(s.selection, s.viewport) ? null : s.selection).catch(() => {});
  };

  const chooseTool = (id: ToolId) => {
    const s = m.current;
    s.ann = selectTool(s.ann, id);
    s.recognition = null;
    rerender();
  };

  const toggleOcr = () => {
    const s = m.current;
    if (s.recognition) {
      s.recognition = null;
      rerender();
    } else void recognise(false);
  };

  // ---------------------------------------------------------------- session modes
  const mode = model.context?.mode ?? '';
  useEffect(() => {
    const s = m.current;
    if (s.stage !== 'edit' || s.drag || !s.bitmap || !s.selection) return;
    if (mode === 'pin') {
      void finish('pin');
      return;
    }
    if (mode !== 'ocr') return;
    const key = rectKey(s.selection);
    if (key === s.lastRecognised) return;
    window.clearTimeout(ocrTimer.current);
    ocrTimer.current = window.setTimeout(() => {
      const cur = m.current.selection;
      if (!cur || rectKey(cur) !== key || m.current.drag) return;
      m.current.lastRecognised = key;
      void recognise(true);
    }, 150);
    return () => window.clearTimeout(ocrTimer.current);
  });

  // ---------------------------------------------------------------- magnifier
  const magnifierShown = () => {
    const s = m.current;
    return (
      settingsRef.current.magnifierOn &&
      s.active &&
      !!s.bitmap &&
      !!s.pointer &&
      (s.stage === 'select' || s.drag?.kind === 'resize')
    );
  };

  const updateMagnifier = () => {
    const s = m.current;
    const box = magRef.current;
    if (!box) return;
    if (!magnifierShown()) {
      box.style.display = '';
      return;
    }
    const p = s.pointer!;
    const r = ratio();
    const cx = Math.floor(p.x * r);
    const cy = Math.floor(p.y * r);
    if (!scratchRef.current) {
      const c = document.createElement('canvas');
      c.width = 1;
      c.height = 1;
      scratchRef.current = c.getContext('2d', { willReadFrequently: true });
    }
    const color = paintMagnifier(magCanvasRef.current!, scratchRef.current!, s.bitmap!, cx, cy, window.devicePixelRatio || 1);
    s.lastColor = color;
    const at = magnifierPlacement(p, s.viewport);
    box.style.display = 'block';
    box.style.transform = `translate(${at.x}px, ${at.y}px)`;
    magColorRef.current!.textContent = color;
    magSwatchRef.current!.style.background = color;
    magPosRef.current!.textContent = `${cx}, ${cy}`;
  };

  // ---------------------------------------------------------------- pointer
  const local = (e: { clientX: number; clientY: number }): Point => ({ x: e.clientX, y: e.clientY });

  const onPointerDown = (e: React.PointerEvent) => {
    const s = m.current;
    if (e.button !== 0 || s.busy) return;
    const p = local(e);
    if (!s.active) s.active = true;
    void api.shotFocus(s.monitor).catch(() => {});
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const now = performance.now();
    const last = s.lastClick;
    const double =
      last !== null &&
      now - last.t < DBL_CLICK_MS &&
      Math.abs(p.x - last.x) <= DBL_CLICK_SLOP &&
      Math.abs(p.y - last.y) <= DBL_CLICK_SLOP;
    s.lastClick = null;
    s.press = double ? null : { t: now, x: p.x, y: p.y };
    const sel = s.selection;
    if (s.stage === 'edit' && sel) {
      const inside = contains(sel, p);
      const annotated = isAnnotated(s.ann);
      if (s.ann.tool && inside) {
        const r = toolPress(s.ann, { x: p.x - sel.x, y: p.y - sel.y });
        s.ann = r.state;
        if (r.drawing) s.drag = { kind: 'draw', x0: p.x, y0: p.y };
        rerender();
        return;
      }
      if (s.ann.text) {
        s.ann = commitText(s.ann);
        rerender();
        return;
      }
      const handle = (e.target as HTMLElement).dataset?.handle as Handle | undefined;
      if (handle && !annotated) {
        s.drag = { kind: 'resize', handle, sel, x0: p.x, y0: p.y };
        rerender();
        return;
      }
      if (inside) {
        if (double) void finish('copy');
        else if (!annotated && !s.ann.tool) s.drag = { kind: 'move', x0: p.x, y0: p.y, sel };
        rerender();
        return;
      }
      if (annotated) return;
      s.selection = null;
      s.stage = 'select';
      s.ann = { ...s.ann, tool: null };
      s.recognition = null;
    }
    s.drag = { kind: 'new', x0: p.x, y0: p.y, moved: false };
    rerender();
  };

  const onPointerMove = (e: React.PointerEvent | PointerEvent) => {
    const s = m.current;
    const p = local(e);
    s.pointer = p;
    const d = s.drag;
    let changed = false;
    if (!d) {
      if (s.stage === 'select' && settingsRef.current.snap && s.context) {
        const h = hoverWindow(s.context.windows, p);
        if (h !== s.hover) {
          s.hover = h;
          changed = true;
        }
      }
    } else if (d.kind === 'new') {
      if (!d.moved && dragMoved({ x: d.x0, y: d.y0 }, p)) d.moved = true;
      if (d.moved) {
        s.hover = null;
        s.selection = spanRect({ x: d.x0, y: d.y0 }, p, s.viewport);
        changed = true;
      }
    } else if (d.kind === 'move') {
      s.selection = moveRect(d.sel, p.x - d.x0, p.y - d.y0, s.viewport);
      changed = true;
    } else if (d.kind === 'resize') {
      s.selection = resizeRect(d.sel, d.handle, p.x - d.x0, p.y - d.y0, s.viewport);
      changed = true;
    } else if (d.kind === 'draw' && s.selection) {
      const sel = s.selection;
      const q = {
        x: Math.min(Math.max(p.x, sel.x), sel.x + sel.width) - sel.x,
        y: Math.min(Math.max(p.y, sel.y), sel.y + sel.height) - sel.y,
      };
      s.ann = drawMove(s.ann, q, e.shiftKey);
      changed = true;
    }
    updateMagnifier();
    if (changed) rerender();
  };

  const onPointerUp = (e: React.PointerEvent) => {
    const s = m.current;
    if (e.button === 0) {
      // Only a press that came up where it went down can begin a double click:
      // the press that dragged a selection out, or moved it, is no click.
      const pr = s.press;
      const up = local(e);
      s.lastClick =
        pr && Math.abs(up.x - pr.x) <= DBL_CLICK_SLOP && Math.abs(up.y - pr.y) <= DBL_CLICK_SLOP ? pr : null;
      s.press = null;
    }
    const d = s.drag;
    if (!d || e.button !== 0) return;
    if (d.kind === 'new') {
      if (d.moved) {
        if (s.selection && s.selection.width >= 6 && s.selection.height >= 6) s.stage = 'edit';
        else s.selection = null;
      } else {
        const h = settingsRef.current.snap ? s.hover : null;
        s.selection = clampRect(h ? { x: h.x, y: h.y, width: h.width, height: h.height } : { x: 0, y: 0, ...s.viewport }, s.viewport);
        s.stage = 'edit';
      }
      s.hover = null;
    } else if (d.kind === 'draw') {
      s.ann = drawRelease(s.ann);
    } else {
      s.stage = 'edit';
    }
    s.drag = null;
    updateMagnifier();
    rerender();
  };

  const onContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    const s = m.current;
    if (s.busy) return;
    if (s.ann.text) {
      s.ann = commitText(s.ann);
    } else if (s.stage === 'edit' && s.selection && !isAnnotated(s.ann)) {
      s.selection = null;
      s.stage = 'select';
      s.ann = { ...s.ann, tool: null };
      s.recognition = null;
    } else {
      void api.shotCancel().catch(() => {});
      return;
    }
    rerender();
  };

  const onPointerLeave = () => {
    m.current.pointer = null;
    updateMagnifier();
  };

  // ---------------------------------------------------------------- keys
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = m.current;
      const target = e.target as Element | null;
      const inField = !!target?.closest?.('input, textarea');
      const a = keyAction(e, settingsRef.current.keys, {
        textEdit: s.ann.text !== null,
        inField,
        hasSelection: !!s.selection,
        annotated: isAnnotated(s.ann),
        stage: s.stage,
      }, isMac);
      const edit = s.stage === 'edit' && !!s.selection;
      switch (a.kind) {
        case 'text-commit':
          e.preventDefault();
          s.ann = commitText(s.ann);
          break;
        case 'text-pass':
        case 'field':
        case 'none':
          return;
        case 'escape':
          e.preventDefault();
          if (s.recognition) s.recognition = null;
          else void api.shotCancel().catch(() => {});
          break;
        case 'finish':
          e.preventDefault();
          void finish(a.action);
          return;
        case 'ocr':
          e.preventDefault();
          if (edit) toggleOcr();
          return;
        case 'record':
          e.preventDefault();
          if (edit) record();
          return;
        case 'undo':
          if (a.prevent) e.preventDefault();
          s.ann = undoAnnotation(s.ann);
          break;
        case 'redo':
          e.preventDefault();
          s.ann = redoAnnotation(s.ann);
          break;
        case 'nudge':
          e.preventDefault();
          s.selection = moveRect(s.selection!, a.dx, a.dy, s.viewport);
          break;
        case 'copy-color': {
          const color = s.lastColor;
          api.copyText(color).then(
            () => setNotice(`已复制颜色 ${color}`),
            () => {},
          );
          return;
        }
        case 'tool':
          e.preventDefault();
          chooseTool(a.id as ToolId);
          return;
      }
      rerender();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---------------------------------------------------------------- annotation canvas
  const sel = model.selection;
  useLayoutEffect(() => {
    const c = canvasRef.current;
    const s = m.current;
    if (!c || !s.selection || !s.bitmap) return;
    const dpr = window.devicePixelRatio || 1;
    const w = Math.round(s.selection.width * dpr);
    const h = Math.round(s.selection.height * dpr);
    if (c.width !== w) c.width = w;
    if (c.height !== h) c.height = h;
    const g = c.getContext('2d')!;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, s.selection.width, s.selection.height);
    const env = { image: s.bitmap, selection: s.selection, ratio: ratio() };
    for (const a of s.ann.list) drawAnnotation(g, a, env);
    if (s.ann.draft) drawAnnotation(g, s.ann.draft, env);
  });

  useLayoutEffect(() => {
    const w = toolbarRef.current?.offsetWidth;
    if (w && w !== m.current.toolbarWidth) {
      m.current.toolbarWidth = w;
      rerender();
    }
  });

  useEffect(() => {
    // After the press's own default action, which would take the focus back.
    if (!model.ann.text) return;
    const id = requestAnimationFrame(() => textRef.current?.focus());
    return () => cancelAnimationFrame(id);
  }, [model.ann.text?.x, model.ann.text?.y, model.ann.text !== null]);

  // ---------------------------------------------------------------- render
  const s = model;
  const r = ratio();
  const annotated = isAnnotated(s.ann);
  const tool = s.ann.tool;
  const dimShown = !s.active || (!s.selection && !(s.hover && s.stage === 'select' && snap));
  const classes = ['shot', 'view-shot', s.active ? 'active' : 'inactive', `stage-${s.stage}`];
  if (tool) classes.push(`tool-${tool}`);
  if (s.drag) classes.push(`drag-${s.drag.kind}`);
  const barsShown = s.active && s.stage === 'edit' && !!sel && !s.drag;
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();

  let bars: ReactNode = null;
  if (barsShown && sel) {
    const place = barsPlacement(sel, s.toolbarWidth, !!tool, s.viewport);
    const t = toolById(tool);
    const toolbar = (
      <div className="shot-toolbar hud" ref={toolbarRef}>
        {toolTable.map((tt) => (
          <button
            key={tt.id}
            type="button"
            className={`hud-btn shot-tool${tool === tt.id ? ' selected' : ''}`}
            data-tool={tt.id}
            data-tip={tipText(tt.label, [keys[tt.id]])}
            onClick={() => chooseTool(tt.id)}
          >
            {tt.icon()}
          </button>
        ))}
        <span className="hud-sep" />
        <button type="button" className="hud-btn" data-action="undo" disabled={!annotated} data-tip={tipText('撤销', [keys.undo])}
          onClick={() => { s.ann = undoAnnotation(s.ann); rerender(); }}>
          <Undo2 size={17} />
        </button>
        <button type="button" className="hud-btn" data-action="redo" disabled={!s.ann.redo.length} data-tip={tipText('重做', [keys.redo])}
          onClick={() => { s.ann = redoAnnotation(s.ann); rerender(); }}>
          <Redo2 size={17} />
        </button>
        <span className="hud-sep" />
        <button type="button" className={`hud-btn${s.recognition ? ' on' : ''}`} data-action="ocr" data-tip={tipText('提取文字 / 二维码', [keys.ocr])} onClick={toggleOcr}>
          <ScanText size={17} />
        </button>
        <button type="button" className="hud-btn" data-action="pin" data-tip={tipText('钉在屏幕上', [keys.pin])} onClick={() => void finish('pin')}>
          <Pin size={17} />
        </button>
        <button type="button" className="hud-btn" data-action="record" data-tip={tipText('录制这个区域', [keys.record])} onClick={record}>
          <Video size={17} />
        </button>
        <button type="button" className="hud-btn" data-action="save" data-tip={tipText('保存', [keys.save])} onClick={() => void finish('save')}>
          <Download size={17} />
        </button>
        <span className="hud-sep" />
        <button type="button" className="hud-btn" data-action="exit" data-tip="退出  Esc" onClick={() => void api.shotCancel().catch(() => {})}>
          <X size={17} />
        </button>
        <button type="button" className="hud-btn shot-done" data-action="copy" disabled={s.busy}
          data-tip={tipText('复制到剪贴板', [keys.copy, 'Enter'])} onClick={() => void finish('copy')}>
          <Check size={19} strokeWidth={2.6} />
        </button>
      </div>
    );
    const subbar = t ? (
      <div className="shot-subbar hud">
        {[0, 1, 2].map((i) => (
          <button key={i} type="button" className={`hud-btn shot-size-btn${s.ann.sizeIndex === i ? ' on' : ''}`} data-size={i}
            data-tip={['细', '中', '粗'][i]} onClick={() => { s.ann = { ...s.ann, sizeIndex: i }; rerender(); }}>
            {t.id === 'text' ? (
              <b style={{ fontSize: [11, 14, 17][i] }}>A</b>
            ) : (
              <i className="dot" style={{ width: [4, 8, 12][i], height: [4, 8, 12][i] }} />
            )}
          </button>
        ))}
        {t.id !== 'mosaic' && (
          <>
            <span className="hud-sep" />
            {palette.map((c) => (
              <button key={c} type="button" className={`shot-swatch${s.ann.color === c ? ' current' : ''}`} data-color={c}
                style={{ background: c }} onClick={() => { s.ann = { ...s.ann, color: c }; rerender(); }} />
            ))}
          </>
        )}
      </div>
    ) : null;
    bars = (
      <div className={`shot-bars${place.above ? ' above' : ''}`} style={{ left: place.left, top: place.top }}
        onPointerDown={stop} onPointerUp={stop}>
        {place.above && subbar}
        {toolbar}
        {!place.above && subbar}
      </div>
    );
  }

  let ocrPanel: ReactNode = null;
  if (s.active && sel && s.recognition) {
    const at = ocrPanelPlacement(sel, s.viewport);
    const rec = s.recognition;
    let body: ReactNode;
    if (rec === 'loading') {
      body = (
        <div className="shot-ocr-loading">
          <div className="shot-progress"><i /></div>
          正在识别…
        </div>
      );
    } else if (!rec.ok) {
      body = <div className="shot-ocr-empty">{rec.message || '识别失败'}</div>;
    } else {
      const codes = rec.codes ?? [];
      body = (
        <>
          {codes.map((c, i) => (
            <div className="shot-ocr-code" key={i}>
              <span className="tag">{c.type === 'QR' || c.type?.includes('QR') ? '二维码' : '条码'}</span>
              <span className="payload" title={c.payload}>{c.payload}</span>
              <button type="button" className="icon-btn" data-tip="复制"
                onClick={() => api.copyText(c.payload ?? '').then(() => setNotice('已复制'), () => {})}>
                <Copy size={14} />
              </button>
              {/^https?:\/\//i.test(c.payload ?? '') && (
                <button type="button" className="icon-btn" data-tip="在浏览器打开" onClick={() => void api.openUrl(c.payload ?? '').catch(() => {})}>
                  <ExternalLink size={14} />
                </button>
              )}
            </div>
          ))}
          {rec.text ? (
            <>
              <textarea className="shot-ocr-text" defaultValue={rec.text} key={rec.text}
                onChange={(e) => { (rec as OcrResult).text = e.target.value; rerender(); }} />
              <div className="shot-ocr-foot">
                <span className="muted">{(rec.text ?? '').length} 字</span>
                <button type="button" className="btn primary sm"
                  onClick={() => api.copyText(rec.text ?? '').then(() => setNotice('文字已复制'), () => {})}>
                  <Copy size={13} /> 复制全部
                </button>
              </div>
            </>
          ) : null}
          {!rec.text && !codes.length && <div className="shot-ocr-empty">没有识别到文字</div>}
        </>
      );
    }
    ocrPanel = (
      <div className="shot-ocr" style={{ left: at.x, top: at.y }} onPointerDown={stop} onPointerUp={stop}>
        <div className="shot-ocr-head">
          <ScanText size={15} />
          <b>提取文字</b>
          <button type="button" className="icon-btn" data-tip="关闭" onClick={() => { s.recognition = null; rerender(); }}>
            <X size={14} />
          </button>
        </div>
        {body}
      </div>
    );
  }

  const text = s.ann.text;
  const fontSize = toolSize('text', s.ann.sizeIndex);
  const textLines = text ? text.value.split('\n') : [];
  const longest = Math.max(0, ...textLines.map((l) => [...l].length));

  return (
    <div
      className={classes.join(' ')}
      data-ready={s.bitmap ? 'true' : undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerLeave={onPointerLeave}
      onContextMenu={onContextMenu}
    >
      {s.url && <img className="shot-image" src={s.url} alt="" draggable={false} />}
      {dimShown && <div className="shot-dim" />}
      {s.active && s.stage === 'select' && !sel && snap && s.hover && <DimAround hole={s.hover} view={s.viewport} />}
      {s.active && sel && <DimAround hole={sel} view={s.viewport} />}
      {s.active && s.stage === 'select' && !sel && snap && s.hover && (
        <div className="shot-win" style={{ left: s.hover.x, top: s.hover.y, width: s.hover.width, height: s.hover.height }}>
          <span className="shot-win-label">
            {s.hover.app || '窗口'} · {pixelSize(s.hover, r)}
          </span>
        </div>
      )}
      {s.active && sel && (
        <div className="shot-sel" style={{ left: sel.x, top: sel.y, width: sel.width, height: sel.height }}>
          <canvas className="shot-canvas" ref={canvasRef} style={{ width: sel.width, height: sel.height }} />
          <span className={`shot-size${sizeLabelInside(sel) ? ' inside' : ''}`}>{pixelSize(sel, r)}</span>
          {s.stage === 'edit' && !annotated && !tool &&
            handles.map((h) => {
              const p = handlePoint(h, sel);
              return <i key={h} className={`shot-handle h-${h}`} data-handle={h} style={{ left: p.x, top: p.y }} />;
            })}
          {text && (
            <textarea
              ref={textRef}
              className="shot-text"
              value={text.value}
              placeholder="输入文字"
              spellCheck={false}
              wrap="off"
              rows={Math.max(1, textLines.length)}
              style={{
                left: text.x,
                top: text.y,
                color: s.ann.color,
                fontSize,
                fontFamily: FONT_STACK,
                width: Math.max(60, Math.min(sel.width - text.x - 4, Math.max(longest, 2) * fontSize + 20)),
              }}
              onPointerDown={stop}
              onPointerUp={stop}
              onChange={(e) => { s.ann = { ...s.ann, text: { ...text, value: e.target.value } }; rerender(); }}
            />
          )}
        </div>
      )}
      {s.active && s.stage === 'select' && !sel && !s.drag && !s.hover && (
        <div className="shot-hint">
          {mode === 'ocr' ? (
            <><ScanText size={14} /> 框选要识别的文字 · 单击识别整个窗口 · <kbd>Esc</kbd> 退出</>
          ) : mode === 'pin' ? (
            <><Pin size={14} /> 框选后直接钉在屏幕上 · <kbd>Esc</kbd> 退出</>
          ) : (
            <>拖动框选 · 单击截取窗口或整屏 · 右键 / <kbd>Esc</kbd> 退出</>
          )}
        </div>
      )}
      <div className="shot-mag" ref={magRef}>
        <canvas ref={magCanvasRef} style={{ width: 124, height: 124 }} />
        <div className="shot-mag-pos mono" ref={magPosRef} />
        <div className="shot-mag-color">
          <span className="swatch" ref={magSwatchRef} />
          <span className="mono" ref={magColorRef} />
          <span className="faint">C 复制</span>
        </div>
      </div>
      {bars}
      {ocrPanel}
      {s.notice && <div className="shot-notice">{s.notice}</div>}
      {s.busy && <div className="shot-busy" />}
    </div>
  );
}
