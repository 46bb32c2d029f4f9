import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flush, openPage, type Page } from '../test/recording-pages';
import { resetStoreForTests } from '../util';
import Border from './Border';
import RecBar, { BAR_READS, barView, meterHeights, sameBarView, stopTip } from './RecBar';
import { isPaused, useRecView } from './RecBarState';
import type { RecState } from '../util';

let page: Page;

async function open(view = <RecBar />, url = '/index.html?view=recbar') {
  page = await openPage(url, view, {
    get_settings: { body: JSON.stringify({ hotkeys: { record: 'Alt+Shift+R' }, shotKeys: {} }) },
    recording_status: { status: 400, body: JSON.stringify('当前没有在录制') },
  });
}
const click = (label: string) =>
  act(() => document.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!.click());
const state = (s: object) =>
  page.emit('rec://state', {
    phase: 'recording',
    duration: 0,
    paused: false,
    micLevel: 0,
    systemLevel: 0,
    microphone: false,
    systemAudio: false,
    ...s,
  });

beforeEach(() => {
  resetStoreForTests();
});
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the recording bar', () => {
  it('shows 00:00, the red dot and no meter before the first state; then time, meter and paused look', async () => {
    await open();
    expect(document.querySelector('[data-testid="clock"]')?.textContent).toBe('00:00');
    expect(document.querySelector('[data-testid="meter"]')).toBeNull();
    state({ duration: 3725.4, microphone: true, micLevel: 0.2 });
    expect(document.querySelector('[data-testid="clock"]')?.textContent).toBe('1:02:05');
    expect(document.querySelectorAll('[data-testid="meter"] i')).toHaveLength(3);
    state({ phase: 'paused', microphone: false, micLevel: 0.9 });
    expect(document.querySelector('.rb.paused')).not.toBeNull();
    expect(document.querySelector('[data-testid="meter"]')).toBeNull();
    click('继续');
    await flush();
    expect(page.commands()).toContain('resume_recording');
  });

  it.each([
    ['draws', { body: 'null' }, true],
    ['cannot draw', { status: 400, body: JSON.stringify('refused') }, false],
  ] as const)('has the shell draw the dot once risen in, where the shell %s it', async (_, answer, drawn) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      left: 22, top: 27, width: 10, height: 10, right: 32, bottom: 37, x: 22, y: 27, toJSON: () => ({}),
    } as DOMRect);
    page = await openPage('/index.html?view=recbar', <RecBar />, { 'window.set_status_dot': answer });
    expect(page.argsOf('window.set_status_dot')).toEqual([]);
    act(() => void vi.advanceTimersByTime(350));
    await flush();
    expect(page.argsOf('window.set_status_dot')).toEqual([{ x: 22, y: 27, size: 10, color: '#ff3b30', pulse: true }]);
    // The page's own dot gives way only to a dot the shell draws.
    expect(!!document.querySelector('.rb.shell-dot')).toBe(drawn);
    state({ paused: true });
    await flush();
    expect(page.argsOf('window.set_status_dot').slice(-1)[0]).toEqual({ x: 22, y: 27, size: 10, color: '#ffcc00', pulse: false });
    vi.restoreAllMocks();
  });

  it('the time block and the bar move the window; the buttons do not', async () => {
    await open();
    expect(document.querySelector('[data-testid="time-block"]')!.closest('[data-drag-region]')).not.toBeNull();
    expect(document.querySelector('.rb-controls')!.hasAttribute('data-drag-region')).toBe(false);
  });

  it('sends one stop for repeated clicks until 800 ms after the answer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await open();
    click('结束并保存');
    click('结束并保存');
    await flush();
    const stops = () => page.commands().filter((c) => c === 'stop_recording').length;
    expect(stops()).toBe(1);
    act(() => void vi.advanceTimersByTime(799));
    click('结束并保存');
    await flush();
    expect(stops()).toBe(1);
    act(() => void vi.advanceTimersByTime(1));
    click('结束并保存');
    await flush();
    expect(stops()).toBe(2);
  });

  it('discard needs a second click within 3 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await open();
    click('放弃录制');
    expect(document.querySelector('.rb-btn.armed')?.getAttribute('title')).toBe('再点一次放弃本次录制');
    act(() => void vi.advanceTimersByTime(3000));
    expect(document.querySelector('.rb-btn.armed')).toBeNull();
    click('放弃录制');
    await flush();
    expect(page.commands()).not.toContain('cancel_recording');
    click('放弃录制');
    await flush();
    expect(page.commands()).toContain('cancel_recording');
  });

  it("the stop tooltip writes the record shortcut with the formatter's separators", async () => {
    await open();
    expect(document.querySelector('.rb-stop')?.getAttribute('title')).toBe('结束并保存 Alt+Shift+R');
    expect(stopTip('')).toBe('结束并保存');
  });

  it.each([
    [0, [0.15, 0.15, 0.15]],
    [0.3864, [0.7682, 1, 0.6523]],
    [0.5313, [1, 1, 0.8407]],
    [0.6539, [1, 1, 1]],
    [Number.NaN, [0.15, 0.15, 0.15]],
  ])('meter at level %s', (level, want) => {
    meterHeights(level).forEach((h, i) => expect(h).toBeCloseTo(want[i], 3));
  });
});

describe('what a tick changes', () => {
  // The page is drawn again only where its DOM changes.
  function mutations(run: () => void): number {
    const seen: MutationRecord[] = [];
    const watch = new MutationObserver((list) => seen.push(...list));
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    run();
    seen.push(...watch.takeRecords());
    watch.disconnect();
    return seen.length;
  }

  it('the bar changes nothing for ticks within one second, nor for a silent microphone', async () => {
    await open();
    state({ duration: 1.0 });
    expect(mutations(() => [1.25, 1.5, 1.75].forEach((d) => state({ duration: d, systemLevel: d / 2 })))).toBe(0);
    expect(mutations(() => state({ duration: 2.0 }))).toBeGreaterThan(0);
    expect(document.querySelector('[data-testid="clock"]')?.textContent).toBe('00:02');
    state({ duration: 2.0, microphone: true, micLevel: 0 });
    expect(mutations(() => [2.25, 2.5].forEach((d) => state({ duration: d, microphone: true, micLevel: 0 })))).toBe(0);
    expect(mutations(() => state({ duration: 2.5, microphone: true, micLevel: 0.2 }))).toBeGreaterThan(0);
    // A change of a level that moves no bar by half a pixel starts no easing.
    expect(mutations(() => state({ duration: 2.5, microphone: true, micLevel: 0.2005 }))).toBe(0);
  });

  it('a state that changes nothing shown renders nothing', async () => {
    let renders = 0;
    function Probe() {
      renders++;
      const view = useRecView(barView, sameBarView);
      return <span data-testid="probe">{view.clock}</span>;
    }
    await open(<Probe />);
    state({ duration: 1.0 });
    const before = renders;
    [1.25, 1.5, 1.75].forEach((d) => state({ duration: d, systemLevel: d / 2 }));
    await flush();
    expect(renders).toBe(before);
    state({ duration: 2.0 });
    expect(renders).toBe(before + 1);
    expect(document.querySelector('[data-testid="probe"]')?.textContent).toBe('00:02');
  });

  it('the frame changes only when the recording pauses or resumes', async () => {
    await open(<Border />, '/index.html?view=border');
    state({ duration: 1 });
    expect(mutations(() => [1.25, 1.5, 2, 3].forEach((d) => state({ duration: d })))).toBe(0);
    expect(mutations(() => state({ duration: 3, paused: true }))).toBeGreaterThan(0);
  });
});

// The shell leaves out states that differ from the last one sent in nothing
// a view says it reads: what it says must cover all that it shows.
describe('what the views read of a state', () => {
  const read = (s: Record<string, unknown>, r: { readonly fields: readonly string[]; readonly whole?: readonly string[] }) =>
    JSON.stringify([
      ...r.fields.map((f) => s[f] ?? null),
      ...(r.whole ?? []).map((f) => (typeof s[f] === 'number' ? Math.floor(s[f] as number) : (s[f] ?? null))),
    ]);
  // States that vary in every field, in the ways the core sends them.
  const states: Record<string, unknown>[] = [];
  for (const phase of ['starting', 'recording', 'paused'])
    for (const paused of [false, true])
      for (const microphone of [false, true])
        for (const duration of [0, 0.25, 0.75, 1, 59.5, 60, 3599.75, 3600])
          for (const micLevel of [0, 0.2, 0.21, 0.5, 1])
            states.push({ phase, paused, microphone, duration, micLevel, systemLevel: micLevel / 2, systemAudio: paused });

  it.each([
    ['the bar', BAR_READS, (s: RecState) => barView(s), sameBarView],
    ['the frame', { fields: ['phase', 'paused'] }, (s: RecState) => isPaused(s), (a: unknown, b: unknown) => a === b],
  ] as const)('%s shows the same for states that read the same', (_, reads, view, same) => {
    const byRead = new Map<string, unknown>();
    for (const s of states) {
      const key = read(s, reads);
      const v = view(s as unknown as RecState);
      if (byRead.has(key)) expect(same(byRead.get(key) as never, v as never), key).toBe(true);
      else byRead.set(key, v);
    }
    // And it does leave states out: several states read alike.
    expect(byRead.size).toBeLessThan(states.length);
  });

  it('is told to the shell by the bar and the frame', async () => {
    await open();
    expect(page.reads('rec://state')).toEqual([BAR_READS]);
    page.unmount();
    await open(<Border />, '/index.html?view=border');
    expect(page.reads('rec://state')).toEqual([{ fields: ['phase', 'paused'] }]);
  });
});

describe('the frame', () => {
  it('is solid while recording and dashed yellow while paused', async () => {
    await open(<Border />, '/index.html?view=border');
    expect(document.querySelector('[data-testid="frame"]')!.className).toBe('view view-border bd');
    state({ paused: true });
    expect(document.querySelector('[data-testid="frame"]')!.className).toBe('view view-border bd paused');
  });
});
