import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flush, openPage, type Page } from '../test/recording-pages';
import { resetStoreForTests } from '../util';
import Overlay from './Overlay';

const monitor = { id: 'D0@0,0', index: 0, x: 0, y: 0, width: 1000, height: 800, scale: 1 };
const baseSettings = {
  hotkeys: {},
  shotKeys: {},
  fps: 30,
  quality: 'high',
  format: 'mp4',
  systemAudio: false,
  microphone: false,
  showCursor: true,
  countdown: 0,
  rememberRegion: false,
  lastRegion: null,
};

let page: Page;

function pointer(type: string, x: number, y: number, extra: Partial<MouseEventInit> = {}) {
  const target = document.querySelector('[data-testid="overlay"]')!;
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, ...extra }));
  });
}
function drag(x0: number, y0: number, x1: number, y1: number) {
  pointer('pointerdown', x0, y0);
  pointer('pointermove', x1, y1);
  pointer('pointerup', x1, y1);
}
function key(k: string, extra: KeyboardEventInit = {}) {
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, ...extra }));
  });
}
function selection() {
  const s = document.querySelector<HTMLElement>('[data-testid="selection"]');
  if (!s) return null;
  return [s.style.left, s.style.top, s.style.width, s.style.height].map((v) => parseFloat(v));
}

// `query` holds the selection's mode and preset as the core hands them over,
// and what else the window's URL carries.
async function open(query: string, settings: object = {}, answers = {}) {
  const q = new URLSearchParams(query);
  const request = { selection: 1, mode: q.get('mode') ?? 'region', preset: q.get('preset'), focus: true };
  q.delete('mode');
  q.delete('preset');
  const rest = q.toString();
  page = await openPage(`/index.html?view=overlay&monitor=D0%400%2C0${rest ? '&' + rest : ''}`, <Overlay />, {
    overlay_request: { body: JSON.stringify(request) },
    get_monitor: { body: JSON.stringify(monitor) },
    get_settings: { body: JSON.stringify({ ...baseSettings, ...settings }) },
    list_windows: { body: '[]' },
    ...answers,
  });
}

beforeEach(() => {
  resetStoreForTests();
  Object.defineProperty(window, 'innerWidth', { value: 1000, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true });
});
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('selecting', () => {
  it('a click, or a drag of 4 points or less, takes the whole display in full-screen mode', async () => {
    await open('');
    expect(document.querySelector('.ov-hint')?.textContent).toContain('拖动框选区域');
    drag(100, 100, 104, 96);
    expect(selection()).toEqual([0, 0, 1000, 800]);
    expect(document.querySelector('.ov-sel-fullscreen')).not.toBeNull();
    expect(document.querySelector('[data-testid="toolbar"]')).not.toBeNull();
  });

  it('a drag spans the region with its pixel size; one under 16 points leaves nothing', async () => {
    await open('');
    drag(300, 200, 100, 50);
    expect(selection()).toEqual([100, 50, 200, 150]);
    expect(document.querySelector('[data-testid="size-label"]')?.textContent).toBe('200 × 150');
    expect(page.argsOf('overlay_focus')[0]).toEqual({ monitorId: 'D0@0,0' });
    drag(500, 500, 600, 510);
    expect(selection()).toBeNull();
  });

  it('the remembered region comes back clamped and tagged; Escape removes it from the screen only', async () => {
    await open('', { rememberRegion: true, lastRegion: { monitor: 'D0@0,0', x: 900, y: 10, width: 300, height: 100 } });
    expect(selection()).toEqual([700, 10, 300, 100]);
    expect(document.querySelector('.ov-last')?.textContent).toBe('上次区域');
    key('Escape');
    expect(selection()).toBeNull();
    expect(page.commands()).not.toContain('update_settings');
  });

  it('a preset for another display leaves this overlay without a selection', async () => {
    await open(
      '&mode=region&preset=' + encodeURIComponent('D1@1000,0|10,10,100,100'),
      { rememberRegion: true, lastRegion: { monitor: 'D0@0,0', x: 0, y: 0, width: 300, height: 100 } },
    );
    expect(selection()).toBeNull();
  });

  it('pressing on another display makes this overlay inactive and drops its selection', async () => {
    await open('');
    drag(100, 100, 400, 300);
    page.emit('overlay://focus', 'D1@1000,0');
    expect(selection()).toBeNull();
    expect(document.querySelector('.ov-dim')).toBeNull();
    page.emit('overlay://focus', 'D0@0,0');
    expect(document.querySelector('.ov-dim')).not.toBeNull();
  });
});

describe('starting', () => {
  it('Enter with no selection starts the whole display with rect and window null', async () => {
    await open('');
    key('Enter');
    await flush();
    expect(page.argsOf('begin_recording')).toEqual([
      {
        req: {
          monitorId: 'D0@0,0',
          rect: null,
          windowId: null,
          fps: 30,
          quality: 'high',
          format: 'mp4',
          systemAudio: false,
          microphone: false,
          showCursor: true,
        },
      },
    ]);
  });

  it('counts down 3, 2, 1 and sends after three seconds; Escape ladder: countdown, region, cancel', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await open('', { countdown: 3 });
    drag(100, 100, 400, 300);
    key('Enter');
    const number = () => document.querySelector('[data-testid="countdown"] span')?.textContent;
    expect(number()).toBe('3');
    act(() => void vi.advanceTimersByTime(1000));
    expect(number()).toBe('2');
    key('Escape');
    expect(number()).toBeUndefined();
    expect(selection()).toEqual([100, 100, 300, 200]);
    key('Escape');
    expect(selection()).toBeNull();
    key('Escape');
    await flush();
    expect(page.commands()).toContain('cancel_selection');
    expect(page.commands()).not.toContain('begin_recording');

    key('Enter');
    act(() => void vi.advanceTimersByTime(2999));
    await flush();
    expect(page.commands()).not.toContain('begin_recording');
    act(() => void vi.advanceTimersByTime(1));
    await flush();
    expect(page.commands()).toContain('begin_recording');
  });

  it('a refused start goes back to selecting and shows the message', async () => {
    await open('', {}, { begin_recording: { status: 400, body: JSON.stringify('正在录制中') } });
    drag(100, 100, 400, 300);
    key('Enter');
    await flush();
    await flush();
    expect(document.querySelector('.ov-error')?.textContent).toBe('正在录制中');
    expect(document.querySelector('[data-testid="toolbar"]')).not.toBeNull();
  });

  it('in full-screen mode the second Escape already cancels', async () => {
    await open('&mode=fullscreen');
    expect(selection()).toEqual([0, 0, 1000, 800]);
    key('Escape');
    await flush();
    expect(page.commands()).toContain('cancel_selection');
  });
});

describe('window mode', () => {
  it('highlights the frontmost window under the pointer and a press chooses it', async () => {
    const list = [
      { id: 7, x: 50, y: 50, width: 200, height: 100, app: 'xterm', title: 'shell' },
      { id: 8, x: 0, y: 0, width: 600, height: 400, app: 'gedit', title: '' },
    ];
    await open('&mode=window', {}, { list_windows: { body: JSON.stringify(list) } });
    expect(document.querySelector<HTMLButtonElement>('.ov-start')!.disabled).toBe(true);
    pointer('pointermove', 60, 60);
    expect(document.querySelector('.ov-window-label')?.textContent).toBe('xterm — shell');
    pointer('pointermove', 500, 300);
    expect(document.querySelector('.ov-window-label')?.textContent).toBe('gedit');
    pointer('pointerdown', 60, 60);
    pointer('pointerup', 60, 60);
    expect(selection()).toEqual([50, 50, 200, 100]);
    key('Enter');
    await flush();
    expect(page.argsOf('begin_recording')[0]).toMatchObject({ req: { rect: null, windowId: 7 } });
  });
});

describe('without a compositor', () => {
  it('asks for the frozen image of its display and shows it beneath the dimming', async () => {
    const created: Blob[] = [];
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: (b: Blob) => (created.push(b), 'blob:frozen'), revokeObjectURL: () => {} }));
    await open('&compositor=0', {}, { overlay_backdrop: { type: 'application/octet-stream', body: 'BM....' } });
    expect(page.argsOf('overlay_backdrop')).toEqual([{ monitorId: 'D0@0,0' }]);
    expect(created[0]?.type).toBe('image/bmp');
    expect(document.querySelector<HTMLElement>('.ov')!.style.backgroundImage).toContain('blob:frozen');
    // The window comes on screen only with its image in place.
    const order = page.commands();
    expect(order.indexOf('overlay_backdrop')).toBeLessThan(order.indexOf('window.set_focus'));
  });
});

describe('one page for many selections', () => {
  const shows = () => page.commands().filter((c) => c === 'window.show' || c === 'window.set_focus');

  it.each([
    ['over a compositor, after one selection drawn unseen', '', true],
    ['without a compositor', 'compositor=0', false],
  ])('waits hidden, drawing nothing, while no selection is open: %s', async (_, query, rehearses) => {
    await open(query, {}, { overlay_request: { body: 'null' } });
    // Two frames drawn, then the page hides the window it was shown in unseen.
    for (let i = 0; i < 20 && rehearses && !page.commands().includes('window.hide'); i++)
      await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(page.commands().includes('window.hide')).toBe(rehearses);
    await flush();
    expect(document.querySelector('.ov-hint, .ov-dim, [data-testid="selection"]')).toBeNull();
    expect(shows()).toEqual([]);
  });

  it('shows itself once the selection is drawn, focused only when asked', async () => {
    await open('', {}, { overlay_request: { body: 'null' } });
    page.emit('overlay://open', { selection: 4, mode: 'fullscreen', preset: null, focus: false });
    await flush();
    expect(selection()).toEqual([0, 0, 1000, 800]);
    expect(shows()).toEqual(['window.show']);
  });

  it('a new selection starts afresh: nothing of the last one is left', async () => {
    await open('');
    drag(100, 100, 300, 250);
    expect(selection()).toEqual([100, 100, 200, 150]);
    expect(document.querySelector('[data-testid="toolbar"]')).not.toBeNull();
    page.emit('overlay://close', { selection: 1 });
    await flush();
    expect(selection()).toBeNull();
    expect(page.commands()).toContain('window.hide');
    page.emit('overlay://open', { selection: 2, mode: 'region', preset: null, focus: true });
    await flush();
    expect(selection()).toBeNull();
    expect(document.querySelector('.ov-hint')).not.toBeNull();
    expect(document.querySelector('[data-testid="toolbar"]')).toBeNull();
    expect(shows()).toEqual(['window.set_focus', 'window.set_focus']);
  });

  it('a late word of a selection that has ended does not open it again', async () => {
    await open('');
    page.emit('overlay://close', { selection: 1 });
    page.emit('overlay://open', { selection: 1, mode: 'region', preset: null, focus: true });
    await flush();
    expect(document.querySelector('.ov-hint')).toBeNull();
  });
});

describe('a selection opened again at once', () => {
  it('shows the window for the new one even when both words land in one render', async () => {
    await open('');
    act(() => {
      page.emit('overlay://close', { selection: 1 });
      page.emit('overlay://open', { selection: 2, mode: 'window', preset: null, focus: true });
    });
    await flush();
    expect(document.querySelector('.ov-hint')?.textContent).toContain('点击选择要录制的窗口');
    expect(page.commands().filter((c) => c === 'window.set_focus')).toHaveLength(2);
  });
});

describe('a window never on screen before', () => {
  it('takes its display for its size, so a first full-screen selection covers the display', async () => {
    Object.defineProperty(window, 'innerWidth', { value: 0, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 0, configurable: true });
    await open('&mode=fullscreen');
    expect(selection()).toEqual([0, 0, 1000, 800]);
    page.emit('overlay://open', { selection: 2, mode: 'region', preset: null, focus: true });
    await flush();
    drag(100, 100, 300, 250);
    expect(selection()).toEqual([100, 100, 200, 150]);
  });
});
