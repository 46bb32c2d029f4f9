import { describe, expect, it } from 'vitest';

import {
  beginRequest,
  clamp,
  localWindows,
  nextCountdown,
  nextFormat,
  nextFps,
  nextQuality,
  parsePreset,
  pixelSize,
  rememberedRegion,
  resize,
  toolbarPlace,
} from './OverlayLogic';

const size = { W: 1000, H: 800 };
const monitor = { id: 'DUMMY0@0,0', x: 1920, y: 0, width: 1000, height: 800, scale: 2 };
const settings = {
  hotkeys: {},
  shotKeys: {},
  fps: 30,
  quality: 'high',
  format: 'mp4',
  systemAudio: true,
  microphone: false,
  showCursor: true,
  rememberRegion: true,
  lastRegion: { monitor: 'DUMMY0@0,0', x: 900, y: -20, width: 300, height: 100 },
};

describe('rectangles', () => {
  it.each([
    [{ x: -5, y: -5, width: 0, height: 0 }, { x: 0, y: 0, width: 1, height: 1 }],
    [{ x: 900, y: 700, width: 300, height: 300 }, { x: 700, y: 500, width: 300, height: 300 }],
    [{ x: 0, y: 0, width: 5000, height: 5000 }, { x: 0, y: 0, width: 1000, height: 800 }],
  ])('clamp keeps %o inside the window', (r, want) => {
    expect(clamp(r, size)).toEqual(want);
  });

  it('a resize never makes a side smaller than 16 points, from any handle', () => {
    const start = { x: 100, y: 100, width: 50, height: 50 };
    expect(resize('e', start, -200, 0, size)).toEqual({ x: 100, y: 100, width: 16, height: 50 });
    expect(resize('nw', start, 500, 500, size)).toEqual({ x: 134, y: 134, width: 16, height: 16 });
    expect(resize('se', start, 2000, 2000, size)).toEqual({ x: 100, y: 100, width: 900, height: 700 });
    expect(resize('w', start, -500, 0, size)).toEqual({ x: 0, y: 100, width: 150, height: 50 });
  });

  it('window rectangles become display-local and those off the display are dropped', () => {
    const list = [
      { id: 1, x: 2000, y: 10, width: 100, height: 100 },
      { id: 2, x: 100, y: 10, width: 100, height: 100 },
      { id: 3, x: 1800, y: 10, width: 121, height: 100 },
    ];
    expect(localWindows(list, monitor, size).map((w) => [w.id, w.x])).toEqual([
      [1, 80],
      [3, -120],
    ]);
  });
});

describe('the preset and the remembered region', () => {
  it.each([
    ['DUMMY0@0,0|10,20,300,200', { kind: 'rect', rect: { x: 10, y: 20, width: 300, height: 200 } }],
    ['DUMMY0@0,0|900,20,300,200', { kind: 'rect', rect: { x: 700, y: 20, width: 300, height: 200 } }],
    ['OTHER@0,0|10,20,300,200', { kind: 'other' }],
    ['DUMMY0@0,0|10,20,abc,200', { kind: 'none' }],
    ['DUMMY0@0,0|10,20,300', { kind: 'none' }],
    ['DUMMY0@0,0|10,,300,200', { kind: 'none' }],
    ['no bar', { kind: 'none' }],
  ])('%s', (preset, want) => {
    expect(parsePreset(preset, monitor.id, size)).toEqual(want);
  });

  it('the remembered region is clamped into the display, and only read for its own display', () => {
    expect(rememberedRegion(settings, monitor.id, size)).toEqual({ x: 700, y: 0, width: 300, height: 100 });
    expect(rememberedRegion(settings, 'OTHER', size)).toBeNull();
    expect(rememberedRegion({ ...settings, rememberRegion: false }, monitor.id, size)).toBeNull();
  });
});

describe('the start request', () => {
  it('sends a rounded display-local rectangle and the settings in order', () => {
    const req = beginRequest(monitor, { x: 10.4, y: 20.6, width: 300.5, height: 200 }, 'region', null, settings, size);
    expect(Object.keys(req)).toEqual([
      'monitorId',
      'rect',
      'windowId',
      'fps',
      'quality',
      'format',
      'systemAudio',
      'microphone',
      'showCursor',
    ]);
    expect(req).toMatchObject({ monitorId: monitor.id, rect: { x: 10, y: 21, width: 301, height: 200 }, windowId: null });
  });

  it.each([
    ['within a point of the display', { x: 0.5, y: 0, width: 999, height: 799 }, 'region', null],
    ['a chosen window', { x: 10, y: 10, width: 100, height: 100 }, 'window', 42],
  ] as const)('rect is null for %s', (_, region, mode, chosen) => {
    const req = beginRequest(monitor, region, mode, chosen, settings, size);
    expect(req.rect).toBeNull();
    expect(req.windowId).toBe(chosen);
  });
});

describe('toolbar placement', () => {
  it.each([
    ['below the region', { x: 100, y: 100, width: 400, height: 200 }, { left: 20, top: 314 }],
    ['above when there is no room below', { x: 400, y: 500, width: 200, height: 260 }, { left: 220, top: 434 }],
    ['inside for a region covering the display', { x: 0, y: 0, width: 1000, height: 800 }, { left: 220, top: 678 }],
    ['inside when above does not fit either', { x: 300, y: 30, width: 200, height: 740 }, { left: 120, top: 648 }],
    ['kept 12 points from the right edge', { x: 900, y: 100, width: 100, height: 100 }, { left: 428, top: 214 }],
  ])('%s', (_, r, want) => {
    expect(toolbarPlace(r, size)).toEqual(want);
  });
});

describe('option cycles and labels', () => {
  it('cycle as the buttons do, any other value starting the cycle over', () => {
    expect([0, 3, 5, 7].map(nextCountdown)).toEqual([3, 5, 0, 0]);
    expect([60, 30, 24].map(nextFps)).toEqual([30, 60, 60]);
    expect(['standard', 'high', 'ultra', 'x'].map(nextQuality)).toEqual(['high', 'ultra', 'standard', 'standard']);
    expect(['mp4', 'gif', 'webm'].map(nextFormat)).toEqual(['gif', 'mp4', 'mp4']);
  });
  it('the size label counts pixels at the display scale', () => {
    expect(pixelSize({ x: 0, y: 0, width: 100.3, height: 50 }, 2, 1)).toBe('201 × 100');
    expect(pixelSize({ x: 0, y: 0, width: 100, height: 50 }, undefined, 1.5)).toBe('150 × 75');
  });
});
