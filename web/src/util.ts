// What more than one view needs apart from widgets and the command wrapper:
// the shortcut tables and the keyboard model, the display formatters, the
// page-wide settings store and its hooks, and the in-window notices.
import { useEffect, useRef, useState } from 'react';

import { api, isMac, listenPayload } from './api';

// ---------------------------------------------------------------- types

export type ShortcutMap = Record<string, string>;

/** The settings record as the core stores it. */
export interface Settings {
  hotkeys: ShortcutMap;
  shotKeys: ShortcutMap;
  theme?: string;
  onboarded?: boolean;
  [key: string]: unknown;
}

export interface UpdateResult {
  settings: Settings;
  failedShortcuts: string[];
}

export type RecState = Record<string, unknown> & { status?: string };

// ---------------------------------------------------------------- shortcut tables

export interface ActionRow {
  id: string;
  label: string;
  desc?: string;
  section: string;
  macOnly?: boolean;
}

export const hotkeyActions: ActionRow[] = [
  { id: 'shot', label: '截图', desc: '冻结画面后框选，可以标注、提取文字、钉在屏幕上', section: '截图' },
  { id: 'shotOcr', label: '提取文字', desc: '框选后直接识别文字和二维码，结果自动复制', section: '截图' },
  { id: 'shotPin', label: '截图并钉在屏幕上', desc: '框选后直接钉住，方便对照着做事', section: '截图' },
  { id: 'shotDelay', label: '3 秒后截图', desc: '留出时间展开菜单、悬停出提示', section: '截图' },
  { id: 'pinsToggle', label: '显示 / 隐藏全部钉图', section: '截图' },
  { id: 'record', label: '开始 / 结束录制', desc: '开始时框选区域；录制中按下即结束并保存', section: '录屏' },
  { id: 'recordFullscreen', label: '全屏录制', desc: '录制中按下也会结束录制', section: '录屏' },
  // Window recording works on this desktop too (the capture helper names a
  // window through XComposite), so the row is not limited to the Mac here.
  { id: 'recordWindow', label: '窗口录制', desc: '只录一个窗口，被遮挡也不影响', section: '录屏' },
  { id: 'pause', label: '暂停 / 继续录制', section: '录屏' },
  { id: 'openMain', label: '打开Ombrel', section: '其他' },
];

export const shotKeyActions: ActionRow[] = [
  { id: 'copy', label: '复制到剪贴板', desc: '也可以按回车，或双击选区', section: '完成' },
  { id: 'save', label: '保存为图片', section: '完成' },
  { id: 'pin', label: '钉在屏幕上', section: '完成' },
  { id: 'ocr', label: '提取文字', section: '完成' },
  { id: 'record', label: '录制这个区域', section: '完成' },
  { id: 'undo', label: '撤销', desc: '也可以按 Delete', section: '编辑' },
  { id: 'redo', label: '重做', section: '编辑' },
  { id: 'copyColor', label: '复制颜色值', desc: '框选之前，复制放大镜中心的颜色', section: '编辑' },
  { id: 'rect', label: '矩形', section: '标注工具' },
  { id: 'ellipse', label: '椭圆', section: '标注工具' },
  { id: 'arrow', label: '箭头', section: '标注工具' },
  { id: 'pen', label: '画笔', section: '标注工具' },
  { id: 'marker', label: '荧光笔', section: '标注工具' },
  { id: 'mosaic', label: '马赛克', section: '标注工具' },
  { id: 'text', label: '文字', section: '标注工具' },
  { id: 'number', label: '序号', section: '标注工具' },
];

export type Scope = 'global' | 'shot' | string;

/** The rows of a scope's table, without the Mac-only ones off the Mac. */
export function shortcutActions(scope: Scope, mac: boolean = isMac): ActionRow[] {
  const rows = scope === 'global' ? hotkeyActions : shotKeyActions;
  return rows.filter((r) => mac || !r.macOnly);
}

// ---------------------------------------------------------------- keyboard model

type Mod = 'ctrl' | 'alt' | 'shift' | 'meta';
const MOD_ORDER: Mod[] = ['ctrl', 'alt', 'shift', 'meta'];

export interface ParsedShortcut {
  mods: Mod[];
  key: string;
}

/** The parts of a keyboard event the model reads. */
export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const CODE_KEYS: Record<string, string> = {
  Space: 'Space',
  Enter: 'Enter',
  NumpadEnter: 'Enter',
  Tab: 'Tab',
  Escape: 'Escape',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  // The desktop's screenshot key (X names it Print), so it can be chosen and
  // warned about.
  PrintScreen: 'Print',
};

/** The key name of an event from its physical key (layout and Shift do not matter). */
export function keyFromEvent(e: Pick<KeyLike, 'code'>): string | null {
  const code = e.code ?? '';
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (/^Numpad[0-9]$/.test(code) || /^F[0-9]{1,2}$/.test(code)) return code;
  return Object.prototype.hasOwnProperty.call(CODE_KEYS, code) ? CODE_KEYS[code] : null;
}

function modifierOf(piece: string, mac: boolean): Mod | null {
  switch (piece.toLowerCase()) {
    case 'cmdorctrl':
    case 'commandorcontrol':
    case 'cmdorcontrol':
    case 'commandorctrl':
      return mac ? 'meta' : 'ctrl';
    case 'cmd':
    case 'command':
    case 'super':
    case 'meta':
    case 'win':
      return 'meta';
    case 'ctrl':
    case 'control':
      return 'ctrl';
    case 'alt':
    case 'option':
      return 'alt';
    case 'shift':
      return 'shift';
    default:
      return null;
  }
}

export function parseShortcut(spec: string | null | undefined, mac: boolean = isMac): ParsedShortcut | null {
  if (!spec || !spec.trim()) return null;
  const held = new Set<Mod>();
  let key: string | null = null;
  for (const raw of spec.split('+')) {
    const piece = raw.trim();
    if (!piece) continue;
    const mod = modifierOf(piece, mac);
    if (mod) held.add(mod);
    else key = piece.length === 1 ? piece.toUpperCase() : piece;
  }
  if (key === null) return null;
  return { mods: MOD_ORDER.filter((m) => held.has(m)), key };
}

/** The comparison form ("alt+shift|A"), "" when unparsable. */
export function canonicalShortcut(spec: string | null | undefined, mac: boolean = isMac): string {
  const p = parseShortcut(spec, mac);
  return p ? `${p.mods.join('+')}|${p.key.toUpperCase()}` : '';
}

const MAC_MOD_GLYPHS: Record<Mod, string> = { ctrl: '⌃', alt: '⌥', shift: '⇧', meta: '⌘' };
const MAC_KEY_GLYPHS: Record<string, string> = {
  Space: '空格',
  Enter: '↩',
  Escape: 'Esc',
  Backspace: '⌫',
  Delete: '⌦',
  Tab: '⇥',
  Up: '↑',
  Down: '↓',
  Left: '←',
  Right: '→',
  PageUp: '⇞',
  PageDown: '⇟',
  Home: '↖',
  End: '↘',
};
// Off the Mac the meta key is the Super key: that is what this desktop calls it.
const PC_MOD_ORDER: Mod[] = ['meta', 'ctrl', 'alt', 'shift'];
const PC_MOD_NAMES: Record<Mod, string> = { meta: 'Super', ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' };
const PC_KEY_NAMES: Record<string, string> = {
  Space: '空格',
  Escape: 'Esc',
  Up: '↑',
  Down: '↓',
  Left: '←',
  Right: '→',
};

function modCaps(mods: Mod[], mac: boolean): string[] {
  return mac
    ? MOD_ORDER.filter((m) => mods.includes(m)).map((m) => MAC_MOD_GLYPHS[m])
    : PC_MOD_ORDER.filter((m) => mods.includes(m)).map((m) => PC_MOD_NAMES[m]);
}

/** The key-cap texts of an accelerator, [] when unparsable. */
export function shortcutCaps(spec: string | null | undefined, mac: boolean = isMac): string[] {
  const p = parseShortcut(spec, mac);
  if (!p) return [];
  let key = p.key;
  const numpad = /^Numpad([0-9])$/.exec(key);
  if (numpad) key = `小键盘 ${numpad[1]}`;
  const table = mac ? MAC_KEY_GLYPHS : PC_KEY_NAMES;
  const keyCap = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : key;
  return [...modCaps(p.mods, mac), keyCap];
}

export function formatShortcut(spec: string | null | undefined, mac: boolean = isMac): string {
  return shortcutCaps(spec, mac).join(mac ? '' : '+');
}

function eventMods(e: KeyLike): Mod[] {
  const mods: Mod[] = [];
  if (e.ctrlKey) mods.push('ctrl');
  if (e.altKey) mods.push('alt');
  if (e.shiftKey) mods.push('shift');
  if (e.metaKey) mods.push('meta');
  return mods;
}

/** The caps of the modifiers held in an event, for the live display while recording. */
export function heldModifierCaps(e: KeyLike, mac: boolean = isMac): string[] {
  return modCaps(eventMods(e), mac);
}

// WebKitGTK reports the Super key as "Super" (code "OSLeft"), or as "Meta"
// or "OS" with other keymaps; "Hyper" is its rarer sibling. All of them are
// modifiers only.
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'Fn', 'AltGraph', 'OS', 'Super', 'Hyper']);
const SUPER_KEYS = new Set(['Meta', 'OS', 'Super', 'Hyper']);

/** True for a press or release of the Super (meta) key itself. */
export function isSuperKey(e: Pick<KeyLike, 'key' | 'code'>): boolean {
  return SUPER_KEYS.has(e.key) || /^(OS|Meta)(Left|Right)$/.test(e.code ?? '');
}

/**
 * WebKitGTK leaves metaKey false while Super is held (X puts Super on Mod4,
 * which it does not report as Meta). `superHeld`, tracked from the Super
 * key's own presses and releases, stands in for it.
 */
export function withSuper<T extends KeyLike>(e: T, superHeld: boolean): KeyLike {
  if (e.metaKey || !superHeld) return e;
  return { key: e.key, code: e.code, ctrlKey: e.ctrlKey, altKey: e.altKey, shiftKey: e.shiftKey, metaKey: true };
}

const SHOT_RESERVED_KEYS = new Set(['Escape', 'Enter', 'Up', 'Down', 'Left', 'Right', 'Backspace', 'Delete', 'Tab']);

export interface CapturedShortcut {
  spec: string;
  error?: string;
}

/** The accelerator a key press makes in a scope, or null for a modifier pressed alone. */
export function shortcutFromEvent(e: KeyLike, scope: Scope, mac: boolean = isMac): CapturedShortcut | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const key = keyFromEvent(e);
  if (!key) return { spec: '', error: '这个键不能用作快捷键，换一个试试' };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (e.metaKey) parts.push(mac ? 'Cmd' : 'Super');
  parts.push(key);
  const spec = parts.join('+');
  const strong = e.ctrlKey || e.altKey || e.metaKey;
  if (!strong) {
    if (scope === 'global' && !/^F[0-9]{1,2}$/.test(key)) {
      return {
        spec,
        error: mac
          ? '全局快捷键要带上 ⌘、⌥ 或 ⌃，否则会影响正常打字'
          : '全局快捷键要带上 Ctrl、Alt 或 Super，否则会影响正常打字',
      };
    }
    if (scope !== 'global' && SHOT_RESERVED_KEYS.has(key)) {
      return { spec, error: 'Esc、回车、方向键、Delete 在截图里有固定用途，换一个键' };
    }
  }
  return { spec };
}

/** True when the event is exactly the accelerator (extra modifiers prevent a match). */
export function matchesShortcut(e: KeyLike, spec: string | null | undefined, mac: boolean = isMac): boolean {
  const p = parseShortcut(spec, mac);
  if (!p) return false;
  const key = keyFromEvent(e);
  if (!key || key.toUpperCase() !== p.key.toUpperCase()) return false;
  const held = eventMods(e);
  return MOD_ORDER.every((m) => held.includes(m) === p.mods.includes(m));
}

export interface ShortcutConflict {
  scope: 'global' | 'shot';
  action: ActionRow;
}

export function findShortcutConflict(
  settings: Pick<Settings, 'hotkeys' | 'shotKeys'>,
  scope: Scope,
  actionId: string,
  spec: string,
  mac: boolean = isMac,
): ShortcutConflict | null {
  const wanted = canonicalShortcut(spec, mac);
  if (!wanted) return null;
  const ownScope = scope === 'global' ? 'global' : 'shot';
  for (const s of ['global', 'shot'] as const) {
    const map = (s === 'global' ? settings.hotkeys : settings.shotKeys) ?? {};
    for (const row of shortcutActions(s, mac)) {
      if (s === ownScope && row.id === actionId) continue;
      if (canonicalShortcut(map[row.id], mac) === wanted) return { scope: s, action: row };
    }
  }
  return null;
}

const EDIT_KEYS = new Set(['C', 'V', 'X', 'Z', 'A', 'S', 'Q', 'W', 'F', 'P', 'N', 'T', 'O', 'TAB', 'SPACE']);

/** Why an accelerator may not be a global shortcut, or null. */
export function reservedShortcutReason(spec: string, mac: boolean = isMac): string | null {
  const p = parseShortcut(spec, mac);
  if (!p) return null;
  const form = canonicalShortcut(spec, mac);
  if (mac && form === 'meta|SPACE') return '⌘空格 是聚焦搜索的快捷键';
  if (form === 'ctrl|SPACE') return mac ? '⌃空格 是切换输入法的快捷键' : 'Ctrl+空格 是切换中英文的快捷键';
  if (!mac && form === 'meta|SPACE') return 'Super+空格 是切换输入法的快捷键';
  if (!mac && p.mods.includes('alt') && p.key.toUpperCase() === 'TAB') return 'Alt+Tab 是切换窗口的快捷键';
  if (p.mods.length === 1 && p.mods[0] === (mac ? 'meta' : 'ctrl') && EDIT_KEYS.has(p.key.toUpperCase())) {
    return `${formatShortcut(spec, mac)} 是常用的编辑快捷键，设成全局会让其他软件里的这个功能失灵`;
  }
  return null;
}

const MAC_SYSTEM_SHOTS: Record<string, string> = {
  'shift+meta|3': '系统截屏（整个屏幕）',
  'shift+meta|4': '系统截屏（选中部分）',
  'shift+meta|5': '系统的截屏和录屏工具',
  'ctrl+shift+meta|3': '系统截屏到剪贴板',
  'ctrl+shift+meta|4': '系统截屏到剪贴板',
};

// The desktop's own screenshot keys on Linux: Print and its Shift and Alt forms.
const LINUX_SYSTEM_SHOTS: Record<string, string> = {
  '|PRINT': 'Print',
  'shift|PRINT': 'Shift+Print',
  'alt|PRINT': 'Alt+Print',
};

/** A warning when the system takes the same accelerator for its own screenshots. */
export function systemShortcutWarning(spec: string, mac: boolean = isMac): string | null {
  const form = canonicalShortcut(spec, mac);
  if (!form) return null;
  if (!mac) {
    const name = LINUX_SYSTEM_SHOTS[form];
    return name ? `${name} 是系统截图快捷键，可能会被系统先响应` : null;
  }
  const name = MAC_SYSTEM_SHOTS[form];
  return name ? `${formatShortcut(spec, mac)} 也是${name}的快捷键，需要先在系统设置里把它关掉，Ombrel才能接管` : null;
}

// ---------------------------------------------------------------- formatters

const pad2 = (n: number) => String(n).padStart(2, '0');

export function formatDuration(seconds: number, hundredths: boolean = false): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const whole = Math.floor(s % 60);
  let text = h > 0 ? `${h}:${pad2(m)}:${pad2(whole)}` : `${pad2(m)}:${pad2(whole)}`;
  if (hundredths) {
    // Round away float noise first (59.999 - 59 is 0.99899…, not 0.999).
    const frac = Math.round((s - Math.floor(s)) * 1e6) / 1e6;
    text += `.${pad2(Math.min(99, Math.floor(frac * 100)))}`;
  }
  return text;
}

export function formatSize(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !(bytes > 0)) return '0 KB';
  if (bytes < 1048576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  if (bytes < 1073741824) {
    const mb = bytes / 1024 / 1024;
    return `${bytes < 10485760 ? mb.toFixed(1) : mb.toFixed(0)} MB`;
  }
  return `${(bytes / 1024 / 1024 / 1024).toFixed(2)} GB`;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatDate(ms: number, now: number = Date.now()): string {
  const d = new Date(ms);
  const today = new Date(now);
  const hm = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  if (sameDay(d, today)) return `今天 ${hm}`;
  if (sameDay(d, new Date(now - 86400000))) return `昨天 ${hm}`;
  if (d.getFullYear() === today.getFullYear()) return `${d.getMonth() + 1}月${d.getDate()}日 ${hm}`;
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()}`;
}

export function formatEta(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return '';
  if (seconds < 1) return '即将完成';
  if (seconds < 60) return `约 ${Math.ceil(seconds)} 秒`;
  return `约 ${Math.ceil(seconds / 60)} 分钟`;
}

export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure === 'object' && 'message' in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}

// ---------------------------------------------------------------- notices

export interface Notice {
  id: number;
  text: string;
  kind: 'info' | 'error';
}

let notices: Notice[] = [];
let noticeCount = 0;
const noticeSubscribers = new Set<(list: Notice[]) => void>();

function publishNotices(list: Notice[]) {
  notices = list;
  for (const s of noticeSubscribers) s(list);
}

export function notify(text: string, kind: 'info' | 'error' = 'info'): void {
  const notice: Notice = { id: ++noticeCount, text, kind };
  publishNotices([...notices, notice]);
  setTimeout(() => publishNotices(notices.filter((n) => n !== notice)), kind === 'error' ? 5000 : 2600);
}

export function useNotices(): Notice[] {
  const [list, setList] = useState(notices);
  useEffect(() => {
    noticeSubscribers.add(setList);
    setList(notices);
    return () => {
      noticeSubscribers.delete(setList);
    };
  }, []);
  return list;
}

// ---------------------------------------------------------------- settings store

type Setter = (s: Settings) => void;

interface Store {
  cache: Settings | null;
  loading: Promise<Settings> | null;
  subscribers: Set<Setter>;
  /** Counts settings://changed events, so a failed update can tell whether one came since. */
  changes: number;
}

const store: Store = { cache: null, loading: null, subscribers: new Set(), changes: 0 };

function publish(s: Settings) {
  store.cache = s;
  for (const set of store.subscribers) set(s);
}

export function loadSettings(): Promise<Settings> {
  if (!store.loading) {
    listenPayload<Settings>('settings://changed', (s) => {
      store.changes += 1;
      publish(s);
    });
    // An update or change event that landed while the first answer was on
    // its way is newer than that answer: keep it.
    store.loading = (api.getSettings() as Promise<Settings>).then((s) => {
      if (!store.cache) store.cache = s;
      return store.cache;
    });
  }
  return store.loading;
}

/** The cached settings, for code outside a view. */
export function cachedSettings(): Settings | null {
  return store.cache;
}

/**
 * Sends a patch and applies it at once. On failure the keys this patch
 * changed are put back, unless a change event arrived in the meantime (that
 * event holds the stored truth, perhaps another window's change); the page
 * never shows a setting that was not saved.
 */
export async function updateSettings(patch: Partial<Settings>): Promise<string[]> {
  const before = store.cache;
  const changesBefore = store.changes;
  if (before) publish({ ...before, ...patch });
  let answer: UpdateResult;
  try {
    answer = (await api.updateSettings(patch)) as UpdateResult;
  } catch (failure) {
    if (before && store.cache && store.changes === changesBefore) {
      const restored: Settings = { ...store.cache };
      for (const key of Object.keys(patch)) restored[key] = before[key];
      publish(restored);
    }
    notify(errorText(failure), 'error');
    throw failure;
  }
  publish(answer.settings);
  return answer.failedShortcuts ?? [];
}

export function useSettings(): [Settings | null, (patch: Partial<Settings>) => Promise<string[]>] {
  const [settings, setSettings] = useState<Settings | null>(store.cache);
  useEffect(() => {
    let alive = true;
    store.subscribers.add(setSettings);
    loadSettings().then((s) => {
      if (alive) setSettings(store.cache ?? s);
    });
    return () => {
      alive = false;
      store.subscribers.delete(setSettings);
    };
  }, []);
  return [settings, updateSettings];
}

/** For tests: forget the page's settings and notices. */
export function resetStoreForTests(): void {
  store.cache = null;
  store.loading = null;
  store.subscribers.clear();
  store.changes = 0;
  notices = [];
  noticeSubscribers.clear();
}

// ---------------------------------------------------------------- hooks

export function useEvent<T>(name: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => listenPayload<T>(name, (p) => latest.current(p)), [name]);
}

export function useRecState(): RecState | null {
  const [state, setState] = useState<RecState | null>(null);
  useEffect(() => {
    let alive = true;
    api.recordingStatus().then(
      (s) => alive && setState(s as RecState),
      () => {},
    );
    const stop = listenPayload<RecState>('rec://state', (s) => setState(s));
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return state;
}

export function useTheme(theme: string | null | undefined): void {
  useEffect(() => {
    const root = document.documentElement;
    if (!theme || theme === 'system') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', theme);
  }, [theme]);
}
