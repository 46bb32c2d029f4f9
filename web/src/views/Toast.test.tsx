import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flush, openPage, type Page } from '../test/recording-pages';
import { resetStoreForTests } from '../util';
import Toast, { fileName, isGif } from './Toast';

let page: Page;
const item = {
  id: 'r1',
  output: '/home/u/Movies/录屏.MP4',
  thumb: '/home/u/.thumbs/r1.jpg',
  duration: 65,
  width: 1280,
  height: 720,
  size: 5 * 1048576,
};

async function open(query: string, recording: object | null = item) {
  page = await openPage(`/index.html?view=toast${query}`, <Toast />, {
    get_recording: { body: JSON.stringify(recording) },
  });
}
const card = () => document.querySelector('[data-testid="card"]');
const hover = (on: boolean) =>
  act(() => {
    card()!.dispatchEvent(new MouseEvent(on ? 'mouseover' : 'mouseout', { bubbles: true, relatedTarget: document.body }));
  });
const advance = async (ms: number) => {
  act(() => void vi.advanceTimersByTime(ms));
  await flush();
};
const closes = () => page.commands().filter((c) => c === 'close_toast').length;

beforeEach(() => {
  resetStoreForTests();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the recording card', () => {
  it('shows the recording and its actions reach the core', async () => {
    await open('&id=r1');
    expect(card()!.textContent).toContain('已保存');
    expect(card()!.textContent).toContain('1280×720 · 5.0 MB');
    expect(document.querySelector('.tc-duration')?.textContent).toBe('01:05');
    act(() => document.querySelector<HTMLButtonElement>('.tc-actions .primary')!.click());
    await flush();
    expect(page.argsOf('open_editor')).toEqual([{ id: 'r1' }]);
    act(() => document.querySelectorAll<HTMLButtonElement>('.tc-actions button')[1].click());
    await flush();
    expect(page.argsOf('copy_file')).toEqual([{ path: item.output }]);
    expect(document.querySelectorAll('.tc-actions button')[1].textContent).toBe('已复制');
    await advance(1500);
    expect(document.querySelectorAll('.tc-actions button')[1].textContent).toBe('复制');
  });

  it('closes 8 s after loading, 220 ms after its slide-out starts', async () => {
    await open('&id=r1');
    await advance(8000);
    expect(document.querySelector('.tc.leaving')).not.toBeNull();
    expect(closes()).toBe(0);
    await advance(220);
    expect(closes()).toBe(1);
  });

  it('stays while hovered and closes 8 s after the pointer leaves', async () => {
    await open('&id=r1');
    hover(true);
    await advance(20000);
    expect(closes()).toBe(0);
    hover(false);
    await advance(7999);
    expect(document.querySelector('.tc.leaving')).toBeNull();
    await advance(1 + 220);
    expect(closes()).toBe(1);
  });

  it('an unknown recording shows nothing and the window still closes itself', async () => {
    await open('&id=gone', null);
    expect(card()).toBeNull();
    await advance(8220);
    expect(closes()).toBe(1);
  });
});

describe('the screenshot card', () => {
  it('checks every 6 s and closes at the first check with the pointer elsewhere', async () => {
    await open('&shot=' + encodeURIComponent('/home/u/Pictures/截图 1.png'));
    expect(card()!.textContent).toContain('截图已保存');
    expect(card()!.textContent).toContain('截图 1.png');
    hover(true);
    await advance(6000);
    hover(false);
    await advance(5999);
    expect(closes()).toBe(0);
    await advance(1 + 220);
    expect(closes()).toBe(1);
  });
});

describe('names', () => {
  it.each([
    ['C:\\Users\\u\\shot.png', 'shot.png'],
    ['/a/b/c.png', 'c.png'],
  ])('file name of %s', (p, want) => expect(fileName(p)).toBe(want));
  it('a GIF in capitals counts as a GIF', () => {
    expect(isGif('/x/A.GIF')).toBe(true);
    expect(isGif('/x/a.mp4')).toBe(false);
  });
});
