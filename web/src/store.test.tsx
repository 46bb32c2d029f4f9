import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { jsonBody, mockFetch, type RecordedCall } from './test/fetch-mock';
import {
  cachedSettings,
  loadSettings,
  notify,
  resetStoreForTests,
  updateSettings,
  useNotices,
  useSettings,
  type Settings,
} from './util';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Listener = (e: { event: string; id: number; payload: unknown }) => void;
let listeners: Map<string, Listener[]>;

function emit(name: string, payload: unknown) {
  for (const l of listeners.get(name) ?? []) l({ event: name, id: 1, payload });
}

const base: Settings = { hotkeys: { shot: 'Alt+A' }, shotKeys: {}, theme: 'system', fps: 30, codec: 'h264' };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  resetStoreForTests();
  listeners = new Map();
  (window as { __qelvarShell?: unknown }).__qelvarShell = {
    listen: (name: string, l: Listener) => {
      listeners.set(name, [...(listeners.get(name) ?? []), l]);
      return 1;
    },
    unlisten: () => {},
  };
});
afterEach(() => {
  delete (window as { __qelvarShell?: unknown }).__qelvarShell;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe('the settings store', () => {
  it('sends get_settings once per page and follows settings://changed', async () => {
    const calls = mockFetch(() => ({ body: JSON.stringify(base) }));
    const [a, b] = await Promise.all([loadSettings(), loadSettings()]);
    expect(a).toEqual(base);
    expect(b).toBe(a);
    expect(calls.filter((c) => c.url.endsWith('/get_settings'))).toHaveLength(1);
    emit('settings://changed', { ...base, fps: 60 });
    expect(cachedSettings()?.fps).toBe(60);
  });

  it('merges a patch shallowly at once, then takes the stored answer', async () => {
    const calls = mockFetch((call: RecordedCall) => {
      if (call.url.endsWith('/get_settings')) return { body: JSON.stringify(base) };
      return { body: JSON.stringify({ settings: { ...base, hotkeys: { record: 'F9' }, codec: 'hevc' }, failedShortcuts: ['F9'] }) };
    });
    await loadSettings();
    const pending = updateSettings({ hotkeys: { record: 'F9' } });
    // The nested map is replaced whole, not merged.
    expect(cachedSettings()?.hotkeys).toEqual({ record: 'F9' });
    expect(await pending).toEqual(['F9']);
    expect(jsonBody(calls[1])).toEqual({ patch: { hotkeys: { record: 'F9' } } });
    expect(cachedSettings()?.codec).toBe('hevc');
  });

  it('an update during the first load applies nothing at once and keeps the newer answer', async () => {
    const first = deferred<Response>();
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string) =>
        url.endsWith('/get_settings')
          ? first.promise
          : Promise.resolve(new Response(JSON.stringify({ settings: { ...base, fps: 60 }, failedShortcuts: [] }))),
      ),
    );
    const loading = loadSettings();
    await updateSettings({ fps: 60 });
    expect(cachedSettings()?.fps).toBe(60);
    first.resolve(new Response(JSON.stringify(base)));
    expect((await loading).fps).toBe(60);
  });

  it.each([
    ['no event in between: the changed keys go back', false, { fps: 30, codec: 'hevc' }],
    ['a change event in between: it stays', true, { fps: 24, codec: 'hevc' }],
  ])('a failed update — %s', async (_, eventBetween, want) => {
    const answer = deferred<Response>();
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string) =>
        url.endsWith('/get_settings') ? Promise.resolve(new Response(JSON.stringify(base))) : answer.promise,
      ),
    );
    await loadSettings();
    // Another key changed in the same moment by an earlier, successful update.
    emit('settings://changed', { ...base, codec: 'hevc' });
    const pending = updateSettings({ fps: 60 });
    expect(cachedSettings()?.fps).toBe(60);
    if (eventBetween) emit('settings://changed', { ...base, codec: 'hevc', fps: 24 });
    answer.resolve(new Response(JSON.stringify('设置保存失败'), { status: 500 }));
    await expect(pending).rejects.toBe('设置保存失败');
    expect({ fps: cachedSettings()?.fps, codec: cachedSettings()?.codec }).toEqual(want);
  });

  it('a failed update shows its text in the notices and every view sees the rollback', async () => {
    const answer = deferred<Response>();
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string) =>
        url.endsWith('/get_settings') ? Promise.resolve(new Response(JSON.stringify(base))) : answer.promise,
      ),
    );
    const seen: (number | undefined)[] = [];
    let texts: string[] = [];
    function Probe() {
      const [s, update] = useSettings();
      const notices = useNotices();
      texts = notices.map((n) => `${n.kind}:${n.text}`);
      seen.push(s?.fps as number | undefined);
      return <button onClick={() => update({ fps: 60 }).catch(() => {})}>x</button>;
    }
    const el = document.createElement('div');
    let root: Root;
    await act(async () => {
      root = createRoot(el);
      root.render(<Probe />);
    });
    await flush();
    await act(async () => el.querySelector('button')!.click());
    expect(seen[seen.length - 1]).toBe(60);
    answer.resolve(new Response(JSON.stringify('磁盘已满'), { status: 500 }));
    await flush();
    expect(seen[seen.length - 1]).toBe(30);
    expect(texts).toEqual(['error:磁盘已满']);
    act(() => root.unmount());
  });
});

describe('notices', () => {
  it('an info notice lasts 2.6 s, an error 5 s, in order of creation', () => {
    vi.useFakeTimers();
    let list: string[] = [];
    function Probe() {
      list = useNotices().map((n) => n.text);
      return null;
    }
    const el = document.createElement('div');
    const root = createRoot(el);
    act(() => root.render(<Probe />));
    act(() => notify('坏了', 'error'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => notify('好了'));
    expect(list).toEqual(['坏了', '好了']);
    act(() => vi.advanceTimersByTime(2599));
    expect(list).toEqual(['坏了', '好了']);
    act(() => vi.advanceTimersByTime(1));
    expect(list).toEqual(['坏了']);
    act(() => vi.advanceTimersByTime(1399));
    expect(list).toEqual(['坏了']);
    act(() => vi.advanceTimersByTime(1));
    expect(list).toEqual([]);
    act(() => root.unmount());
  });
});
