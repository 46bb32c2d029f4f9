// Shared set-up of the recording pages' tests: a stand-in shell bridge whose
// events the test sends, and answers per command.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { ReactElement } from 'react';

import { jsonBody, mockFetch, type Answer, type RecordedCall } from './fetch-mock';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Listener = (e: { event: string; id: number; payload: unknown }) => void;

export interface Page {
  el: HTMLDivElement;
  calls: RecordedCall[];
  commands: () => string[];
  argsOf: (command: string) => unknown[];
  emit: (name: string, payload: unknown) => void;
  /** What the page's listeners of an event said they read (undefined: all). */
  reads: (name: string) => unknown[];
  unmount: () => void;
}

export async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

export async function openPage(
  url: string,
  view: ReactElement,
  answers: Record<string, Answer | ((call: RecordedCall) => Answer)>,
): Promise<Page> {
  const listeners = new Map<string, Listener[]>();
  const reads = new Map<string, unknown[]>();
  (window as { __qelvarShell?: unknown }).__qelvarShell = {
    listen: (name: string, l: Listener, r?: unknown) => {
      listeners.set(name, [...(listeners.get(name) ?? []), l]);
      reads.set(name, [...(reads.get(name) ?? []), r]);
      return 1;
    },
    unlisten: () => {},
  };
  window.history.replaceState(null, '', url);
  const calls = mockFetch((call) => {
    const command = decodeURIComponent(call.url.split('/').pop()!);
    const a = answers[command];
    if (typeof a === 'function') return a(call);
    return a ?? { body: 'null' };
  });
  const el = document.createElement('div');
  document.body.appendChild(el);
  const root: Root = createRoot(el);
  await act(async () => root.render(view));
  await flush();
  await flush();
  const name = (c: RecordedCall) => decodeURIComponent(c.url.split('/').pop()!);
  return {
    el,
    calls,
    commands: () => calls.map(name),
    argsOf: (command) => calls.filter((c) => name(c) === command).map(jsonBody),
    emit: (event, payload) =>
      act(() => {
        for (const l of listeners.get(event) ?? []) l({ event, id: 1, payload });
      }),
    reads: (event) => reads.get(event) ?? [],
    unmount: () => {
      act(() => root.unmount());
      el.remove();
      delete (window as { __qelvarShell?: unknown }).__qelvarShell;
    },
  };
}
