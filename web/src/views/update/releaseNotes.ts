// Release notes as the update window shows them (one block per line), and
// the window's buttons for each state.
import type { UpdateState } from '../main/types';

export type { UpdateState };

export type NoteBlock =
  | { kind: 'gap' }
  | { kind: 'heading'; text: string }
  | { kind: 'item'; text: string }
  | { kind: 'paragraph'; text: string };

export function noteBlocks(notes: string): NoteBlock[] {
  return notes.split('\n').map((raw): NoteBlock => {
    const line = raw.replace(/\r$/, '').trim();
    if (line === '') return { kind: 'gap' };
    if (line.startsWith('#')) return { kind: 'heading', text: line.replace(/^#+\s*/, '') };
    const item = /^[-*•]\s+(.*)$/.exec(line);
    if (item) return { kind: 'item', text: item[1] };
    return { kind: 'paragraph', text: line };
  });
}

export type Status = 'idle' | 'checking' | 'upToDate' | 'available' | 'downloading' | 'ready' | 'installing' | 'error';

export function statusOf(state: UpdateState | null): Status {
  return (state?.status as Status) ?? 'checking';
}

/** What the window's buttons are for the state. */
export interface Buttons {
  skip: boolean;
  recheck: boolean;
  ok: boolean;
  close: boolean;
  retry: boolean;
  later: boolean;
  primary: { label: string; disabled: boolean } | null;
}

export function buttonsFor(state: UpdateState | null, mac: boolean): Buttons {
  const status = statusOf(state);
  const offer = state?.info ?? null;
  const mandatory = offer?.mandatory === true;
  const b: Buttons = { skip: false, recheck: false, ok: false, close: false, retry: false, later: false, primary: null };
  if (status === 'upToDate' || status === 'checking') {
    b.recheck = true;
    b.ok = true;
    return b;
  }
  if (status === 'error') {
    b.close = true;
    b.retry = state?.configured !== false;
    return b;
  }
  b.skip = status === 'available' && !!offer && !mandatory;
  b.later = !mandatory;
  const label =
    status === 'ready' ? (mac ? '重启并更新' : '安装更新') : status === 'downloading' ? '下载中…' : '立即更新';
  b.primary = { label, disabled: status === 'downloading' || status === 'installing' };
  return b;
}
