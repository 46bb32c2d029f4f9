// The screenshot editor's right click, keys and presses, rendered with real events:
// each case sets the page up, acts once and reads what the page shows and
// what it sent to the core.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  drag,
  flush,
  installCanvasStandIns,
  key,
  openShot,
  panel,
  pointer,
  rightClick,
  selection,
  stage,
  typeInto,
  type ShotPage,
} from '../test/shot-page';

let page: ShotPage;

const SEL = [100, 100, 300, 200];
const select = () => drag(100, 100, 400, 300);
const root = () => document.querySelector('.shot')!;
const tool = () => /tool-(\w+)/.exec(root().className)?.[1] ?? null;
const undoEnabled = () => !document.querySelector<HTMLButtonElement>('[data-action="undo"]')?.disabled;
const cancelled = () => page.commands().includes('shot_cancel');

function openText(value: string) {
  key('t', { code: 'KeyT' });
  pointer('pointerdown', 200, 200);
  pointer('pointerup', 200, 200);
  typeInto(document.querySelector<HTMLTextAreaElement>('.shot-text')!, value);
}
function drawRect() {
  key('r', { code: 'KeyR' });
  drag(150, 150, 250, 250);
  key('r', { code: 'KeyR' });
}
async function recognise() {
  key('e', { code: 'KeyE', ctrlKey: true });
  await flush();
}

beforeEach(() => installCanvasStandIns());
afterEach(() => {
  page?.unmount();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

interface After {
  cancel: boolean;
  selection: number[] | null;
  stage: string;
  tool?: string | null;
  panel?: string | null;
  annotated?: boolean;
  textBox?: boolean;
}

describe('right click', () => {
  const dropped: After = { cancel: false, selection: null, stage: 'select', tool: null, panel: null };
  it.each<[string, () => void | Promise<void>, After]>([
    ['while choosing ends the session', () => {}, { cancel: true, selection: null, stage: 'select' }],
    ['on a plain selection drops it', select, dropped],
    ['with a tool chosen drops the selection and the tool', () => { select(); key('r', { code: 'KeyR' }); }, dropped],
    ['with the recognition panel open drops the selection and closes the panel', async () => { select(); await recognise(); }, dropped],
    ['while typing a text only commits it', () => { select(); openText('Hi'); },
      { cancel: false, selection: SEL, stage: 'edit', tool: 'text', annotated: true, textBox: false }],
    ['while typing only spaces closes the box and keeps the selection', () => { select(); openText('  \n'); },
      { cancel: false, selection: SEL, stage: 'edit', tool: 'text', annotated: false, textBox: false }],
    ['on an annotated selection ends the session', () => { select(); drawRect(); },
      { cancel: true, selection: SEL, stage: 'edit', annotated: true }],
    ['on the committed text ends the session', () => { select(); openText('Hi'); rightClick(200, 200); },
      { cancel: true, selection: SEL, stage: 'edit', annotated: true }],
  ])('%s', async (_, setUp, want) => {
    page = await openShot({ handlers: { shot_ocr: () => ({ json: { ok: true, text: 'x', codes: [], message: '' } }) } });
    await setUp();
    page.calls.length = 0;
    expect(rightClick(600, 600)).toBe(true);
    await flush();
    expect(cancelled()).toBe(want.cancel);
    expect(selection()).toEqual(want.selection);
    expect(stage()).toBe(want.stage);
    if ('tool' in want) expect(tool()).toBe(want.tool);
    if ('panel' in want) expect(panel()).toBe(want.panel);
    if ('annotated' in want) expect(undoEnabled()).toBe(want.annotated);
    if ('textBox' in want) expect(!!document.querySelector('.shot-text')).toBe(want.textBox);
  });

  it('does nothing while a finish is under way', async () => {
    page = await openShot({ handlers: { shot_finish: () => 'defer' } });
    select();
    key('Enter', { code: 'Enter' });
    await flush();
    expect(page.pending('shot_finish')).toHaveLength(1);
    rightClick(600, 600);
    await flush();
    expect(cancelled()).toBe(false);
    expect(selection()).toEqual(SEL);
  });

  it.each<[string, () => void | Promise<void>]>([
    ['tool', () => { key('r', { code: 'KeyR' }); }],
    ['recognition panel', recognise],
  ])('a selection chosen after a drop starts without the old %s', async (_, setUp) => {
    page = await openShot({ handlers: { shot_ocr: () => ({ json: { ok: true, text: 'x', codes: [], message: '' } }) } });
    select();
    await setUp();
    rightClick(200, 200);
    drag(500, 500, 600, 650);
    expect(selection()).toEqual([500, 500, 100, 150]);
    expect(tool()).toBeNull();
    expect(panel()).toBeNull();
    expect(document.querySelectorAll('.shot-handle')).toHaveLength(8);
  });
});

describe('keys in the page', () => {
  it.each<[string, () => void | Promise<void>, () => void, { cancel: boolean; panel?: string | null; annotated?: boolean; finish?: number }]>([
    ['Escape with the panel open closes only the panel', async () => { select(); await recognise(); },
      () => key('Escape', { code: 'Escape' }), { cancel: false, panel: null }],
    ['Escape while typing keeps the text', () => { select(); openText('Hi'); },
      () => key('Escape', { code: 'Escape' }, document.querySelector('.shot-text')!), { cancel: false, annotated: true }],
    ['Backspace in the panel text edits it and undoes nothing', async () => { select(); drawRect(); await recognise(); },
      () => key('Backspace', { code: 'Backspace' }, document.querySelector('.shot-ocr-text')!), { cancel: false, annotated: true, panel: 'x' }],
    ['Backspace on the stage undoes the last mark', () => { select(); drawRect(); },
      () => key('Backspace', { code: 'Backspace' }), { cancel: false, annotated: false }],
    ['Enter before anything is chosen finishes nothing', () => {},
      () => key('Enter', { code: 'Enter' }), { cancel: false, finish: 0 }],
    ['Enter on an annotated selection copies', () => { select(); drawRect(); },
      () => key('Enter', { code: 'Enter' }), { cancel: false, finish: 1 }],
    ['Enter while typing is left to the text box', () => { select(); openText('Hi'); },
      () => key('Enter', { code: 'Enter' }, document.querySelector('.shot-text')!), { cancel: false, finish: 0 }],
  ])('%s', async (_, setUp, act, want) => {
    page = await openShot({
      handlers: {
        shot_ocr: () => ({ json: { ok: true, text: 'x', codes: [], message: '' } }),
        shot_finish: () => 'defer',
      },
    });
    await setUp();
    page.calls.length = 0;
    act();
    await flush();
    expect(cancelled()).toBe(want.cancel);
    if ('panel' in want) expect(panel()).toBe(want.panel);
    if ('annotated' in want) expect(undoEnabled()).toBe(want.annotated);
    if ('finish' in want) expect(page.pending('shot_finish')).toHaveLength(want.finish!);
  });

  it('a second Escape, with the panel closed, ends the session', async () => {
    page = await openShot({ handlers: { shot_ocr: () => ({ json: { ok: true, text: 'x', codes: [], message: '' } }) } });
    select();
    await recognise();
    key('Escape', { code: 'Escape' });
    expect(cancelled()).toBe(false);
    key('Escape', { code: 'Escape' });
    expect(cancelled()).toBe(true);
  });
});

describe('a second press inside the selection', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['performance'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const click = (x: number, y: number) => {
    pointer('pointerdown', x, y);
    pointer('pointerup', x, y);
  };

  it('copies when the two presses are a double click', async () => {
    page = await openShot({ handlers: { shot_finish: () => 'defer' } });
    select();
    vi.advanceTimersByTime(1000);
    click(200, 200);
    vi.advanceTimersByTime(150);
    click(201, 200);
    await flush();
    expect(page.pending('shot_finish').map((d) => d.call.headers['x-action'])).toEqual(['copy']);
  });

  it('starts a move, not a copy, when it follows the press that dragged the selection out', async () => {
    page = await openShot({ handlers: { shot_finish: () => 'defer' } });
    pointer('pointerdown', 100, 100);
    pointer('pointermove', 400, 300);
    pointer('pointerup', 400, 300);
    vi.advanceTimersByTime(200);
    pointer('pointerdown', 250, 200);
    pointer('pointermove', 270, 210);
    pointer('pointerup', 270, 210);
    await flush();
    expect(page.pending('shot_finish')).toHaveLength(0);
    expect(selection()).toEqual([120, 110, 300, 200]);
  });
});
