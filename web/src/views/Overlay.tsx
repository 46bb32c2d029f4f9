// The region-selection overlay: one per display. The user drags a region,
// clicks for the whole display or picks a window, sets the recording options
// on the toolbar and starts; the core closes every overlay when the
// recording starts or the selection is cancelled.
//
// The core makes the overlay windows ahead of time and keeps them hidden
// between selections. Each selection reaches the page as a request with a
// new number; the page then starts afresh and shows its own window once the
// new state is drawn (without a compositor, once the display's frozen image
// is in place), so the window never shows an earlier selection or a black
// page.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import {
  AppWindow,
  Check,
  Headphones,
  Mic,
  Monitor,
  MousePointer2,
  SquareDashed,
  Timer,
  Volume2,
  VolumeX,
  X,
} from 'lucide-react';

import { api, isMac, type Rect } from '../api';
import { currentWindow } from '../shell';
import { errorText, useEvent, useSettings, type Settings } from '../util';
import {
  audioTip,
  beginRequest,
  clamp,
  contains,
  countdownTip,
  DRAG_THRESHOLD,
  HANDLES,
  localWindows,
  MIN_SIDE,
  nextCountdown,
  nextFormat,
  nextFps,
  nextQuality,
  parseMode,
  parsePreset,
  pixelSize,
  qualityLabel,
  rememberedRegion,
  resize,
  span,
  toolbarPlace,
  whole,
  type BeginRequest,
  type Handle,
  type Mode,
  type MonitorInfo,
  type WindowInfo,
} from './OverlayLogic';
import './Overlay.css';

type Stage = 'select' | 'countdown' | 'starting';
type Drag =
  | { kind: 'new'; x0: number; y0: number; moved: boolean }
  | { kind: 'move'; x0: number; y0: number; start: Rect }
  | { kind: 'resize'; handle: Handle; x0: number; y0: number; start: Rect };

interface MicInfo {
  id: string;
  name: string;
  default?: boolean;
}

// Window recording goes through the helper's XComposite path here, so the
// window mode is offered off the Mac too.
const windowModeOffered = true;

// The window's size. A window that has never been on screen has none yet;
// it is made to cover its display exactly, so the display's size stands in.
function viewport(monitor: MonitorInfo | null) {
  if (window.innerWidth > 0 && window.innerHeight > 0) return { W: window.innerWidth, H: window.innerHeight };
  return monitor ? { W: monitor.width, H: monitor.height } : { W: 0, H: 0 };
}

/** A selection as the core hands it to this overlay. */
export interface OverlayRequest {
  selection: number;
  mode: string;
  preset: string | null;
  /** This overlay takes the keyboard focus. */
  focus: boolean;
}

// Should the frozen image never come, the page is shown anyway after this
// long, so the selection can still be ended.
const BACKDROP_WAIT_MS = 3000;

/**
 * The display's frozen image as an object URL, decoded before it is handed
 * over so that it paints with the first frame; null while it is on its way,
 * '' when there is none.
 */
function useBackdrop(monitorId: string, needed: boolean): string | null {
  const [url, setUrl] = useState<string | null>(needed ? null : '');
  useEffect(() => {
    if (!needed) return;
    let alive = true;
    let made = '';
    // Marks for the benchmark, as the image goes from the core to the screen.
    performance.mark?.('overlay-backdrop-asked');
    api.overlayBackdrop(monitorId).then(
      async (bytes) => {
        if (!alive) return;
        performance.mark?.('overlay-backdrop-received');
        const head = new Uint8Array(bytes, 0, Math.min(2, bytes.byteLength));
        const type = head[0] === 0xff && head[1] === 0xd8 ? 'image/jpeg' : 'image/bmp';
        made = URL.createObjectURL(new Blob([bytes], { type }));
        const image = new Image();
        image.src = made;
        if (typeof image.decode === 'function') await image.decode().catch(() => {});
        performance.mark?.('overlay-backdrop-decoded');
        if (alive) setUrl(made);
      },
      () => alive && setUrl(''),
    );
    return () => {
      alive = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [monitorId, needed]);
  return url;
}

// The selection drawn unseen while the window is warmed up.
const REHEARSAL: OverlayRequest = { selection: 0, mode: 'region', preset: null, focus: false };

export default function Overlay() {
  const query = useRef(new URLSearchParams(window.location.search)).current;
  const monitorId = query.get('monitor') ?? '';
  const frozen = query.get('compositor') === '0';
  const [request, setRequest] = useState<OverlayRequest | null>(null);
  const [monitor, setMonitor] = useState<MonitorInfo | null>(null);
  // The newest selection this page has seen end: a late answer for it must
  // not open it again.
  const closed = useRef(0);
  // The selection this page has shown its window for (0: none). Tracked by
  // number: the end of one selection and the start of the next may reach
  // the page within one render.
  const revealed = useRef(0);
  // Kept loaded, so that a selection starts with the settings at hand.
  useSettings();
  // Over a compositor the shell maps this window once, unseen, as it makes
  // it. The page then draws a selection nobody sees, so that the first real
  // one finds its fonts, layers and drawing set up and opens as fast as the
  // later ones; once that is on screen it hides the window.
  const [rehearsing, setRehearsing] = useState(!frozen);
  useEffect(() => {
    if (!rehearsing || !monitor) return;
    // Two frames: the second starts once the first has been drawn.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        setRehearsing(false);
        void currentWindow.hide().catch(() => {});
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [rehearsing, monitor]);

  function take(next: OverlayRequest | null) {
    if (!next || next.selection <= closed.current) return;
    setRehearsing(false);
    setRequest((now) => (now && now.selection >= next.selection ? now : next));
  }

  useEvent<OverlayRequest>('overlay://open', take);
  useEvent<{ selection?: number } | null>('overlay://close', (ended) => {
    closed.current = Math.max(closed.current, ended?.selection ?? 0);
    setRequest((now) => (now && now.selection > closed.current ? now : null));
  });

  useEffect(() => {
    let alive = true;
    api.getMonitor(monitorId).then(
      (m) => alive && m && setMonitor(m as MonitorInfo),
      () => {},
    );
    api.overlayRequest().then(
      (r) => alive && take(r as OverlayRequest | null),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [monitorId]);

  // A page that showed itself hides again when its selection is over, should
  // the core have looked before the page was on screen.
  useEffect(() => {
    if (request || revealed.current === 0) return;
    revealed.current = 0;
    void currentWindow.hide().catch(() => {});
  }, [request]);

  function reveal(shown: OverlayRequest) {
    if (revealed.current === shown.selection) return;
    revealed.current = shown.selection;
    // Marks for the benchmark: asked to show, and the first frame after.
    performance.mark?.('overlay-shown');
    void (shown.focus ? currentWindow.setFocus() : currentWindow.show()).then(
      () => requestAnimationFrame(() => performance.mark?.('overlay-painted')),
      () => {},
    );
  }

  if (!request && rehearsing)
    return (
      <Selection
        key={0}
        monitorId={monitorId}
        frozen={frozen}
        request={REHEARSAL}
        monitor={monitor}
        reveal={() => {}}
      />
    );
  if (!request) return <div className="view view-overlay ov" data-testid="overlay" />;
  return (
    <Selection
      key={request.selection}
      monitorId={monitorId}
      frozen={frozen}
      request={request}
      monitor={monitor}
      reveal={() => reveal(request)}
    />
  );
}

function Selection({
  monitorId,
  frozen,
  request,
  monitor,
  reveal,
}: {
  monitorId: string;
  frozen: boolean;
  request: OverlayRequest;
  monitor: MonitorInfo | null;
  reveal: () => void;
}) {
  const preset = request.preset;
  const [settings, update] = useSettings();
  const [mode, setMode] = useState<Mode>(() => parseMode(request.mode));
  const [stage, setStage] = useState<Stage>('select');
  const [active, setActive] = useState(true);
  const [size, setSize] = useState(() => viewport(monitor));
  // The first selection, once monitor and settings are known: at once when
  // they already are, so that it is there in the first frame shown.
  const initialised = useRef(false);
  const [first] = useState(() => {
    if (!monitor || !settings) return null;
    initialised.current = true;
    return firstSelection(preset, monitor, settings, parseMode(request.mode), size);
  });
  const [selection, setSelection] = useState<Rect | null>(first?.rect ?? null);
  const [windows, setWindows] = useState<WindowInfo[]>([]);
  const [hovered, setHovered] = useState<WindowInfo | null>(null);
  const [chosen, setChosen] = useState<number | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [count, setCount] = useState(0);
  const [menuOpen, setMenuOpen] = useState(false);
  const [mics, setMics] = useState<MicInfo[]>([]);
  const [error, setError] = useState('');
  const [lastRegion, setLastRegion] = useState(first?.lastRegion ?? false);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const backdrop = useBackdrop(monitorId, frozen);

  useEffect(() => {
    const onResize = () => setSize(viewport(monitorNow.current));
    window.addEventListener('resize', onResize);
    document.body.tabIndex = -1;
    document.body.focus();
    return () => window.removeEventListener('resize', onResize);
  }, []);

  useEffect(() => () => stopTimer(), []);

  const monitorNow = useRef(monitor);
  monitorNow.current = monitor;
  useEffect(() => {
    if (monitor && size.W === 0) setSize(viewport(monitor));
  }, [monitor, size.W]);

  useEffect(() => {
    if (!monitor || !settings || initialised.current) return;
    initialised.current = true;
    const found = firstSelection(preset, monitor, settings, mode, size);
    if (found.rect) setSelection(found.rect);
    if (found.lastRegion) setLastRegion(true);
  }, [monitor, settings, preset, mode, size]);

  // On screen once this selection's first state is drawn; without a
  // compositor, once the frozen image is in place too (or has failed).
  const ready = !frozen || backdrop !== null;
  const revealNow = useRef(reveal);
  revealNow.current = reveal;
  useLayoutEffect(() => {
    if (ready) revealNow.current();
  }, [ready]);
  useEffect(() => {
    if (ready) return;
    const t = setTimeout(() => revealNow.current(), BACKDROP_WAIT_MS);
    return () => clearTimeout(t);
  }, [ready]);

  useEffect(() => {
    if (mode !== 'window' || !monitor) return;
    let alive = true;
    api.listWindows().then(
      (list) => alive && setWindows(localWindows((list ?? []) as WindowInfo[], monitor, size)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [mode, monitor, size]);

  useEffect(() => {
    if (settings?.microphone && mics.length === 0) {
      api.listMics().then(
        (list) => setMics((list ?? []) as MicInfo[]),
        () => {},
      );
    }
  }, [settings?.microphone, mics.length]);

  useEvent<string>('overlay://focus', (id) => {
    if (id === monitorId) {
      setActive(true);
    } else {
      setActive(false);
      setSelection(null);
      setDrag(null);
      setHovered(null);
    }
  });

  function stopTimer() {
    if (timer.current !== null) {
      clearInterval(timer.current);
      timer.current = null;
    }
  }

  function focusHere() {
    setActive(true);
    void api.overlayFocus(monitorId).catch(() => {});
  }

  async function send(req: BeginRequest) {
    setStage('starting');
    try {
      await api.beginRecording(req);
    } catch (failure) {
      setStage('select');
      setError(errorText(failure));
    }
  }

  function askStart() {
    if (!settings || !monitor || stage !== 'select') return;
    const region = selection ?? whole(size);
    if (region.width < MIN_SIDE || region.height < MIN_SIDE) {
      setError('区域太小了，请重新框选');
      return;
    }
    const req = beginRequest(monitor, region, mode, chosen, settings, size);
    focusHere();
    const seconds = typeof settings.countdown === 'number' ? settings.countdown : 0;
    if (seconds > 0) {
      setStage('countdown');
      setCount(seconds);
      let left = seconds;
      stopTimer();
      timer.current = setInterval(() => {
        left -= 1;
        if (left <= 0) {
          stopTimer();
          void send(req);
        } else {
          setCount(left);
        }
      }, 1000);
    } else {
      void send(req);
    }
  }

  function chooseMode(next: Mode) {
    setMode(next);
    setChosen(null);
    setHovered(null);
    setLastRegion(false);
    setSelection(next === 'fullscreen' ? whole(size) : null);
  }

  function pointOf(e: { clientX: number; clientY: number }) {
    return { x: e.clientX, y: e.clientY };
  }

  function onPointerDown(e: ReactPointerEvent<HTMLDivElement>, handle?: Handle) {
    if (e.button !== 0 || stage !== 'select') return;
    const target = e.target as Element;
    if (target.closest('.ov-toolbar, .ov-menu, .ov-error')) return;
    e.stopPropagation();
    setMenuOpen(false);
    setError('');
    focusHere();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const { x, y } = pointOf(e);
    if (mode === 'window') {
      const under = windows.find((w) => contains(w, x, y));
      if (under) {
        setSelection(clamp(under, size));
        setChosen(under.id);
      }
      return;
    }
    if (handle && selection) {
      setDrag({ kind: 'resize', handle, x0: x, y0: y, start: selection });
      return;
    }
    if (selection && contains(selection, x, y)) {
      if (e.detail === 2) {
        askStart();
        return;
      }
      setDrag({ kind: 'move', x0: x, y0: y, start: selection });
      return;
    }
    setLastRegion(false);
    setDrag({ kind: 'new', x0: x, y0: y, moved: false });
  }

  // Where the drag puts the selection with the pointer at (x, y); null while
  // a new drag has not passed the threshold.
  function dragged(d: NonNullable<typeof drag>, x: number, y: number): Rect | null {
    if (d.kind === 'new') {
      const moved = d.moved || Math.abs(x - d.x0) > DRAG_THRESHOLD || Math.abs(y - d.y0) > DRAG_THRESHOLD;
      if (!moved) return null;
      const px = Math.min(Math.max(x, 0), size.W);
      const py = Math.min(Math.max(y, 0), size.H);
      return clamp(span(d.x0, d.y0, px, py), size);
    }
    if (d.kind === 'move') return clamp({ ...d.start, x: d.start.x + x - d.x0, y: d.start.y + y - d.y0 }, size);
    return resize(d.handle, d.start, x - d.x0, y - d.y0, size);
  }

  function onPointerMove(e: ReactPointerEvent<HTMLDivElement>) {
    const { x, y } = pointOf(e);
    if (mode === 'window' && stage === 'select' && !drag) {
      setHovered(windows.find((w) => contains(w, x, y)) ?? null);
    }
    if (!drag) return;
    const next = dragged(drag, x, y);
    if (!next) return;
    if (drag.kind === 'new') {
      if (!drag.moved) {
        setDrag({ ...drag, moved: true });
        setMode('region');
        setChosen(null);
      }
    } else if (drag.kind !== 'move') {
      setMode('region');
    }
    setSelection(next);
  }

  // The release carries the pointer's last place: moves the page had no time
  // to see before it still count.
  function onPointerUp(e: ReactPointerEvent<HTMLDivElement>) {
    if (!drag) return;
    const { x, y } = pointOf(e);
    const last = dragged(drag, x, y);
    if (drag.kind === 'new' && !drag.moved && !last) {
      setSelection(whole(size));
      setMode('fullscreen');
      setChosen(null);
    } else {
      const final = last ?? selection;
      if (drag.kind === 'new' && !drag.moved) {
        setMode('region');
        setChosen(null);
      }
      if (final && (final.width < MIN_SIDE || final.height < MIN_SIDE)) setSelection(null);
      else if (final) setSelection(final);
    }
    setDrag(null);
  }

  const keyHandler = useRef<(e: KeyboardEvent) => void>(() => {});
  keyHandler.current = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      if (stage === 'countdown') {
        stopTimer();
        setStage('select');
      } else if (menuOpen) {
        setMenuOpen(false);
      } else if (selection && mode !== 'fullscreen') {
        setSelection(null);
        setChosen(null);
        setLastRegion(false);
      } else {
        stopTimer();
        void api.cancelSelection().catch(() => {});
      }
      return;
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      askStart();
      return;
    }
    const arrows: Record<string, [number, number]> = {
      ArrowLeft: [-1, 0],
      ArrowRight: [1, 0],
      ArrowUp: [0, -1],
      ArrowDown: [0, 1],
    };
    if (arrows[e.key] && stage === 'select' && selection) {
      e.preventDefault();
      const step = e.shiftKey ? 10 : 1;
      const [dx, dy] = arrows[e.key];
      setSelection(clamp({ ...selection, x: selection.x + dx * step, y: selection.y + dy * step }, size));
      return;
    }
    if ((e.key === 'f' || e.key === 'F') && stage === 'select' && !e.metaKey && !e.ctrlKey) {
      chooseMode('fullscreen');
    }
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const scale = monitor?.scale;
  const showSelection = active && selection && stage !== 'starting';
  const showToolbar = active && stage === 'select' && !drag && settings && (selection || mode !== 'region');
  const place = toolbarPlace(selection ?? whole(size), size);
  const cursor = !active || stage !== 'select' ? 'default' : mode === 'window' ? 'pointer' : 'crosshair';

  return (
    <div
      className={`view view-overlay ov${frozen ? ' ov-frozen' : ''}`}
      style={{ cursor, backgroundImage: backdrop ? `url(${backdrop})` : undefined }}
      onPointerDown={(e) => {
        if (e.button === 0 && !active) focusHere();
        onPointerDown(e);
      }}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      data-testid="overlay"
    >
      {active && stage === 'select' && !selection && <div className="ov-dim" />}
      {active && mode === 'window' && stage === 'select' && hovered && chosen === null && (
        <div
          className="ov-window"
          style={{ left: hovered.x, top: hovered.y, width: hovered.width, height: hovered.height }}
        >
          <span className="ov-window-label">
            {hovered.app ?? ''}
            {hovered.title ? ` — ${hovered.title}` : ''}
          </span>
        </div>
      )}
      {showSelection && selection && (
        <SelectionBox
          rect={selection}
          mode={mode}
          stage={stage}
          count={count}
          label={pixelSize(selection, scale, window.devicePixelRatio)}
          lastRegion={lastRegion}
          onHandle={(e, h) => onPointerDown(e, h)}
        />
      )}
      {active && stage === 'select' && !selection && !drag && <Hint windowMode={mode === 'window'} />}
      {active && error && <div className="ov-error">{error}</div>}
      {showToolbar && settings && (
        <Toolbar
          left={place.left}
          top={place.top}
          mode={mode}
          settings={settings}
          update={(patch) => void update(patch).catch(() => {})}
          menuOpen={menuOpen}
          setMenuOpen={setMenuOpen}
          mics={mics}
          startDisabled={mode === 'window' && chosen === null}
          onMode={chooseMode}
          onStart={askStart}
          onClose={() => {
            stopTimer();
            void api.cancelSelection().catch(() => {});
          }}
          setError={setError}
        />
      )}
    </div>
  );
}

/** Where a selection starts: from the preset, the mode or the remembered region. */
function firstSelection(
  preset: string | null,
  monitor: MonitorInfo,
  settings: Settings,
  mode: Mode,
  size: { W: number; H: number },
): { rect: Rect | null; lastRegion: boolean } {
  const found = parsePreset(preset, monitor.id, size);
  if (found.kind === 'rect') return { rect: found.rect, lastRegion: false };
  if (found.kind === 'other') return { rect: null, lastRegion: false };
  if (mode === 'fullscreen') return { rect: whole(size), lastRegion: false };
  if (mode === 'region') {
    const last = rememberedRegion(settings, monitor.id, size);
    if (last) return { rect: last, lastRegion: true };
  }
  return { rect: null, lastRegion: false };
}

function SelectionBox({
  rect,
  mode,
  stage,
  count,
  label,
  lastRegion,
  onHandle,
}: {
  rect: Rect;
  mode: Mode;
  stage: Stage;
  count: number;
  label: string;
  lastRegion: boolean;
  onHandle: (e: ReactPointerEvent<HTMLDivElement>, h: Handle) => void;
}) {
  const cls = `ov-sel ov-sel-${stage === 'countdown' ? 'countdown' : mode}`;
  const labelInside = rect.y < 34;
  return (
    <div
      className={cls}
      style={{ left: rect.x, top: rect.y, width: rect.width, height: rect.height }}
      data-testid="selection"
    >
      {stage === 'select' && (
        <div className={`ov-size${labelInside ? ' inside' : ''}`} data-testid="size-label">
          {label}
          {lastRegion && <span className="ov-last">上次区域</span>}
        </div>
      )}
      {stage === 'select' &&
        mode === 'region' &&
        HANDLES.map((h) => (
          <div key={h} className={`ov-handle ov-h-${h}`} onPointerDown={(e) => onHandle(e, h)} />
        ))}
      {stage === 'countdown' && (
        <div className="ov-count" data-testid="countdown">
          <svg width="120" height="120" viewBox="0 0 120 120">
            <circle className="ov-track" cx="60" cy="60" r="54" />
            <circle key={count} className="ov-arc" cx="60" cy="60" r="54" />
          </svg>
          <span key={count}>{count}</span>
        </div>
      )}
    </div>
  );
}

function Hint({ windowMode }: { windowMode: boolean }) {
  return (
    <div className="ov-hint">
      {windowMode ? <AppWindow size={16} /> : <SquareDashed size={16} />}
      <span>{windowMode ? '点击选择要录制的窗口 · ' : '拖动框选区域 · 单击录制整个屏幕 · '}</span>
      <span className="ov-key">Esc</span>
      <span> 退出</span>
    </div>
  );
}

function Toolbar({
  left,
  top,
  mode,
  settings,
  update,
  menuOpen,
  setMenuOpen,
  mics,
  startDisabled,
  onMode,
  onStart,
  onClose,
  setError,
}: {
  left: number;
  top: number;
  mode: Mode;
  settings: Settings;
  update: (patch: Partial<Settings>) => void;
  menuOpen: boolean;
  setMenuOpen: (open: boolean) => void;
  mics: MicInfo[];
  startDisabled: boolean;
  onMode: (m: Mode) => void;
  onStart: () => void;
  onClose: () => void;
  setError: (text: string) => void;
}) {
  const systemAudio = !!settings.systemAudio;
  const microphone = !!settings.microphone;
  const AudioIcon = systemAudio && microphone ? Headphones : microphone ? Mic : systemAudio ? Volume2 : VolumeX;
  const countdown = typeof settings.countdown === 'number' ? settings.countdown : 0;
  const format = String(settings.format ?? 'mp4');

  async function setMicrophone(on: boolean) {
    if (!on || !isMac) {
      update({ microphone: on });
      return;
    }
    try {
      const perms = (await api.getPermissions()) as { microphone?: string };
      if (perms.microphone === 'undetermined') {
        const answer = (await api.requestPermission('microphone')) as { microphone?: string };
        if (answer.microphone !== 'granted') {
          setError('没有麦克风权限，可在系统设置中开启');
          return;
        }
      } else if (perms.microphone !== 'granted') {
        setError('没有麦克风权限，请在「系统设置 › 隐私与安全性 › 麦克风」中允许Ombrel');
        return;
      }
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    update({ microphone: true });
  }

  const micDevice = String(settings.micDevice ?? '');
  return (
    <div className="ov-toolbar hud" style={{ left, top }} data-testid="toolbar" onPointerDown={(e) => e.stopPropagation()}>
      <button type="button" className={`hud-btn${mode === 'region' ? ' on' : ''}`} onClick={() => onMode('region')}>
        <SquareDashed size={16} />
        区域
      </button>
      <button
        type="button"
        className={`hud-btn${mode === 'fullscreen' ? ' on' : ''}`}
        onClick={() => onMode('fullscreen')}
      >
        <Monitor size={16} />
        全屏 (F)
      </button>
      {windowModeOffered && (
        <button type="button" className={`hud-btn${mode === 'window' ? ' on' : ''}`} onClick={() => onMode('window')}>
          <AppWindow size={16} />
          窗口
        </button>
      )}
      <div className="hud-sep" />
      <button
        type="button"
        className={`hud-btn${menuOpen ? ' on' : ''}`}
        data-tip={audioTip(systemAudio, microphone)}
        aria-label="audio"
        onClick={() => setMenuOpen(!menuOpen)}
      >
        <AudioIcon size={16} />
      </button>
      <button
        type="button"
        className={`hud-btn${settings.showCursor ? '' : ' off'}`}
        data-tip={settings.showCursor ? '录制鼠标指针' : '隐藏鼠标指针'}
        aria-label="cursor"
        onClick={() => update({ showCursor: !settings.showCursor })}
      >
        <MousePointer2 size={16} />
      </button>
      <button
        type="button"
        className={`hud-btn${countdown > 0 ? '' : ' off'}`}
        data-tip={countdownTip(countdown)}
        aria-label="countdown"
        onClick={() => update({ countdown: nextCountdown(settings.countdown) })}
      >
        <Timer size={16} />
        {countdown > 0 && <span className="badge-text">{countdown}</span>}
      </button>
      <button
        type="button"
        className="hud-btn"
        data-tip="帧率"
        aria-label="fps"
        onClick={() => update({ fps: nextFps(settings.fps) })}
      >
        <span className="badge-text">{String(settings.fps ?? '')}</span>
        <small className="ov-fps">fps</small>
      </button>
      <button
        type="button"
        className="hud-btn"
        data-tip="画质：标准 / 高清 / 超清"
        aria-label="quality"
        onClick={() => update({ quality: nextQuality(settings.quality) })}
      >
        {qualityLabel(settings.quality)}
      </button>
      <button
        type="button"
        className="hud-btn"
        data-tip="保存格式"
        aria-label="format"
        onClick={() => update({ format: nextFormat(settings.format) })}
      >
        <span className={`ov-format${format === 'gif' ? ' gif' : ''}`}>{format.toUpperCase()}</span>
      </button>
      <div className="hud-sep" />
      <button type="button" className="ov-start" disabled={startDisabled} onClick={onStart}>
        <i />
        开始录制
      </button>
      <button type="button" className="hud-btn" data-tip="退出 (Esc)" aria-label="close" onClick={onClose}>
        <X size={16} />
      </button>
      {menuOpen && (
        <div className="ov-menu hud" data-testid="audio-menu">
          <button type="button" onClick={() => update({ systemAudio: !systemAudio })}>
            <span>电脑声音</span>
            {systemAudio && <Check size={14} />}
          </button>
          <button type="button" onClick={() => void setMicrophone(!microphone)}>
            <span>麦克风</span>
            {microphone && <Check size={14} />}
          </button>
          {microphone && mics.length > 0 && (
            <>
              <div className="ov-menu-sep" />
              <div className="ov-menu-title">选择麦克风</div>
              {mics.map((m) => (
                <button type="button" key={m.id} onClick={() => update({ micDevice: m.id })}>
                  <span>{m.name}</span>
                  {(micDevice ? micDevice === m.id : !!m.default) && <Check size={14} />}
                </button>
              ))}
            </>
          )}
        </div>
      )}
    </div>
  );
}
