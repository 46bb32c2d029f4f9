import { describe, expect, it, vi } from 'vitest';

import { archLabel, changeShortcut, filterRecordings, isConfiguredWebsite, isGif, platformLabel, totalSize } from './logic';
import type { RecordingItem } from './types';

const item = (name: string, size: number, output = `/v/${name}.mp4`) => ({ name, size, output }) as RecordingItem;

describe('library', () => {
  const items = [item('Meeting Notes', 100), item('演示录屏', 50), item('meeting 2', 25), item('Demo', 1)];
  it.each([
    ['', 4],
    ['   ', 4],
    ['  MEETING ', 2],
    ['录屏', 1],
    ['mp4', 0],
    ['zzz', 0],
  ])('search %j shows %s', (q, n) => {
    expect(filterRecordings(items, q)).toHaveLength(n);
  });
  it('totals the whole library', () => {
    expect(totalSize(items)).toBe(176);
  });
  it.each([
    ['/a/b.GIF', true],
    ['/a/b.gif', true],
    ['/a/gif.mp4', false],
    ['', false],
  ])('GIF tag for %j: %s', (output, gif) => {
    expect(isGif(output)).toBe(gif);
  });
});

describe('about', () => {
  it.each([
    ['http://ombrel.example.com', false],
    ['https://example.org/x', false],
    ['http://EXAMPLE.net', false],
    ['', false],
    ['not a url', false],
    ['https://ombrel.app', true],
    ['https://notexample.com', true],
  ])('website %j shown: %s', (url, shown) => {
    expect(isConfiguredWebsite(url)).toBe(shown);
  });
  it.each([
    ['linux', 'x86_64', 'Linux x86_64'],
    ['linux', 'aarch64', 'Linux aarch64'],
    ['macos', 'aarch64', 'macOS Apple 芯片'],
    ['windows', 'x86_64', 'Windows x86_64'],
  ])('%s %s reads %j', (p, a, text) => {
    expect(`${platformLabel(p)} ${archLabel(p, a)}`).toBe(text);
  });
});

describe('changing a shortcut on the shortcuts tab', () => {
  const settings = {
    hotkeys: { shot: 'Alt+A', record: 'Alt+Shift+R', openMain: '' },
    shotKeys: { copy: 'C', rect: 'R' },
  };
  const run = (scope: 'global' | 'shot', id: string, spec: string, failed: string[] = []) => {
    const update = vi.fn(async () => failed);
    return { update, answer: changeShortcut(settings, update, scope, id, spec, false) };
  };

  it.each([
    ['global', 'openMain', 'Alt+A', 'Alt+A 已经用于「截图」，先把那个换掉'],
    ['global', 'openMain', 'C', 'C 已经用于截图里的「复制到剪贴板」，先把那个换掉'],
    ['shot', 'copy', 'alt+a', 'Alt+A 已经用于全局快捷键「截图」，先把那个换掉'],
    ['global', 'openMain', 'Ctrl+V', 'Ctrl+V 是常用的编辑快捷键，设成全局会让其他软件里的这个功能失灵'],
  ] as const)('%s %s %j is refused without a command', async (scope, id, spec, error) => {
    const { update, answer } = run(scope, id, spec);
    expect(await answer).toEqual({ error });
    expect(update).not.toHaveBeenCalled();
  });

  it('a global accelerator the system refuses is rolled back and reported', async () => {
    const { update, answer } = run('global', 'openMain', 'Ctrl+Alt+K', ['Ctrl+Alt+K']);
    expect(await answer).toEqual({ error: 'Ctrl+Alt+K 已被系统或其他软件占用，换一个试试' });
    expect(update.mock.calls).toEqual([
      [{ hotkeys: { ...settings.hotkeys, openMain: 'Ctrl+Alt+K' } }],
      [{ hotkeys: settings.hotkeys }],
    ]);
  });

  it.each([
    ['a clear is stored without any check', 'global', 'shot', '', undefined],
    ['the desktop screenshot key warns after storing', 'global', 'openMain', 'Shift+Print', { warn: 'Shift+Print 是系统截图快捷键，可能会被系统先响应' }],
    ['a screenshot key is never checked against the system', 'shot', 'copy', 'Print', undefined],
    ['Ctrl+V is fine inside the screenshot window', 'shot', 'copy', 'Ctrl+V', undefined],
  ] as const)('%s', async (_, scope, id, spec, want) => {
    const { update, answer } = run(scope, id, spec);
    expect(await answer).toEqual(want);
    expect(update).toHaveBeenCalledTimes(1);
  });
});
