import { describe, expect, it } from 'vitest';

import { buttonsFor, noteBlocks, type UpdateState } from './releaseNotes';

describe('release notes', () => {
  it('turns each line into its block', () => {
    expect(noteBlocks('# 新功能\r\n- 录制窗口\n*  更快的截图\n• 修复\n\n普通的一行\n  ## 两个井号 ')).toEqual([
      { kind: 'heading', text: '新功能' },
      { kind: 'item', text: '录制窗口' },
      { kind: 'item', text: '更快的截图' },
      { kind: 'item', text: '修复' },
      { kind: 'gap' },
      { kind: 'paragraph', text: '普通的一行' },
      { kind: 'heading', text: '两个井号' },
    ]);
    expect(noteBlocks('-没有空格')).toEqual([{ kind: 'paragraph', text: '-没有空格' }]);
  });
});

describe('update buttons', () => {
  const offer = { version: '0.2.0', currentVersion: '0.1.0', notes: '', date: null, mandatory: false };
  const cases: [string, UpdateState | null, Partial<ReturnType<typeof buttonsFor>>][] = [
    ['no state yet', null, { recheck: true, ok: true, primary: null }],
    ['up to date', { status: 'upToDate' }, { recheck: true, ok: true }],
    ['not configured', { status: 'error', configured: false }, { close: true, retry: false }],
    ['failed', { status: 'error', configured: true, info: offer }, { close: true, retry: true }],
    ['available', { status: 'available', info: offer }, { skip: true, later: true, primary: { label: '立即更新', disabled: false } }],
    ['mandatory', { status: 'available', info: { ...offer, mandatory: true } }, { skip: false, later: false, primary: { label: '立即更新', disabled: false } }],
    ['downloading', { status: 'downloading', info: offer }, { skip: false, later: true, primary: { label: '下载中…', disabled: true } }],
    ['ready', { status: 'ready', info: offer }, { later: true, primary: { label: '安装更新', disabled: false } }],
    ['installing', { status: 'installing', info: offer }, { primary: { label: '立即更新', disabled: true } }],
  ];
  it.each(cases)('%s', (_name, state, expected) => {
    expect(buttonsFor(state, false)).toMatchObject(expected);
  });
  it('says restart on the Mac', () => {
    expect(buttonsFor({ status: 'ready', info: offer }, true).primary?.label).toBe('重启并更新');
  });
});
