import { describe, expect, it } from 'vitest';

import {
  buildExportRequest,
  dragEnd,
  dragStart,
  estimateSize,
  exportSuffix,
  formatDefaults,
  fpsChoices,
  isTrimmed,
  mediaSrc,
  sizeChoices,
  withFormatExtension,
  type EstimateInput,
  type ExportFormat,
} from './EditorLogic';

const media = { width: 1920, height: 1080, fps: 30, size: 30_000_000 };
const base: EstimateInput = {
  known: true,
  format: 'mp4',
  width: 0,
  fps: 0,
  quality: 'high',
  clip: 10,
  duration: 20,
  media,
};

describe('size estimate', () => {
  it.each<[string, Partial<EstimateInput>, number]>([
    ['unknown until the recording, media and duration are known', { known: false }, 0],
    ['no duration yet', { duration: 0 }, 0],
    ['fast: the clip’s share of the file', {}, 15_000_000],
    ['fast MOV the same', { format: 'mov' }, 15_000_000],
    ['MP4 re-encoded at 1280, high', { width: 1280 }, (1280 * 720 * 30 * 0.1 * 10 * 0.35) / 8],
    ['MP4 at the source size, 24 fps, medium', { fps: 24, quality: 'medium' }, (1920 * 1080 * 24 * 0.065 * 10 * 0.35) / 8],
    ['MOV low', { width: 960, quality: 'low' }, (960 * 540 * 30 * 0.04 * 10 * 0.35) / 8],
    ['GIF high at 960, 15 fps', { format: 'gif', width: 960, fps: 15 }, 960 * 540 * 15 * 10 * 0.09],
    ['GIF medium without a rate takes 15', { format: 'gif', width: 640, quality: 'medium' }, 640 * 360 * 15 * 10 * 0.065],
    ['GIF low at the source width', { format: 'gif', fps: 10, quality: 'low' }, 1920 * 1080 * 10 * 10 * 0.045],
  ])('%s', (_, change, expected) => {
    expect(estimateSize({ ...base, ...change })).toBeCloseTo(expected, 3);
  });
});

describe('suggested suffix', () => {
  it.each<[ExportFormat, number, number, number, string]>([
    ['mp4', 0, 20, 20, '导出'],
    ['gif', 0, 20, 20, ''],
    ['mov', 0, 20, 20, ''],
    ['mp4', 1, 20, 20, '剪辑'],
    ['gif', 0, 19, 20, '剪辑'],
    ['mov', 0.04, 19.96, 20, ''], // within 0.05 s of both ends is not trimmed
    ['mov', 0.06, 20, 20, '剪辑'],
    ['mp4', 0, 0, 0, '导出'], // nothing known yet
  ])('%s from %s to %s of %s → "%s"', (format, start, end, duration, suffix) => {
    expect(exportSuffix(format, isTrimmed(start, end, duration))).toBe(suffix);
  });
});

describe('export request', () => {
  const choice = {
    source: '/v/a.mp4',
    output: '/o/a.mp4',
    start: 1.5,
    end: 4,
    quality: 'medium' as const,
    duration: 9.25,
  };
  it.each<[string, { format: ExportFormat; width: number; fps: number; mute: boolean }, object]>([
    ['0 size and rate are null', { format: 'mp4', width: 0, fps: 0, mute: false }, { width: null, fps: null, mute: false }],
    ['chosen size and rate are kept', { format: 'mov', width: 1280, fps: 24, mute: true }, { width: 1280, fps: 24, mute: true }],
    ['GIF is always muted', { format: 'gif', width: 960, fps: 15, mute: false }, { width: 960, fps: 15, mute: true }],
  ])('%s', (_, o, expected) => {
    const req = buildExportRequest({ ...choice, ...o });
    expect(Object.keys(req).sort()).toEqual(
      ['duration', 'end', 'format', 'fps', 'mute', 'output', 'quality', 'source', 'start', 'width'].sort(),
    );
    expect(req).toMatchObject({ ...choice, format: o.format, ...expected });
  });
});

describe('choices and defaults', () => {
  it('a 1280-pixel video offers its own size, then 960 down to 320 with even heights', () => {
    expect(sizeChoices({ width: 1280, height: 720 }).map((c) => [c.value, c.label])).toEqual([
      [0, '原始 1280×720'],
      [960, '960×540'],
      [800, '800×450'],
      [640, '640×360'],
      [480, '480×270'],
      [320, '320×180'],
    ]);
    expect(sizeChoices({ width: 1366, height: 765 })[2]).toEqual({ value: 960, label: '960×538' });
  });

  it.each<[ExportFormat, number, number, number[]]>([
    ['mp4', 30, 30, [0, 24]],
    ['mp4', 25, 25, [0]],
    ['mov', 0, 59.94, [0, 30, 24]],
    ['gif', 30, 30, [10, 12, 15, 20, 24, 30]],
  ])('%s at recording %s / media %s fps offers %j', (format, recFps, mediaFps, values) => {
    expect(fpsChoices(format, { fps: recFps }, { fps: mediaFps }).map((c) => c.value)).toEqual(values);
  });

  it.each<[ExportFormat, number | undefined, Record<string, unknown> | null, object]>([
    ['gif', 2880, { gifWidth: 1600, gifFps: 12, gifQuality: 'low' }, { width: 1600, fps: 12, quality: 'low' }],
    ['gif', 640, {}, { width: 640, fps: 15, quality: 'high' }],
    ['gif', undefined, null, { width: 960, fps: 15, quality: 'high' }],
    ['mp4', 2880, { gifWidth: 1600 }, { width: 0, fps: 0, quality: 'high' }],
  ])('%s on a %s-pixel video with %j', (format, w, settings, expected) => {
    expect(formatDefaults(format, w, settings)).toEqual(expected);
  });
});

describe('trim grips', () => {
  it.each([
    ['start towards the end stops 0.2 s short', dragStart(9.95, 10), 9.8],
    ['start before 0 is 0', dragStart(-3, 10), 0],
    ['end towards the start stops 0.2 s after', dragEnd(1, 0.9, 10), 1.1],
    ['end past the duration is the duration', dragEnd(12, 0, 10), 10],
  ])('%s', (_, got, expected) => {
    expect(got).toBeCloseTo(expected as number, 9);
  });
});

describe('paths', () => {
  it.each([
    ['/a/clip', 'mp4', '/a/clip.mp4'],
    ['/a/clip.mp4', 'mp4', '/a/clip.mp4'],
    ['/a/clip.mp4', 'gif', '/a/clip.mp4.gif'],
  ] as const)('%s as %s → %s', (path, format, expected) => {
    expect(withFormatExtension(path, format)).toBe(expected);
  });

  it('plays through the media server when the shell offers one, each segment encoded', () => {
    const w = window as { __qelvarMediaBase?: string };
    expect(mediaSrc('/x/a b.mp4', (p) => `asset:${p}`)).toBe('asset:/x/a b.mp4');
    w.__qelvarMediaBase = 'http://127.0.0.1:5/tok/';
    try {
      expect(mediaSrc('/视频/a b#1.mp4', (p) => p)).toBe('http://127.0.0.1:5/tok/%E8%A7%86%E9%A2%91/a%20b%231.mp4');
    } finally {
      delete w.__qelvarMediaBase;
    }
  });
});
