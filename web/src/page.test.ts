import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { installPageHandlers } from './page';
import { jsonBody, mockFetch, type RecordedCall } from './test/fetch-mock';

let calls: RecordedCall[];

// Installed once: the handlers live as long as the page.
beforeAll(() => installPageHandlers(window, 'editor'));
afterEach(() => vi.unstubAllGlobals());

function fire(target: EventTarget, type: string) {
  const e = new Event(type, { bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  return e.defaultPrevented;
}

describe('page-wide handlers', () => {
  it('keep the edit menu for text fields only', () => {
    document.body.innerHTML =
      '<div id="plain"><span id="inner">x</span></div><input id="field"><textarea id="area"></textarea>' +
      '<label><input id="nested"></label>';
    expect(fire(document.getElementById('plain')!, 'contextmenu')).toBe(true);
    expect(fire(document.getElementById('inner')!, 'contextmenu')).toBe(true);
    expect(fire(document.getElementById('field')!, 'contextmenu')).toBe(false);
    expect(fire(document.getElementById('area')!, 'contextmenu')).toBe(false);
    expect(fire(document.getElementById('nested')!, 'contextmenu')).toBe(false);
  });

  it('never let a dropped file navigate', () => {
    document.body.innerHTML = '<input id="field">';
    expect(fire(document.body, 'dragover')).toBe(true);
    expect(fire(document.body, 'drop')).toBe(true);
    expect(fire(document.getElementById('field')!, 'drop')).toBe(true);
  });

  it('log an uncaught error once, under the view name', async () => {
    calls = mockFetch();
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom' }));
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].url).toBe('app://localhost/__ipc__/log_message');
    expect(jsonBody(calls[0])).toEqual({ level: 'error', message: 'editor: boom' });
  });

  it('log an unhandled rejection as a warning', async () => {
    calls = mockFetch(() => ({ status: 400, body: '"no"' }));
    const e = new Event('unhandledrejection') as Event & { reason?: unknown };
    e.reason = new Error('lost');
    window.dispatchEvent(e);
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(jsonBody(calls[0])).toEqual({ level: 'warn', message: 'editor: Error: lost' });
  });
});
