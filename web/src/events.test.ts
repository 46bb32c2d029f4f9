import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fileSrc, listenPayload } from './api';

type Handler = (e: { event: string; id: number; payload: unknown }) => void;

// The shell's page bridge as the page sees it.
function installBridge() {
  const listeners = new Map<number, { event: string; handler: Handler }>();
  let next = 1;
  const bridge = {
    listen: vi.fn((event: string, handler: Handler) => {
      const id = next++;
      listeners.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn((id: number) => void listeners.delete(id)),
    emit(event: string, payload: unknown) {
      for (const [id, l] of listeners) if (l.event === event) l.handler({ event, id, payload });
    },
    listeners,
  };
  window.__qelvarShell = bridge;
  return bridge;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  delete window.__qelvarShell;
});

describe('listenPayload', () => {
  it('does nothing outside the shell', () => {
    const handler = vi.fn();
    const stop = listenPayload('rec://state', handler);
    expect(typeof stop).toBe('function');
    stop();
    expect(handler).not.toHaveBeenCalled();
  });

  describe('inside the shell', () => {
    let bridge: ReturnType<typeof installBridge>;
    beforeEach(() => {
      bridge = installBridge();
    });

    it('hands over only the payload until unsubscribed', async () => {
      const handler = vi.fn();
      const stop = listenPayload<{ phase: string }>('rec://state', handler);
      await flush();
      bridge.emit('rec://state', { phase: 'recording' });
      bridge.emit('rec://error', { code: 'x' });
      expect(handler).toHaveBeenCalledTimes(1);
      expect(handler).toHaveBeenCalledWith({ phase: 'recording' });
      stop();
      expect(bridge.listeners.size).toBe(0);
      bridge.emit('rec://state', { phase: 'idle' });
      expect(handler).toHaveBeenCalledTimes(1);
    });

    it('unsubscribing before the registration completes means no call ever', async () => {
      const handler = vi.fn();
      const stop = listenPayload('nav', handler);
      stop();
      await flush();
      bridge.emit('nav', 'library');
      expect(handler).not.toHaveBeenCalled();
      // The late registration was undone as soon as it completed.
      expect(bridge.listen).toHaveBeenCalledTimes(1);
      expect(bridge.unlisten).toHaveBeenCalledTimes(1);
      expect(bridge.listeners.size).toBe(0);
    });
  });
});

describe('fileSrc', () => {
  it('is empty for no path', () => {
    installBridge();
    expect(fileSrc('')).toBe('');
    expect(fileSrc(undefined)).toBe('');
    expect(fileSrc(null)).toBe('');
  });

  it('encodes the whole path as one component in the shell', () => {
    installBridge();
    expect(fileSrc('/Users/a/My File.png')).toBe('asset://localhost/%2FUsers%2Fa%2FMy%20File.png');
    expect(fileSrc('/v/录屏 #1?.mp4')).toBe('asset://localhost/%2Fv%2F%E5%BD%95%E5%B1%8F%20%231%3F.mp4');
  });

  it('leaves the path as it is outside the shell', () => {
    expect(fileSrc('/Users/a/My File.png')).toBe('/Users/a/My File.png');
  });
});
