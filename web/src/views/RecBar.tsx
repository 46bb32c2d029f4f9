// The floating recording bar: elapsed time, the microphone meter and the
// pause/resume, stop, restart and discard controls. The bar and its time
// block move the window; the buttons do not. Their tooltips are the
// desktop's own (title): the bar's window is hardly taller than the panel and,
// without a compositor, cut to the panel's shape, so a tooltip drawn in the
// page would be cut off.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { Pause, Play, RotateCcw, Trash2 } from 'lucide-react';

import { api } from '../api';
import { currentWindow, isInShell } from '../shell';
import { formatDuration, formatShortcut, useSettings, type RecState } from '../util';
import { isPaused, useRecView } from './RecBarState';
import './RecBar.css';

export const METER_GAINS = [1.6, 2.2, 1.3];
const STOP_BUSY_MS = 800;
const DISCARD_ARMED_MS = 3000;

/** Each meter bar's height as a share of the full height. */
export function meterHeights(level: number): number[] {
  const l = Number.isFinite(level) && level > 0 ? level : 0;
  return METER_GAINS.map((k) => Math.min(1, 0.15 + l * k));
}

// The meter's heights are shown in steps of half a pixel of its 14: smaller
// changes would start a new easing for nothing anyone sees.
const METER_STEPS = 28;

/** What the bar shows of a recording state. */
export interface BarView {
  paused: boolean;
  clock: string;
  /** The meter's heights, or null when the recording has no microphone. */
  meter: number[] | null;
}

export function barView(state: RecState | null): BarView {
  const duration = typeof state?.duration === 'number' ? state.duration : 0;
  const micLevel = typeof state?.micLevel === 'number' ? state.micLevel : 0;
  return {
    paused: isPaused(state),
    clock: formatDuration(duration),
    meter:
      state?.microphone === true ? meterHeights(micLevel).map((h) => Math.round(h * METER_STEPS) / METER_STEPS) : null,
  };
}

/** What `barView` reads of a state: the clock shows whole seconds. */
export const BAR_READS = { fields: ['phase', 'paused', 'microphone', 'micLevel'], whole: ['duration'] };

export function sameBarView(a: BarView, b: BarView): boolean {
  if (a.paused !== b.paused || a.clock !== b.clock) return false;
  if (!a.meter || !b.meter) return a.meter === b.meter;
  return a.meter.every((h, i) => h === b.meter![i]);
}

/** The stop button's tooltip, with the record shortcut as the formatter writes it. */
export function stopTip(shortcut: string | null | undefined): string {
  const keys = formatShortcut(shortcut);
  return keys ? `结束并保存 ${keys}` : '结束并保存';
}

// The dot's colours; the shell draws it once the bar has risen in (its pulse
// as a page animation would cost the bar a composited frame at every step).
const DOT_RED = '#ff3b30';
const DOT_YELLOW = '#ffcc00';
const RISE_MS = 300;

/** Has the shell draw the dot over `dot` once the bar stands; true once it does. */
function useShellDot(dot: RefObject<HTMLElement>, paused: boolean): boolean {
  const [risen, setRisen] = useState(false);
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setRisen(true), RISE_MS + 50);
    return () => clearTimeout(t);
  }, []);
  useEffect(() => {
    const el = dot.current;
    if (!risen || !el || !isInShell()) return;
    const r = el.getBoundingClientRect();
    let alive = true;
    currentWindow
      .setStatusDot({ x: r.left, y: r.top, size: r.width, color: paused ? DOT_YELLOW : DOT_RED, pulse: !paused })
      .then(
        () => alive && setDrawn(true),
        () => alive && setDrawn(false),
      );
    return () => {
      alive = false;
    };
  }, [risen, paused, dot]);
  return drawn;
}

export default function RecBar() {
  const { paused, clock, meter } = useRecView(barView, sameBarView, BAR_READS);
  const [settings] = useSettings();
  const [armed, setArmed] = useState(false);
  const dot = useRef<HTMLElement>(null);
  const shellDot = useShellDot(dot, paused);
  const busy = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => {
    const list = timers.current;
    return () => list.forEach(clearTimeout);
  }, []);
  useEffect(() => {
    if (!armed) return;
    const t = setTimeout(() => setArmed(false), DISCARD_ARMED_MS);
    return () => clearTimeout(t);
  }, [armed]);

  function stop() {
    if (busy.current) return;
    busy.current = true;
    const release = () => {
      timers.current.push(
        setTimeout(() => {
          busy.current = false;
        }, STOP_BUSY_MS),
      );
    };
    api.stopRecording().then(release, release);
  }

  function discard() {
    if (!armed) {
      setArmed(true);
      return;
    }
    setArmed(false);
    void api.cancelRecording().catch(() => {});
  }

  const hotkeys = (settings?.hotkeys ?? {}) as Record<string, string>;
  return (
    <div className={`view view-recbar rb${paused ? ' paused' : ''}${shellDot ? ' shell-dot' : ''}`} data-drag-region>
      <div className="rb-panel" data-drag-region>
        <div className="rb-time" data-drag-region data-testid="time-block">
          <i className="rb-dot" ref={dot} data-testid="dot" />
          <span className="rb-clock" data-testid="clock">
            {clock}
          </span>
          {meter && (
            <span className="rb-meter" title="麦克风音量" data-testid="meter">
              {meter.map((h, i) => (
                <i key={i} style={{ transform: `scaleY(${h})` }} />
              ))}
            </span>
          )}
        </div>
        <div className="rb-controls">
          <button
            type="button"
            className="rb-btn"
            title={paused ? '继续' : '暂停'}
            aria-label={paused ? '继续' : '暂停'}
            onClick={() => void (paused ? api.resumeRecording() : api.pauseRecording()).catch(() => {})}
          >
            {paused ? <Play size={16} fill="currentColor" /> : <Pause size={16} fill="currentColor" />}
          </button>
          <button type="button" className="rb-stop" title={stopTip(hotkeys.record)} aria-label="结束并保存" onClick={stop}>
            <i />
          </button>
          <button
            type="button"
            className="rb-btn"
            title="重新录制"
            aria-label="重新录制"
            onClick={() => void api.restartRecording().catch(() => {})}
          >
            <RotateCcw size={16} />
          </button>
          <button
            type="button"
            className={`rb-btn${armed ? ' armed' : ''}`}
            title={armed ? '再点一次放弃本次录制' : '放弃录制'}
            aria-label="放弃录制"
            onClick={discard}
          >
            <Trash2 size={16} />
          </button>
        </div>
      </div>
    </div>
  );
}
