import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { jsonBody, mockFetch, type RecordedCall } from './test/fetch-mock';
import { Select, ShortcutBadge, ShortcutField, type FieldAnswer } from './ui';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let el: HTMLDivElement;
let calls: RecordedCall[];

beforeEach(() => {
  calls = mockFetch();
  el = document.createElement('div');
  document.body.appendChild(el);
  root = createRoot(el);
});
afterEach(() => {
  act(() => root.unmount());
  el.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const suspensions = () =>
  calls.filter((c) => c.url.endsWith('/suspend_shortcuts')).map((c) => (jsonBody(c) as { on: boolean }).on);

function press(type: 'keydown' | 'keyup', code: string, key: string, mods: Partial<KeyboardEventInit> = {}) {
  act(() => {
    window.dispatchEvent(new KeyboardEvent(type, { code, key, bubbles: true, cancelable: true, ...mods }));
  });
}

function field(props: { value?: string; defaultValue?: string; scope?: string; answer?: FieldAnswer }) {
  const onChange = vi.fn(async (): Promise<FieldAnswer> => props.answer);
  act(() =>
    root.render(
      <ShortcutField value={props.value ?? ''} defaultValue={props.defaultValue} scope={props.scope} onChange={onChange} />,
    ),
  );
  return onChange;
}
const main = () => el.querySelector('.sc-main') as HTMLButtonElement;
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe('ShortcutField', () => {
  it('waits through a modifier alone, showing it, and commits the combination', async () => {
    const onChange = field({ value: 'Alt+A' });
    act(() => main().click());
    expect(el.querySelector('.recording')).not.toBeNull();
    press('keydown', 'ShiftLeft', 'Shift', { shiftKey: true });
    expect(main().textContent).toBe('Shift…');
    press('keyup', 'ShiftLeft', 'Shift');
    expect(main().textContent).toBe('按下快捷键');
    press('keydown', 'KeyK', 'K', { ctrlKey: true, shiftKey: true });
    await flush();
    expect(onChange).toHaveBeenCalledWith('Ctrl+Shift+K');
    expect(el.querySelector('.recording')).toBeNull();
    expect(suspensions()).toEqual([true, false]);
  });

  it('the Super key alone, as WebKitGTK reports it, shows Super and keeps recording', () => {
    const onChange = field({});
    act(() => main().click());
    press('keydown', 'OSLeft', 'Super');
    expect(main().textContent).toBe('Super…');
    press('keydown', 'KeyK', 'k', { altKey: true });
    expect(onChange).toHaveBeenCalledWith('Alt+Super+K');
  });

  it.each([
    ['Shift+Escape in the screenshot scope is refused and recording goes on', 'shot', { shiftKey: true }, true],
    ['Escape alone ends recording with the old value', 'shot', {}, false],
  ])('%s', async (_, scope, mods, recording) => {
    const onChange = field({ value: 'R', scope });
    act(() => main().click());
    press('keydown', 'Escape', 'Escape', mods);
    await flush();
    expect(onChange).not.toHaveBeenCalled();
    expect(el.querySelector('.recording') !== null).toBe(recording);
    expect(el.querySelector('.sc-msg.error') !== null).toBe(recording);
  });

  it('Backspace alone clears even with a default, and the reset button appears', async () => {
    const onChange = field({ value: 'Alt+A', defaultValue: 'Alt+A' });
    expect(el.querySelector('.sc-mini')).toBeNull();
    act(() => main().click());
    press('keydown', 'Backspace', 'Backspace');
    await flush();
    expect(onChange).toHaveBeenCalledWith('');
    act(() => root.render(<ShortcutField value="" defaultValue="Alt+A" onChange={onChange} />));
    expect(el.querySelector('.sc-mini')?.getAttribute('data-tip')).toBe('恢复默认：Alt+A');
  });

  it.each([
    ['Shift+CmdOrCtrl+A', 'CmdOrCtrl+Shift+A', false],
    ['Ctrl+Shift+A', 'CmdOrCtrl+Shift+A', false],
    ['Alt+A', 'CmdOrCtrl+Shift+A', true],
    ['Alt+A', '', true],
  ])('value %j against default %j: reset button %s', (value, def, shown) => {
    field({ value, defaultValue: def });
    expect(el.querySelector('.sc-mini') !== null).toBe(shown);
  });

  it.each([
    ['the window losing focus', () => act(() => window.dispatchEvent(new Event('blur')))],
    ['the field going away', () => act(() => root.render(<div />))],
  ])('%s ends recording and the suspension', (_, end) => {
    field({ value: 'Alt+A' });
    act(() => main().click());
    end();
    expect(suspensions()).toEqual([true, false]);
    expect(el.querySelector('.recording')).toBeNull();
  });

  it('shows an answered error for 4.5 s and a warning for 9 s', async () => {
    vi.useFakeTimers();
    for (const [answer, kind, ms] of [
      [{ error: '占用了' }, 'error', 4500],
      [{ warn: '小心' }, 'warn', 9000],
    ] as const) {
      field({ value: 'Alt+A', answer });
      act(() => main().click());
      press('keydown', 'KeyB', 'b', { altKey: true });
      await act(async () => {
        await Promise.resolve();
      });
      expect(el.querySelector(`.sc-msg.${kind}`)?.textContent).toBe(Object.values(answer)[0]);
      act(() => vi.advanceTimersByTime(ms - 1));
      expect(el.querySelector('.sc-msg')).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(el.querySelector('.sc-msg')).toBeNull();
    }
  });
});

describe('small widgets', () => {
  it('Select hands back the option value itself (numbers stay numbers)', () => {
    const onChange = vi.fn();
    act(() =>
      root.render(
        <Select value={960} options={[480, 960, 1280].map((w) => ({ value: w, label: `${w} 像素` }))} onChange={onChange} />,
      ),
    );
    const select = el.querySelector('select')!;
    expect(select.value).toBe('960');
    act(() => {
      select.value = '1280';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(onChange).toHaveBeenCalledWith(1280);
  });

  it.each([
    ['Ctrl+Shift+Super+S', 'Super + Ctrl + Shift + S'],
    ['', '未设置'],
    ['Ctrl+', '未设置'],
  ])('ShortcutBadge of %j reads %j', (spec, text) => {
    act(() => root.render(<ShortcutBadge shortcut={spec} />));
    expect(el.textContent).toBe(text);
  });
});
