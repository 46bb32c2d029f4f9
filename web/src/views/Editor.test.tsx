import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetStoreForTests } from '../util';
import Editor from './Editor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Listener = (e: { event: string; id: number; payload: unknown }) => void;
let listeners: Map<string, Listener[]>;
const emit = (name: string, payload: unknown) =>
  act(() => {
    for (const l of listeners.get(name) ?? []) l({ event: name, id: 1, payload });
  });

interface Pending {
  command: string;
  args: Record<string, unknown>;
  answer: (value: unknown) => Promise<void>;
}
let pending: Pending[];
let calls: Pending[];
let root: Root;
let el: HTMLDivElement;

const item = (id: string) => ({ id, name: `录制 ${id}`, path: `/v/${id}.mp4`, output: `/v/${id}.mp4`, fps: 30 });
const media = { duration: 10, width: 1280, height: 720, fps: 30, videoCodec: 'h264', size: 1000000 };
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

/** The oldest pending call of `command` (for `id`, when given). */
function take(command: string, match?: (args: Record<string, unknown>) => boolean): Pending {
  const i = pending.findIndex((p) => p.command === command && (!match || match(p.args)));
  if (i < 0) throw new Error(`no pending ${command}`);
  return pending.splice(i, 1)[0];
}

beforeEach(async () => {
  resetStoreForTests();
  listeners = new Map();
  pending = [];
  calls = [];
  (window as { __qelvarShell?: unknown }).__qelvarShell = {
    listen: (name: string, l: Listener) => {
      listeners.set(name, [...(listeners.get(name) ?? []), l]);
      return 1;
    },
    unlisten: () => {},
  };
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal(
    'fetch',
    vi.fn(
      (url: string, init: RequestInit = {}) =>
        new Promise<Response>((resolve) => {
          const command = decodeURIComponent(url.split('/').pop()!);
          const args = JSON.parse((init.body as string) || '{}');
          if (command === 'get_settings') {
            resolve(new Response(JSON.stringify({ hotkeys: {}, shotKeys: {} }), { status: 200 }));
            return;
          }
          const p: Pending = {
            command,
            args,
            answer: async (value) => {
              resolve(new Response(JSON.stringify(value), { status: 200, headers: { 'Content-Type': 'application/json' } }));
              await flush();
            },
          };
          pending.push(p);
          calls.push(p);
        }),
    ),
  );
  // jsdom plays no media.
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  window.history.replaceState(null, '', '/index.html?view=editor&id=A');
  el = document.createElement('div');
  document.body.appendChild(el);
  root = createRoot(el);
  await act(async () => root.render(<Editor />));
  await flush();
});
afterEach(() => {
  act(() => root.unmount());
  el.remove();
  delete (window as { __qelvarShell?: unknown }).__qelvarShell;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const title = () => el.querySelector('.ed-title')?.textContent;
const output = () => el.querySelector<HTMLButtonElement>('.ed-output')?.title;

async function load(id: string) {
  await take('get_recording', (a) => a.id === id).answer(item(id));
  await take('probe_media', (a) => a.path === `/v/${id}.mp4`).answer(media);
}

describe('an editor retargeted by editor:open', () => {
  it('drops the old recording’s late answers: get_recording, probe_media and suggest_export_path', async () => {
    // A's recording answers late, after the editor moved on to B.
    await emit('editor:open', 'B');
    await flush();
    await load('B');
    await take('get_recording', (a) => a.id === 'A').answer(item('A'));
    expect(title()).toBe('录制 B');
    expect(calls.filter((c) => c.command === 'probe_media').map((c) => c.args.path)).toEqual(['/v/B.mp4']);

    // A suggestion asked for A that arrives after B's is not the output.
    await emit('editor:open', 'A');
    await flush();
    await load('A');
    const forA = take('suggest_export_path', (a) => a.id === 'A');
    await emit('editor:open', 'B');
    await flush();
    await take('get_recording', (a) => a.id === 'B').answer(item('B'));
    await take('probe_media').answer(media);
    const forB = pending.filter((p) => p.command === 'suggest_export_path' && p.args.id === 'B').pop()!;
    pending = pending.filter((p) => p !== forB);
    await forB.answer('/out/B 导出.mp4');
    await forA.answer('/out/A 导出.mp4');
    expect(output()).toBe('/out/B 导出.mp4');
  });

  it('hides a running job and ignores its events and a late start_export answer', async () => {
    await load('A');
    for (const p of pending.filter((p) => p.command === 'suggest_export_path')) {
      pending = pending.filter((q) => q !== p);
      await p.answer('/out/A 导出.mp4');
    }
    const button = () => el.querySelector<HTMLButtonElement>('.ed-export')!;
    await act(async () => button().click());
    expect(take('start_export').args).toMatchObject({ recordingId: 'A', req: { source: '/v/A.mp4', width: null, fps: null } });
    // (answered below, once the editor shows B)
    const started = calls.filter((c) => c.command === 'start_export').pop()!;

    await emit('editor:open', 'B');
    await flush();
    await started.answer('job-A');
    await load('B');
    expect(el.querySelector('.ed-job')).toBeNull();

    await emit('export://progress', { jobId: 'job-A', progress: 0.5, eta: 3, stage: '正在导出' });
    await emit('export://done', { jobId: 'job-A', path: '/out/A 导出.mp4', size: 10, elapsed: 2 });
    expect(el.querySelector('.ed-job')).toBeNull();
    expect(el.querySelector('.ed-done')).toBeNull();
  });

  it('follows its own job by jobId, and a cancellation closes it without a notice', async () => {
    await load('A');
    for (const p of pending.filter((p) => p.command === 'suggest_export_path')) {
      pending = pending.filter((q) => q !== p);
      await p.answer('/out/A.mp4');
    }
    await act(async () => el.querySelector<HTMLButtonElement>('.ed-export')!.click());
    await take('start_export').answer('job-1');
    expect(el.querySelector('.ed-job')?.textContent).toContain('正在导出');
    await emit('export://progress', { jobId: 'other', progress: 0.9, eta: 1, stage: '正在导出' });
    expect(el.querySelector('.ed-job-pct')?.textContent).toContain('0%');
    await emit('export://progress', { jobId: 'job-1', progress: 0.42, eta: 5, stage: '正在导出' });
    expect(el.querySelector('.ed-job-pct')?.textContent).toContain('42%');
    await emit('export://error', { jobId: 'job-1', message: '导出已取消' });
    expect(el.querySelector('.ed-job')).toBeNull();
    expect(el.querySelector('.notice.error')).toBeNull();
  });
});
