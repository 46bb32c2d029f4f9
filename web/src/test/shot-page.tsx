// The screenshot editor rendered in jsdom against a stand-in core: every
// command is recorded and answered by the test, at once or whenever the test
// chooses (a deferred answer), so late and out-of-order answers can be played.
// jsdom draws nothing: the canvas and image decoding are stand-ins that only
// let the page's rendering code run.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { vi } from 'vitest';

import { resetStoreForTests } from '../util';
import Shot from '../views/Shot';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export const VIEW = { width: 1000, height: 800 };

export const shotKeys = {
  copy: 'CmdOrCtrl+C', save: 'CmdOrCtrl+S', pin: 'CmdOrCtrl+T', ocr: 'CmdOrCtrl+E', record: 'CmdOrCtrl+R',
  undo: 'CmdOrCtrl+Z', redo: 'CmdOrCtrl+Shift+Z', copyColor: 'C', rect: 'R', ellipse: 'E', arrow: 'A', pen: 'P',
  marker: 'M', mosaic: 'X', text: 'T', number: 'N',
};

export interface Call {
  command: string;
  headers: Record<string, string>;
  /** The JSON argument object; raw bodies are left undefined. */
  args: Record<string, unknown> | undefined;
}

export type Reply = { json: unknown } | { bytes: Uint8Array } | { reject: string };

export interface Deferred {
  call: Call;
  answer: (r: Reply) => Promise<void>;
}

type Handler = (call: Call) => Reply | 'defer';

export interface ShotPage {
  el: HTMLDivElement;
  calls: Call[];
  commands: () => string[];
  argsOf: (command: string) => Record<string, unknown>[];
  /** Deferred answers not yet given, oldest first. */
  pending: (command: string) => Deferred[];
  emit: (name: string, payload: unknown) => void;
  unmount: () => void;
}

export async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

function response(r: Reply): Response {
  if ('reject' in r) return new Response(JSON.stringify(r.reject), { status: 400, headers: { 'Content-Type': 'application/json' } });
  if ('bytes' in r) return new Response(r.bytes, { headers: { 'Content-Type': 'application/octet-stream' } });
  return new Response(JSON.stringify(r.json), { headers: { 'Content-Type': 'application/json' } });
}

/** A 2D context that accepts every drawing call and reads back black. */
function fakeContext(): CanvasRenderingContext2D {
  const store: Record<string | symbol, unknown> = {};
  return new Proxy(store, {
    get(target, prop) {
      if (prop in target) return target[prop];
      if (prop === 'getImageData') return () => ({ data: new Uint8ClampedArray([0, 0, 0, 255]) });
      if (prop === 'measureText') return () => ({ width: 10 });
      return () => {};
    },
    set(target, prop, value) {
      target[prop] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

export function installCanvasStandIns() {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    (() => fakeContext()) as unknown as HTMLCanvasElement['getContext'],
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(function (cb: BlobCallback) {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3, 4]);
    cb({ size: bytes.length, arrayBuffer: async () => bytes.buffer } as unknown as Blob);
  });
  vi.stubGlobal('createImageBitmap', async () => ({ width: VIEW.width * 2, height: VIEW.height * 2, close() {} }));
  Object.defineProperty(window, 'innerWidth', { value: VIEW.width, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: VIEW.height, configurable: true });
}

/**
 * Opens the view of display "D1" with a context of the given mode. `handlers`
 * answer single commands (returning 'defer' keeps the answer for the test);
 * everything else answers null.
 */
export async function openShot(
  opts: { mode?: string; settings?: object; windows?: object[]; handlers?: Record<string, Handler> } = {},
): Promise<ShotPage> {
  resetStoreForTests();
  const listeners = new Map<string, ((e: { event: string; id: number; payload: unknown }) => void)[]>();
  (window as { __qelvarShell?: unknown }).__qelvarShell = {
    listen: (name: string, l: (e: { event: string; id: number; payload: unknown }) => void) => {
      listeners.set(name, [...(listeners.get(name) ?? []), l]);
      return 1;
    },
    unlisten: () => {},
  };
  window.history.replaceState(null, '', '/index.html?view=shot&monitor=D1');
  const calls: Call[] = [];
  const deferred: Deferred[] = [];
  const defaults: Record<string, Handler> = {
    get_settings: () => ({ json: { shotKeys, shotWindowSnap: true, shotMagnifier: true, ...opts.settings } }),
    shot_context: () => ({ json: { monitor: 'D1', width: VIEW.width * 2, height: VIEW.height * 2, windows: opts.windows ?? [], mode: opts.mode ?? '' } }),
    shot_image: () => ({ bytes: new Uint8Array([66, 77, 0, 0]) }),
  };
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const command = decodeURIComponent(url.split('/').pop()!);
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    const args = typeof init.body === 'string' ? (JSON.parse(init.body) as Record<string, unknown>) : undefined;
    const call: Call = { command, headers, args };
    calls.push(call);
    const h = opts.handlers?.[command] ?? defaults[command];
    const r = h ? h(call) : { json: null };
    if (r !== 'defer') return response(r);
    return new Promise<Response>((resolve) => {
      const d: Deferred = {
        call,
        answer: async (reply) => {
          deferred.splice(deferred.indexOf(d), 1);
          resolve(response(reply));
          await flush();
          await flush();
        },
      };
      deferred.push(d);
    });
  });
  const el = document.createElement('div');
  document.body.appendChild(el);
  const root: Root = createRoot(el);
  await act(async () => root.render(<Shot />));
  await flush();
  await flush();
  return {
    el,
    calls,
    commands: () => calls.map((c) => c.command),
    argsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args ?? {}),
    pending: (command) => deferred.filter((d) => d.call.command === command),
    emit: (event, payload) =>
      act(() => {
        for (const l of listeners.get(event) ?? []) l({ event, id: 1, payload });
      }),
    unmount: () => {
      act(() => root.unmount());
      el.remove();
      delete (window as { __qelvarShell?: unknown }).__qelvarShell;
    },
  };
}

// ---------------------------------------------------------------- input

export function pointer(type: string, x: number, y: number, init: MouseEventInit = {}, target?: Element | null) {
  const t = target ?? document.querySelector('.shot')!;
  act(() => {
    t.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...init }));
  });
}

export function drag(x0: number, y0: number, x1: number, y1: number, target?: Element | null) {
  pointer('pointerdown', x0, y0, {}, target);
  pointer('pointermove', (x0 + x1) / 2, (y0 + y1) / 2);
  pointer('pointermove', x1, y1);
  pointer('pointerup', x1, y1);
}

/** A right click; answers whether the page suppressed the system menu. */
export function rightClick(x: number, y: number): boolean {
  const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 });
  act(() => {
    document.querySelector('.shot')!.dispatchEvent(e);
  });
  return e.defaultPrevented;
}

export function key(k: string, init: KeyboardEventInit = {}, target: EventTarget = window) {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

/** Types into a React-controlled text box. */
export function typeInto(el: HTMLTextAreaElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

// ---------------------------------------------------------------- reading the page

export function selection(): number[] | null {
  const s = document.querySelector<HTMLElement>('.shot-sel');
  if (!s) return null;
  return [s.style.left, s.style.top, s.style.width, s.style.height].map((v) => parseFloat(v));
}

export function stage(): string {
  return /stage-(\w+)/.exec(document.querySelector('.shot')!.className)?.[1] ?? '';
}

/** The recognition panel: null when closed, 'loading', or its text. */
export function panel(): string | null {
  const p = document.querySelector('.shot-ocr');
  if (!p) return null;
  if (p.querySelector('.shot-ocr-loading')) return 'loading';
  const t = p.querySelector<HTMLTextAreaElement>('.shot-ocr-text');
  return t ? t.value : p.querySelector('.shot-ocr-empty')?.textContent ?? '';
}
