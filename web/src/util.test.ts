import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { jsonBody, mockFetch } from './test/fetch-mock';
import {
  canonicalShortcut,
  errorText,
  findShortcutConflict,
  formatDate,
  formatDuration,
  formatEta,
  formatShortcut,
  formatSize,
  heldModifierCaps,
  keyFromEvent,
  matchesShortcut,
  parseShortcut,
  reservedShortcutReason,
  shortcutActions,
  shortcutCaps,
  shortcutFromEvent,
  systemShortcutWarning,
  type KeyLike,
  withSuper,
  isSuperKey,
} from './util';

function key(code: string, mods: string = '', keyValue?: string): KeyLike {
  return {
    code,
    key: keyValue ?? (code.startsWith('Key') ? code.slice(3).toLowerCase() : code),
    ctrlKey: mods.includes('c'),
    altKey: mods.includes('a'),
    shiftKey: mods.includes('s'),
    metaKey: mods.includes('m'),
  };
}

describe('key names from physical codes', () => {
  it.each([
    ['KeyA', 'A'],
    ['Digit7', '7'],
    ['Numpad7', 'Numpad7'],
    ['F12', 'F12'],
    ['F5', 'F5'],
    ['NumpadEnter', 'Enter'],
    ['ArrowUp', 'Up'],
    ['Backslash', '\\'],
    ['Quote', "'"],
    ['Space', 'Space'],
    ['PrintScreen', 'Print'],
    ['NumpadAdd', null],
    ['NumpadDecimal', null],
    ['F123', null],
    ['IntlBackslash', null],
    ['', null],
  ])('%s → %s', (code, name) => {
    expect(keyFromEvent({ code })).toBe(name);
  });
});

describe('accelerator identities', () => {
  it.each([
    // spec, mac, comparison form
    [' shift + cmdorctrl + a ', true, 'shift+meta|A'],
    [' shift + cmdorctrl + a ', false, 'ctrl+shift|A'],
    ['Cmd+Shift+3', true, 'shift+meta|3'],
    ['Shift+Command+3', true, 'shift+meta|3'],
    ['Super+Space', false, 'meta|SPACE'],
    ['Win+Alt+Ctrl+Shift+x', false, 'ctrl+alt+shift+meta|X'],
    ['Option+F5', true, 'alt|F5'],
    ['F5', false, '|F5'],
    ['Ctrl+A+B', false, 'ctrl|B'],
    ['Ctrl++', false, ''],
    ['Ctrl+Alt', false, ''],
    ['', false, ''],
    ['   ', false, ''],
  ])('%j (mac %s) → %j', (spec, mac, form) => {
    expect(canonicalShortcut(spec, mac)).toBe(form);
    expect(parseShortcut(spec, mac) === null).toBe(form === '');
  });

  it('keeps multi-letter key names as written and upper-cases single letters', () => {
    expect(parseShortcut('alt+pageup', false)).toEqual({ mods: ['alt'], key: 'pageup' });
    expect(parseShortcut('alt+q', false)).toEqual({ mods: ['alt'], key: 'Q' });
  });
});

describe('key caps', () => {
  it.each([
    ['Alt+Numpad3', false, ['Alt', '小键盘 3'], 'Alt+小键盘 3'],
    ['Ctrl+Shift+Super+S', false, ['Super', 'Ctrl', 'Shift', 'S'], 'Super+Ctrl+Shift+S'],
    ['Ctrl+Space', false, ['Ctrl', '空格'], 'Ctrl+空格'],
    ['Alt+Enter', false, ['Alt', 'Enter'], 'Alt+Enter'],
    ['Alt+Left', false, ['Alt', '←'], 'Alt+←'],
    ['Cmd+Shift+3', true, ['⇧', '⌘', '3'], '⇧⌘3'],
    ['Ctrl+Alt+Shift+Cmd+Backspace', true, ['⌃', '⌥', '⇧', '⌘', '⌫'], '⌃⌥⇧⌘⌫'],
    ['Ctrl+Alt', false, [], ''],
    ['', true, [], ''],
  ])('%j (mac %s)', (spec, mac, caps, text) => {
    expect(shortcutCaps(spec, mac)).toEqual(caps);
    expect(formatShortcut(spec, mac)).toBe(text);
  });

  it('shows held modifiers in display order', () => {
    expect(heldModifierCaps(key('ShiftLeft', 'csm', 'Shift'), false)).toEqual(['Super', 'Ctrl', 'Shift']);
    expect(heldModifierCaps(key('ShiftLeft', 'csm', 'Shift'), true)).toEqual(['⌃', '⇧', '⌘']);
  });
});

describe('a key press as an accelerator', () => {
  const globalMods = '全局快捷键要带上 Ctrl、Alt 或 Super，否则会影响正常打字';
  const shotFixed = 'Esc、回车、方向键、Delete 在截图里有固定用途，换一个键';
  it.each([
    // event, scope, mac, result
    [key('ShiftLeft', 's', 'Shift'), 'global', false, null],
    [key('MetaLeft', 'm', 'Meta'), 'global', false, null],
    [key('OSLeft', '', 'Super'), 'global', false, null],
    [key('AltRight', 'a', 'AltGraph'), 'global', false, null],
    [key('CapsLock', '', 'CapsLock'), 'shot', false, null],
    [key('KeyA', 's'), 'global', false, { spec: 'Shift+A', error: globalMods }],
    [key('KeyA', 's'), 'global', true, { spec: 'Shift+A', error: '全局快捷键要带上 ⌘、⌥ 或 ⌃，否则会影响正常打字' }],
    [key('F5'), 'global', false, { spec: 'F5' }],
    [key('KeyK', 'cas'), 'global', false, { spec: 'Ctrl+Alt+Shift+K' }],
    [key('KeyK', 'm'), 'global', false, { spec: 'Super+K' }],
    [key('F5', 'am'), 'global', true, { spec: 'Alt+Cmd+F5' }],
    [key('Escape'), 'shot', false, { spec: 'Escape', error: shotFixed }],
    [key('Escape', 's'), 'shot', false, { spec: 'Shift+Escape', error: shotFixed }],
    [key('Escape', 'c'), 'shot', false, { spec: 'Ctrl+Escape' }],
    [key('KeyR'), 'shot', false, { spec: 'R' }],
    [key('NumpadEnter'), 'shot', false, { spec: 'Enter', error: shotFixed }],
    [key('PrintScreen', 'a', 'Print'), 'global', false, { spec: 'Alt+Print' }],
    [key('NumpadAdd', '', '+'), 'global', false, { spec: '', error: '这个键不能用作快捷键，换一个试试' }],
  ])('%j in %s (mac %s)', (event, scope, mac, result) => {
    expect(shortcutFromEvent(event, scope, mac)).toEqual(result);
  });

  it('takes the Super key held on WebKitGTK (metaKey left false) as the meta modifier', () => {
    // What WebKitGTK reports on X: the Super key itself, then K with metaKey false.
    const superDown = key('OSLeft', '', 'Super');
    expect(isSuperKey(superDown)).toBe(true);
    expect(isSuperKey(key('MetaRight', '', 'Meta'))).toBe(true);
    expect(isSuperKey(key('KeyS'))).toBe(false);
    expect(shortcutFromEvent(withSuper(superDown, true), 'global', false)).toBeNull();
    expect(heldModifierCaps(withSuper(superDown, true), false)).toEqual(['Super']);
    expect(shortcutFromEvent(withSuper(key('KeyK', 'a'), true), 'global', false)).toEqual({ spec: 'Alt+Super+K' });
    expect(shortcutFromEvent(withSuper(key('KeyK', 'a'), false), 'global', false)).toEqual({ spec: 'Alt+K' });
  });
});

describe('matching a key press', () => {
  it.each([
    [key('KeyS', 'c'), 'Ctrl+S', true],
    [key('KeyS', 'c'), 'CmdOrCtrl+s', true],
    [key('KeyS', 'cs'), 'Ctrl+S', false],
    [key('KeyS'), 'Ctrl+S', false],
    [key('KeyS', 'c'), 'Ctrl+A', false],
    [key('KeyR'), 'r', true],
    [key('KeyR', 'a'), 'r', false],
    [key('NumpadEnter'), 'Enter', true],
    [key('KeyS', 'c'), 'Ctrl+Alt', false],
    [key('KeyS', 'c'), '', false],
  ])('%j against %j → %s', (event, spec, result) => {
    expect(matchesShortcut(event, spec, false)).toBe(result);
  });
});

describe('the action tables', () => {
  it('offer window recording on this desktop', () => {
    expect(shortcutActions('global', false).map((r) => r.id)).toContain('recordWindow');
    expect(shortcutActions('shot', false)).toHaveLength(16);
    expect(shortcutActions('anything', false)[0].id).toBe('copy');
  });
});

describe('conflicts', () => {
  const settings = {
    hotkeys: { shot: 'Alt+A', record: 'Alt+Shift+R', recordWindow: 'Ctrl+Alt+W', openMain: '' },
    shotKeys: { copy: 'C', save: 'CmdOrCtrl+S', rect: 'R' },
  };
  it.each([
    ['global', 'record', 'alt + a', { scope: 'global', id: 'shot' }],
    ['global', 'shot', 'Alt+A', null],
    ['global', 'openMain', 'Ctrl+S', { scope: 'shot', id: 'save' }],
    ['shot', 'copy', 'Alt+Shift+R', { scope: 'global', id: 'record' }],
    ['shot', 'pin', 'r', { scope: 'shot', id: 'rect' }],
    ['shot', 'rect', 'R', null],
    ['global', 'pause', 'Ctrl+Alt+W', { scope: 'global', id: 'recordWindow' }],
    ['global', 'pause', '', null],
    ['global', 'pause', 'Ctrl+Alt', null],
  ])('%s %s with %j', (scope, id, spec, want) => {
    const found = findShortcutConflict(settings, scope, id, spec, false);
    expect(found && { scope: found.scope, id: found.action.id }).toEqual(want);
  });
});

describe('refusals and warnings', () => {
  it.each([
    ['Ctrl+Space', false, 'Ctrl+空格 是切换中英文的快捷键'],
    ['Ctrl+Space', true, '⌃空格 是切换输入法的快捷键'],
    ['Cmd+Space', true, '⌘空格 是聚焦搜索的快捷键'],
    ['Super+Space', false, 'Super+空格 是切换输入法的快捷键'],
    ['Alt+Tab', false, 'Alt+Tab 是切换窗口的快捷键'],
    ['Ctrl+Alt+Tab', false, 'Alt+Tab 是切换窗口的快捷键'],
    ['Alt+Tab', true, null],
    ['Ctrl+C', false, 'Ctrl+C 是常用的编辑快捷键，设成全局会让其他软件里的这个功能失灵'],
    ['Cmd+W', true, '⌘W 是常用的编辑快捷键，设成全局会让其他软件里的这个功能失灵'],
    ['Ctrl+W', true, null],
    ['Ctrl+Shift+C', false, null],
    ['Ctrl+K', false, null],
    ['', false, null],
  ])('reserved %j (mac %s)', (spec, mac, reason) => {
    expect(reservedShortcutReason(spec, mac)).toBe(reason);
  });

  it.each([
    ['Print', false, 'Print 是系统截图快捷键，可能会被系统先响应'],
    ['Shift+Print', false, 'Shift+Print 是系统截图快捷键，可能会被系统先响应'],
    ['Alt+Print', false, 'Alt+Print 是系统截图快捷键，可能会被系统先响应'],
    ['Ctrl+Print', false, null],
    ['Super+Shift+S', false, null],
    ['Cmd+Shift+3', true, '⇧⌘3 也是系统截屏（整个屏幕）的快捷键，需要先在系统设置里把它关掉，Ombrel才能接管'],
    ['Shift+Command+3', true, '⇧⌘3 也是系统截屏（整个屏幕）的快捷键，需要先在系统设置里把它关掉，Ombrel才能接管'],
    ['Ctrl+Shift+Cmd+4', true, '⌃⇧⌘4 也是系统截屏到剪贴板的快捷键，需要先在系统设置里把它关掉，Ombrel才能接管'],
    ['Cmd+Shift+6', true, null],
  ])('system warning %j (mac %s)', (spec, mac, text) => {
    expect(systemShortcutWarning(spec, mac)).toBe(text);
  });
});

describe('formatters', () => {
  it.each([
    [3725.5, false, '1:02:05'],
    [75, false, '01:15'],
    [75.4, true, '01:15.40'],
    [59.999, true, '00:59.99'],
    [-3, false, '00:00'],
    [NaN, true, '00:00.00'],
    [Infinity, false, '00:00'],
    [36000, false, '10:00:00'],
  ])('duration %s (hundredths %s) → %s', (s, h, text) => {
    expect(formatDuration(s, h)).toBe(text);
  });

  it.each([
    [0, '0 KB'],
    [-5, '0 KB'],
    [NaN, '0 KB'],
    [undefined, '0 KB'],
    [500, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5242880, '5.0 MB'],
    [10485759, '10.0 MB'],
    [10485760, '10 MB'],
    [1073741823, '1024 MB'],
    [1073741824, '1.00 GB'],
    [5 * 1073741824 + 1e8, '5.09 GB'],
  ])('size %s → %s', (bytes, text) => {
    expect(formatSize(bytes as number)).toBe(text);
  });

  it.each([
    [undefined, ''],
    [NaN, ''],
    [0.4, '即将完成'],
    [1, '约 1 秒'],
    [12.1, '约 13 秒'],
    [59.5, '约 60 秒'],
    [60, '约 1 分钟'],
    [61, '约 2 分钟'],
  ])('eta %s → %j', (s, text) => {
    expect(formatEta(s as number)).toBe(text);
  });

  it('dates by calendar day, not by 24 hours', () => {
    const now = new Date(2026, 2, 7, 0, 30).getTime();
    expect(formatDate(new Date(2026, 2, 7, 0, 5).getTime(), now)).toBe('今天 00:05');
    expect(formatDate(new Date(2026, 2, 6, 23, 59).getTime(), now)).toBe('昨天 23:59');
    expect(formatDate(new Date(2026, 2, 6, 0, 1).getTime(), now)).toBe('昨天 00:01');
    expect(formatDate(new Date(2026, 2, 5, 23, 59).getTime(), now)).toBe('3月5日 23:59');
    expect(formatDate(new Date(2026, 0, 1, 9, 5).getTime(), now)).toBe('1月1日 09:05');
    expect(formatDate(new Date(2023, 11, 1, 9, 5).getTime(), now)).toBe('2023/12/1');
  });

  it.each([
    ['出错了', '出错了'],
    [new Error('boom'), 'boom'],
    [{ message: 42 }, '42'],
    [null, 'null'],
    [7, '7'],
  ])('error text of %j', (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
