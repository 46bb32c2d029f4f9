import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { mockFetch, type Answer, type RecordedCall } from '../test/fetch-mock';
import { resetStoreForTests } from '../util';
import MainWindow from './MainWindow';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Listener = (e: { event: string; id: number; payload: unknown }) => void;
let listeners: Map<string, Listener[]>;
const emit = (name: string, payload: unknown) =>
  act(() => {
    for (const l of listeners.get(name) ?? []) l({ event: name, id: 1, payload });
  });
const settings = { hotkeys: { shot: 'Alt+A', record: 'Alt+Shift+R' }, shotKeys: {}, theme: 'dark', onboarded: false };

let root: Root;
let el: HTMLDivElement;

async function open(answers: Record<string, Answer>) {
  mockFetch((call: RecordedCall) => {
    const command = call.url.split('/').pop()!;
    if (command in answers) return answers[command];
    if (command === 'get_settings') return { body: JSON.stringify(settings) };
    if (command === 'list_recordings') return { body: '[]' };
    return { body: 'null' };
  });
  await act(async () => {
    root.render(<MainWindow />);
    await new Promise((r) => setTimeout(r, 0));
  });
  await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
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
  window.history.replaceState(null, '', '/index.html?view=main');
  el = document.createElement('div');
  document.body.appendChild(el);
  root = createRoot(el);
});
afterEach(() => {
  act(() => root.unmount());
  el.remove();
  delete (window as { __qelvarShell?: unknown }).__qelvarShell;
  vi.unstubAllGlobals();
});

describe('the main window frame', () => {
  it('the sidebar follows the download through update://progress', async () => {
    const downloading = { status: 'downloading', info: { version: '2.0.0' }, progress: 0 };
    await open({ update_state: { body: JSON.stringify(downloading) } });
    expect(el.querySelector('.update-card')?.textContent).toContain('2.0.0 · 0%');
    emit('update://progress', 0.426);
    expect(el.querySelector('.update-card')?.textContent).toContain('正在下载更新2.0.0 · 43%');
    expect(el.querySelector('[data-tab="about"] .tab-dot')).not.toBeNull();
  });

  it('an updater that is not built in is a quiet "not configured", never an error', async () => {
    await open({ update_state: { status: 400, body: '"功能尚未实现"' }, check_update: { status: 400, body: '"功能尚未实现"' } });
    expect(el.querySelector('.update-card')).toBeNull();
    act(() => (el.querySelector('[data-tab="about"]') as HTMLButtonElement).click());
    await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
    const about = el.querySelector('.page.about')!;
    expect(about.textContent).toContain('未配置更新服务');
    expect(about.querySelector('.pill.orange')).toBeNull();
    expect(el.querySelector('.notice')).toBeNull();
  });

  it('applies the theme, stays on home off the Mac on first run, and switches on nav', async () => {
    await open({});
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(el.querySelector('.scroller')?.getAttribute('data-page')).toBe('home');
    emit('nav', 'shortcuts');
    expect(el.querySelector('.scroller')?.getAttribute('data-page')).toBe('shortcuts');
    emit('nav', 'nowhere');
    expect(el.querySelector('.scroller')?.textContent).toBe('');
  });
});
