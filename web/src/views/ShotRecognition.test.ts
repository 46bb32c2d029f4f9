// Recognition in the screenshot editor against a core that answers late and
// out of order: an answer counts only for the rectangle it was asked for, and
// the recognition mode asks once per settled rectangle.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { drag, flush, installCanvasStandIns, key, openShot, panel, pointer, rightClick, selection, type Reply, type ShotPage } from '../test/shot-page';

let page: ShotPage;

const ocr = (text: string): Reply => ({ json: { ok: true, text, codes: [], message: '' } });
const recognitions = () => page.commands().filter((c) => c === 'shot_ocr').length;
const copies = () => page.argsOf('copy_text').map((a) => a.text);

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await flush();
}

beforeEach(() => installCanvasStandIns());
afterEach(() => {
  page?.unmount();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('an answer for a rectangle that is no longer the selection', () => {
  // The first answer arrives after the selection moved by one point.
  it.each([
    ['a recognised text', ocr('OLD')],
    ['a failure', { reject: '识别失败：旧的' } as Reply],
  ])('is dropped when it is %s, and the current selection is recognised', async (_, stale) => {
    page = await openShot({ handlers: { shot_ocr: () => 'defer' } });
    drag(100, 100, 400, 300);
    key('e', { code: 'KeyE', ctrlKey: true });
    await flush();
    expect(panel()).toBe('loading');
    key('ArrowRight', { code: 'ArrowRight' });
    expect(selection()).toEqual([101, 100, 300, 200]);

    await page.pending('shot_ocr')[0].answer(stale);
    expect(panel()).toBe('loading');
    expect(recognitions()).toBe(2);

    await page.pending('shot_ocr')[0].answer(ocr('NEW'));
    expect(panel()).toBe('NEW');
    expect(recognitions()).toBe(2);
  });

  it('is dropped and never copied in the recognition mode, whatever order the answers come in', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    page = await openShot({ mode: 'ocr', handlers: { shot_ocr: () => 'defer' } });
    drag(100, 100, 400, 300);
    await advance(150);
    expect(recognitions()).toBe(1);
    key('ArrowDown', { code: 'ArrowDown' });
    await advance(150);
    expect(recognitions()).toBe(2);

    const [first, second] = page.pending('shot_ocr');
    await second.answer(ocr('NEW'));
    expect(panel()).toBe('NEW');
    await first.answer(ocr('OLD'));
    await advance(1000);
    expect(panel()).toBe('NEW');
    expect(copies()).toEqual(['NEW']);
    expect(recognitions()).toBe(2);
  });

  it('arriving inside the wait for the new rectangle starts one recognition for it, not two', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    page = await openShot({ mode: 'ocr', handlers: { shot_ocr: () => 'defer' } });
    drag(100, 100, 400, 300);
    await advance(150);
    key('ArrowLeft', { code: 'ArrowLeft', shiftKey: true });
    await advance(50);
    await page.pending('shot_ocr')[0].answer(ocr('OLD'));
    expect(panel()).toBe('loading');
    await advance(1000);
    expect(recognitions()).toBe(2);
    await page.pending('shot_ocr')[0].answer(ocr('NEW'));
    await advance(1000);
    expect(panel()).toBe('NEW');
    expect(copies()).toEqual(['NEW']);
    expect(recognitions()).toBe(2);
  });

  it('shows nothing and starts nothing when the selection was dropped meanwhile', async () => {
    page = await openShot({ handlers: { shot_ocr: () => 'defer' } });
    drag(100, 100, 400, 300);
    key('e', { code: 'KeyE', ctrlKey: true });
    await flush();
    rightClick(200, 200);
    expect(selection()).toBeNull();
    await page.pending('shot_ocr')[0].answer(ocr('OLD'));
    expect(panel()).toBeNull();
    expect(recognitions()).toBe(1);
    // A new selection starts with a closed panel, not with the old answer.
    drag(500, 500, 700, 700);
    expect(panel()).toBeNull();
  });
});

describe('the recognition mode', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  });

  it('recognises 150 ms after the selection settles and copies the text', async () => {
    page = await openShot({ mode: 'ocr', handlers: { shot_ocr: () => ocr('你好 world') } });
    expect(document.querySelector('.shot-hint')?.textContent).toContain('框选要识别的文字');
    drag(100, 100, 400, 300);
    await advance(149);
    expect(recognitions()).toBe(0);
    await advance(1);
    expect(recognitions()).toBe(1);
    expect(panel()).toBe('你好 world');
    expect(copies()).toEqual(['你好 world']);
    expect(document.querySelector('.shot-notice')?.textContent).toBe('文字已复制，可以直接粘贴');
  });

  it('copies the first code when there is no text', async () => {
    page = await openShot({
      mode: 'ocr',
      handlers: { shot_ocr: () => ({ json: { ok: true, text: '', codes: [{ type: 'QR', payload: 'https://a.example' }, { type: 'EAN13', payload: '1' }], message: '' } }) },
    });
    drag(100, 100, 400, 300);
    await advance(150);
    expect(copies()).toEqual(['https://a.example']);
    expect(document.querySelector('.shot-notice')?.textContent).toBe('二维码内容已复制');
  });

  it('waits while a drag is under way and restarts the wait on every change', async () => {
    page = await openShot({ mode: 'ocr', handlers: { shot_ocr: () => ocr('x') } });
    pointer('pointerdown', 100, 100);
    pointer('pointermove', 300, 300);
    await advance(500);
    expect(recognitions()).toBe(0);
    pointer('pointerup', 300, 300);
    await advance(100);
    key('ArrowRight', { code: 'ArrowRight' });
    await advance(100);
    key('ArrowRight', { code: 'ArrowRight' });
    await advance(100);
    expect(recognitions()).toBe(0);
    await advance(50);
    expect(recognitions()).toBe(1);
  });

  it('never recognises the same rectangle twice on its own', async () => {
    page = await openShot({ mode: 'ocr', handlers: { shot_ocr: () => ocr('x') } });
    drag(100, 100, 400, 300);
    await advance(1000);
    // A press and release inside without moving, pointer moves, a panel
    // closed and the rectangle moved away and back.
    pointer('pointerdown', 200, 200);
    pointer('pointerup', 200, 200);
    pointer('pointermove', 250, 220);
    await advance(1000);
    expect(recognitions()).toBe(1);
    key('Escape', { code: 'Escape' });
    expect(panel()).toBeNull();
    await advance(1000);
    expect(recognitions()).toBe(1);
    key('ArrowUp', { code: 'ArrowUp' });
    await advance(1000);
    expect(recognitions()).toBe(2);
    expect(page.commands()).not.toContain('shot_cancel');
  });
});
