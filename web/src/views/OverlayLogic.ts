// The selection overlay's rules as plain functions: rectangles, the preset,
// the toolbar's place, the start request and the option buttons' cycles.
import type { Rect } from '../api';
import type { Settings } from '../util';

export const MIN_SIDE = 16;
export const DRAG_THRESHOLD = 4;
export const TOOLBAR_WIDTH = 560;
export const TOOLBAR_HEIGHT = 52;

export type Mode = 'region' | 'fullscreen' | 'window';

export interface Size {
  W: number;
  H: number;
}

export interface MonitorInfo {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scale?: number;
  [key: string]: unknown;
}

export interface WindowInfo {
  id: number;
  x: number;
  y: number;
  width: number;
  height: number;
  app?: string;
  title?: string;
  [key: string]: unknown;
}

export function clamp(r: Rect, { W, H }: Size): Rect {
  const width = Math.min(Math.max(r.width, 1), W);
  const height = Math.min(Math.max(r.height, 1), H);
  return {
    x: Math.min(Math.max(r.x, 0), W - width),
    y: Math.min(Math.max(r.y, 0), H - height),
    width,
    height,
  };
}

export function span(x0: number, y0: number, x1: number, y1: number): Rect {
  return { x: Math.min(x0, x1), y: Math.min(y0, y1), width: Math.abs(x1 - x0), height: Math.abs(y1 - y0) };
}

export function whole({ W, H }: Size): Rect {
  return { x: 0, y: 0, width: W, height: H };
}

export function coversDisplay(r: Rect, { W, H }: Size): boolean {
  return r.width >= W - 1 && r.height >= H - 1;
}

export function parseMode(value: string | null): Mode {
  return value === 'fullscreen' || value === 'window' ? value : 'region';
}

export type PresetResult = { kind: 'none' } | { kind: 'other' } | { kind: 'rect'; rect: Rect };

/** "id|x,y,w,h": this display's rectangle, another display's, or unusable (none). */
export function parsePreset(preset: string | null, monitorId: string, size: Size): PresetResult {
  if (!preset) return { kind: 'none' };
  const bar = preset.indexOf('|');
  if (bar < 0) return { kind: 'none' };
  const id = preset.slice(0, bar);
  if (id !== monitorId) return { kind: 'other' };
  const numbers = preset
    .slice(bar + 1)
    .split(',')
    .map((s) => (s.trim() === '' ? NaN : Number(s)));
  if (numbers.length !== 4 || !numbers.every(Number.isFinite)) return { kind: 'none' };
  const [x, y, width, height] = numbers;
  return { kind: 'rect', rect: clamp({ x, y, width, height }, size) };
}

/** The remembered region when it belongs to this display, clamped. */
export function rememberedRegion(settings: Settings, monitorId: string, size: Size): Rect | null {
  if (!settings.rememberRegion) return null;
  const last = settings.lastRegion as (Partial<Rect> & { monitor?: string }) | null | undefined;
  if (!last || last.monitor !== monitorId) return null;
  const n = [last.x, last.y, last.width, last.height];
  if (!n.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  return clamp({ x: last.x!, y: last.y!, width: last.width!, height: last.height! }, size);
}

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

export function resize(handle: Handle, start: Rect, dx: number, dy: number, size: Size): Rect {
  let left = start.x;
  let top = start.y;
  let right = start.x + start.width;
  let bottom = start.y + start.height;
  if (handle.includes('w')) left = Math.min(left + dx, right - MIN_SIDE);
  if (handle.includes('e')) right = Math.max(right + dx, left + MIN_SIDE);
  if (handle.includes('n')) top = Math.min(top + dy, bottom - MIN_SIDE);
  if (handle.includes('s')) bottom = Math.max(bottom + dy, top + MIN_SIDE);
  return clamp(span(Math.max(0, left), Math.max(0, top), Math.min(size.W, right), Math.min(size.H, bottom)), size);
}

export function contains(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

/** Windows in display-local points that overlap the viewport, in the order given. */
export function localWindows(list: WindowInfo[], monitor: MonitorInfo, { W, H }: Size): WindowInfo[] {
  return list
    .map((w) => ({ ...w, x: w.x - monitor.x, y: w.y - monitor.y }))
    .filter((w) => w.x < W && w.y < H && w.x + w.width > 0 && w.y + w.height > 0);
}

export function toolbarPlace(r: Rect, size: Size): { left: number; top: number } {
  const { W, H } = size;
  const left = Math.min(Math.max(r.x + r.width / 2 - TOOLBAR_WIDTH / 2, 12), W - TOOLBAR_WIDTH - 12);
  let top = r.y + r.height + 14;
  if (top + TOOLBAR_HEIGHT > H - 12) top = r.y - 66;
  if (top < 12 || coversDisplay(r, size)) top = Math.min(r.y + r.height, H) - 122;
  return { left, top };
}

export interface BeginRequest {
  monitorId: string;
  rect: Rect | null;
  windowId: number | null;
  fps: unknown;
  quality: unknown;
  format: unknown;
  systemAudio: unknown;
  microphone: unknown;
  showCursor: unknown;
}

export function beginRequest(
  monitor: MonitorInfo,
  region: Rect,
  mode: Mode,
  chosenWindow: number | null,
  settings: Settings,
  size: Size,
): BeginRequest {
  const windowId = mode === 'window' && chosenWindow !== null ? chosenWindow : null;
  const rect =
    windowId !== null || coversDisplay(region, size)
      ? null
      : {
          x: Math.round(region.x),
          y: Math.round(region.y),
          width: Math.round(region.width),
          height: Math.round(region.height),
        };
  return {
    monitorId: monitor.id,
    rect,
    windowId,
    fps: settings.fps,
    quality: settings.quality,
    format: settings.format,
    systemAudio: settings.systemAudio,
    microphone: settings.microphone,
    showCursor: settings.showCursor,
  };
}

export function nextCountdown(v: unknown): number {
  return v === 0 ? 3 : v === 3 ? 5 : 0;
}
export function nextFps(v: unknown): number {
  return v === 60 ? 30 : 60;
}
export function nextQuality(v: unknown): string {
  return v === 'standard' ? 'high' : v === 'high' ? 'ultra' : 'standard';
}
export function nextFormat(v: unknown): string {
  return v === 'mp4' ? 'gif' : 'mp4';
}
export function qualityLabel(v: unknown): string {
  return v === 'standard' ? '标准' : v === 'ultra' ? '超清' : '高清';
}
export function countdownTip(v: unknown): string {
  return typeof v === 'number' && v > 0 ? `倒计时 ${v} 秒` : '不倒计时';
}
export function audioTip(systemAudio: boolean, microphone: boolean): string {
  if (systemAudio && microphone) return '电脑声音 + 麦克风';
  if (microphone) return '仅麦克风';
  if (systemAudio) return '仅电脑声音';
  return '不录声音';
}

/** The size label's pixels: points times the monitor's scale, else the page's ratio, else 1. */
export function pixelSize(r: Rect, monitorScale: number | undefined, dpr: number | undefined): string {
  const scale = monitorScale || dpr || 1;
  return `${Math.round(r.width * scale)} × ${Math.round(r.height * scale)}`;
}
