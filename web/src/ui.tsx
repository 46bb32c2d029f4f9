// The controls every view shares: switches, segmented controls, selects,
// setting rows, key caps, the notice stack, the shortcut editor, the film
// icon, and the shell's native dialogs for the views.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Check, ChevronDown, CircleAlert, CircleCheck, Film, RotateCcw, X, type LucideProps } from 'lucide-react';

import { api, isMac } from './api';
import { dialog as shellDialog } from './shell';
import {
  canonicalShortcut,
  formatShortcut,
  heldModifierCaps,
  isSuperKey,
  shortcutCaps,
  shortcutFromEvent,
  useNotices,
  type KeyLike,
  type Scope,
  withSuper,
} from './util';

export function Switch({ on, onChange, disabled }: { on: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      className={`switch${on ? ' on' : ''}`}
      disabled={disabled}
      onClick={() => onChange(!on)}
    >
      <i />
    </button>
  );
}

export interface Option<T> {
  value: T;
  label: ReactNode;
  tip?: string;
}

export function Segmented<T>({ value, options, onChange }: { value: T; options: Option<T>[]; onChange: (v: T) => void }) {
  return (
    <div className="segmented" role="radiogroup">
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          className={o.value === value ? 'active' : undefined}
          data-tip={o.tip}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

/** A native drop-down; `onChange` gets the option's own value (numbers stay numbers). */
export function Select<T extends string | number>({
  value,
  options,
  onChange,
  width,
}: {
  value: T;
  options: Option<T>[];
  onChange: (v: T) => void;
  width?: number;
}) {
  return (
    <span className="select">
      <select
        value={String(value)}
        style={width ? { width } : undefined}
        onChange={(e) => {
          const chosen = options.find((o) => String(o.value) === e.target.value);
          if (chosen) onChange(chosen.value);
        }}
      >
        {options.map((o) => (
          <option key={String(o.value)} value={String(o.value)}>
            {typeof o.label === 'string' ? o.label : String(o.value)}
          </option>
        ))}
      </select>
      <ChevronDown size={13} strokeWidth={2.2} aria-hidden />
    </span>
  );
}

export function SettingRow({ title, desc, children }: { title: ReactNode; desc?: ReactNode; children?: ReactNode }) {
  return (
    <div className="row">
      <div className="label">
        <div className="title">{title}</div>
        {desc !== undefined && desc !== null && desc !== '' && <div className="desc">{desc}</div>}
      </div>
      {children !== undefined && <div className="ctrl">{children}</div>}
    </div>
  );
}

export function KeyCaps({ shortcut, caps }: { shortcut?: string; caps?: string[] }) {
  const list = caps ?? shortcutCaps(shortcut);
  return (
    <span className="keycaps">
      {list.map((c, i) => (
        <span className="kbd" key={i}>
          {c}
        </span>
      ))}
    </span>
  );
}

/** The text of a shortcut badge: the caps joined, or "未设置". */
export function badgeText(shortcut: string | null | undefined, mac: boolean = isMac): string {
  const caps = shortcutCaps(shortcut, mac);
  return caps.length ? caps.join(mac ? '' : ' + ') : '未设置';
}

export function ShortcutBadge({ shortcut }: { shortcut: string | null | undefined }) {
  return <span className="kbd">{badgeText(shortcut)}</span>;
}

export function NoticeStack() {
  const list = useNotices();
  return (
    <div className="notice-stack" aria-live="polite">
      {list.map((n) => (
        <div key={n.id} className={`notice ${n.kind}`}>
          {n.kind === 'error' ? <CircleAlert size={15} /> : <CircleCheck size={15} />}
          <span>{n.text}</span>
        </div>
      ))}
    </div>
  );
}

export function FilmIcon(props: LucideProps) {
  return <Film {...props} />;
}

export { Check };

export type FieldAnswer = void | null | undefined | { error?: string; warn?: string };

interface Message {
  kind: 'error' | 'warn';
  text: string;
}

/**
 * The shortcut editor. While it records, the global shortcuts are suspended
 * so that a combination already bound reaches the page; the suspension ends
 * whenever recording ends (commit, Escape, the window losing focus, or the
 * field going away).
 */
export function ShortcutField({
  value,
  onChange,
  scope = 'global',
  defaultValue,
  compact,
}: {
  value: string;
  onChange: (spec: string) => Promise<FieldAnswer>;
  scope?: Scope;
  defaultValue?: string;
  compact?: boolean;
}) {
  const [recording, setRecording] = useState(false);
  const [held, setHeld] = useState<string[]>([]);
  const [message, setMessage] = useState<Message | null>(null);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  const commit = useCallback(async (spec: string) => {
    setRecording(false);
    const answer = await onChangeRef.current(spec);
    if (answer && answer.error) setMessage({ kind: 'error', text: answer.error });
    else if (answer && answer.warn) setMessage({ kind: 'warn', text: answer.warn });
    else setMessage(null);
  }, []);

  useEffect(() => {
    if (!message) return;
    const t = setTimeout(() => setMessage(null), message.kind === 'error' ? 4500 : 9000);
    return () => clearTimeout(t);
  }, [message]);

  useEffect(() => {
    if (!recording) return;
    void api.suspendShortcuts(true);
    const noMods = (e: KeyLike) => !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
    let superHeld = false;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (isSuperKey(event)) superHeld = true;
      const e = withSuper(event, superHeld);
      if (noMods(e) && e.key === 'Escape') {
        setRecording(false);
        return;
      }
      if (noMods(e) && (e.key === 'Backspace' || e.key === 'Delete')) {
        void commit('');
        return;
      }
      const got = shortcutFromEvent(e, scope);
      if (!got) {
        setHeld(heldModifierCaps(e));
      } else if (got.error) {
        setHeld([]);
        setMessage({ kind: 'error', text: got.error });
      } else {
        void commit(got.spec);
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (isSuperKey(event)) superHeld = false;
      setHeld(heldModifierCaps(withSuper(event, superHeld)));
    };
    const onBlur = () => setRecording(false);
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
      window.removeEventListener('blur', onBlur);
      setHeld([]);
      void api.suspendShortcuts(false);
    };
  }, [recording, scope, commit]);

  const changed = defaultValue !== undefined && canonicalShortcut(value) !== canonicalShortcut(defaultValue);
  const hasValue = !!value;

  let main: ReactNode;
  if (recording && held.length) main = <KeyCaps caps={[...held, '…']} />;
  else if (recording) main = <span className="sc-hint">按下快捷键</span>;
  else if (hasValue) main = <KeyCaps shortcut={value} />;
  else main = <span className="sc-placeholder">{compact ? '—' : '点击设置'}</span>;

  return (
    <div className={`sc-field${compact ? ' compact' : ''}`}>
      {!recording && changed && (
        <button
          type="button"
          className="sc-mini"
          data-tip={defaultValue ? `恢复默认：${formatShortcut(defaultValue)}` : '恢复默认（不设置）'}
          aria-label="恢复默认"
          onClick={() => void commit(defaultValue ?? '')}
        >
          <RotateCcw size={12} />
        </button>
      )}
      <div className={`shortcut-input${recording ? ' recording' : ''}${!hasValue && !recording ? ' sc-empty' : ''}`}>
        <button
          type="button"
          className="sc-main"
          onClick={() => {
            setMessage(null);
            setRecording((r) => !r);
          }}
        >
          {main}
        </button>
        {!recording && hasValue && (
          <button type="button" className="sc-clear" data-tip="清除" aria-label="清除" onClick={() => void commit('')}>
            <X size={10} strokeWidth={3} />
          </button>
        )}
      </div>
      {message && (
        <div className={`sc-msg ${message.kind}`} role="alert">
          {message.text}
        </div>
      )}
    </div>
  );
}

// ---------------------------------------------------------------- native dialogs

export const openDialog = shellDialog.open;
export const saveDialog = shellDialog.save;

/** A yes/no question; true exactly when the OK button was chosen. */
export function ask(
  message: string,
  options?: string | { title?: string; kind?: 'info' | 'warning' | 'error'; okLabel?: string; cancelLabel?: string },
): Promise<boolean> {
  const o = typeof options === 'string' ? { title: options } : options ?? {};
  return shellDialog.ask(message, { okLabel: 'Yes', cancelLabel: 'No', ...o }).then((v) => v === true);
}
