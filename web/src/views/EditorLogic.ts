// The editor's pure rules: the size and frame-rate lists, the format
// defaults, the size estimate, the output suffix and the export request.

export type ExportFormat = 'mp4' | 'gif' | 'mov';
export type Quality = 'high' | 'medium' | 'low';

export interface RecordingItem {
  id: string;
  name: string;
  path: string;
  output: string;
  fps: number;
  [key: string]: unknown;
}

export interface MediaInfo {
  duration: number;
  width: number;
  height: number;
  fps: number;
  videoCodec: string;
  size: number;
  [key: string]: unknown;
}

export interface Choice {
  value: number;
  label: string;
}

const sizeSteps = [2560, 1920, 1440, 1280, 960, 800, 640, 480, 320];

export function sizeChoices(media: Pick<MediaInfo, 'width' | 'height'> | null): Choice[] {
  const w = media?.width ?? 0;
  const h = media?.height ?? 0;
  const list: Choice[] = [{ value: 0, label: `原始 ${w}×${h}` }];
  for (const step of sizeSteps) {
    if (step < w) list.push({ value: step, label: `${step}×${Math.round((h * step) / w / 2) * 2}` });
  }
  return list;
}

/** The source's own rate as the lists show it. */
export function sourceRate(recording: Pick<RecordingItem, 'fps'> | null, media: Pick<MediaInfo, 'fps'> | null): number {
  if (recording && recording.fps) return recording.fps;
  if (media) return Math.round(media.fps);
  return 60;
}

export function fpsChoices(
  format: ExportFormat,
  recording: Pick<RecordingItem, 'fps'> | null,
  media: Pick<MediaInfo, 'fps'> | null,
): Choice[] {
  if (format === 'gif') return [10, 12, 15, 20, 24, 30].map((f) => ({ value: f, label: `${f} 帧/秒` }));
  const r = sourceRate(recording, media);
  const list: Choice[] = [{ value: 0, label: `原始 ${r} 帧/秒` }];
  for (const f of [30, 24]) if (f < r - 1) list.push({ value: f, label: `${f} 帧/秒` });
  return list;
}

export interface FormatDefaults {
  width: number;
  fps: number;
  quality: Quality;
}

export function formatDefaults(
  format: ExportFormat,
  mediaWidth: number | null | undefined,
  settings: Record<string, unknown> | null,
): FormatDefaults {
  if (format !== 'gif') return { width: 0, fps: 0, quality: 'high' };
  const q = settings?.gifQuality;
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
  return {
    fps: num(settings?.gifFps) ?? 15,
    width: Math.min(num(settings?.gifWidth) ?? 960, mediaWidth || 960),
    quality: q === 'medium' || q === 'low' || q === 'high' ? q : 'high',
  };
}

export function isFast(format: ExportFormat, width: number, fps: number): boolean {
  return format !== 'gif' && width === 0 && fps === 0;
}

export function isTrimmed(start: number, end: number, duration: number): boolean {
  return start > 0.05 || (duration > 0 && end < duration - 0.05);
}

/** The suffix asked of `suggest_export_path`. */
export function exportSuffix(format: ExportFormat, trimmed: boolean): string {
  if (trimmed) return '剪辑';
  return format === 'mp4' ? '导出' : '';
}

export interface EstimateInput {
  known: boolean; // the recording, the media and the duration are known
  format: ExportFormat;
  width: number;
  fps: number;
  quality: Quality;
  clip: number;
  duration: number;
  media: Pick<MediaInfo, 'width' | 'height' | 'fps' | 'size'>;
}

export function estimateSize(i: EstimateInput): number {
  if (!i.known || !(i.duration > 0)) return 0;
  if (isFast(i.format, i.width, i.fps)) return (i.media.size * i.clip) / i.duration;
  const w = i.width || i.media.width;
  const h = i.media.width ? (i.media.height * w) / i.media.width : 0;
  if (i.format === 'gif') {
    const k = i.quality === 'high' ? 0.09 : i.quality === 'medium' ? 0.065 : 0.045;
    return w * h * (i.fps || 15) * i.clip * k;
  }
  const k = i.quality === 'low' ? 0.04 : i.quality === 'medium' ? 0.065 : 0.1;
  return (w * h * (i.fps || i.media.fps) * k * i.clip * 0.35) / 8;
}

export interface ExportRequest {
  source: string;
  output: string;
  format: ExportFormat;
  start: number;
  end: number;
  width: number | null;
  fps: number | null;
  quality: Quality;
  mute: boolean;
  duration: number;
}

export function buildExportRequest(o: {
  source: string;
  output: string;
  format: ExportFormat;
  start: number;
  end: number;
  width: number;
  fps: number;
  quality: Quality;
  mute: boolean;
  duration: number;
}): ExportRequest {
  return {
    source: o.source,
    output: o.output,
    format: o.format,
    start: o.start,
    end: o.end,
    width: o.width === 0 ? null : o.width,
    fps: o.fps === 0 ? null : o.fps,
    quality: o.quality,
    mute: o.format === 'gif' ? true : o.mute,
    duration: o.duration,
  };
}

/** A path chosen in the save dialog, with "." and the format appended when missing. */
export function withFormatExtension(path: string, format: ExportFormat): string {
  return path.endsWith(`.${format}`) ? path : `${path}.${format}`;
}

/** The text after the last "/" or "\". */
export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

export function filmstripCount(trackWidth: number): number {
  return Math.max(4, Math.floor(trackWidth / 72));
}

export function frameStep(media: Pick<MediaInfo, 'fps'> | null): number {
  return media && media.fps ? 1 / media.fps : 1 / 30;
}

/** New start for the start grip at pointer time t. */
export function dragStart(t: number, end: number): number {
  return Math.max(0, Math.min(t, end - 0.2));
}
/** New end for the end grip at pointer time t. */
export function dragEnd(t: number, start: number, duration: number): number {
  return Math.min(duration, Math.max(t, start + 0.2));
}

/** The elapsed time after "用时 ". */
export function elapsedText(elapsed: number): string {
  return elapsed < 1 ? '不到 1' : elapsed.toFixed(1);
}

/**
 * The address a <video> element plays `path` from: the shell's loopback media
 * server (GStreamer cannot read our own scheme); `fallback` outside the shell.
 */
export function mediaSrc(path: string | null | undefined, fallback: (p: string) => string): string {
  if (!path) return '';
  const base = typeof window === 'undefined' ? undefined : (window as { __qelvarMediaBase?: string }).__qelvarMediaBase;
  if (!base) return fallback(path);
  return base + path.replace(/^\/+/, '').split('/').map(encodeURIComponent).join('/');
}
