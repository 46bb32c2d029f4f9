// A stand-in for fetch() that records every call and answers as told.
import { vi } from 'vitest';

export interface RecordedCall {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Answer = { status?: number; type?: string; body?: BodyInit | null } | Error;

export function mockFetch(answer: (call: RecordedCall) => Answer = () => ({ body: 'null' })) {
  const calls: RecordedCall[] = [];
  const fn = vi.fn(async (url: string, init: RequestInit = {}) => {
    const call: RecordedCall = {
      url,
      method: init.method ?? 'GET',
      headers: Object.fromEntries(new Headers(init.headers).entries()),
      body: init.body,
    };
    calls.push(call);
    const a = answer(call);
    if (a instanceof Error) throw a;
    return new Response(a.body ?? null, {
      status: a.status ?? 200,
      headers: { 'Content-Type': a.type ?? 'application/json' },
    });
  });
  vi.stubGlobal('fetch', fn);
  return calls;
}

export function jsonBody(call: RecordedCall): unknown {
  return JSON.parse(call.body as string);
}
