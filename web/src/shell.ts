// The script side of the desktop shell: commands, events, the current
// window, native dialogs and file URLs.
//
// Commands travel as POST requests to app://localhost/__ipc__/<command>
// (same origin as the page). A JSON call sends the argument object; a raw call
// sends its bytes as an ArrayBuffer (WebKitGTK's scheme handler cannot take a
// Blob or FormData body) with its x-* headers. The answer is JSON, or bytes
// (an ArrayBuffer) when the command answers bytes; a failed command rejects
// with its message.
//
// Events come from the shell through the bridge object it puts into every
// page (window.__qelvarShell).

const IPC_BASE = 'app://localhost/__ipc__/';
const ASSET_BASE = 'asset://localhost/';

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}
export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

/**
 * What a listener reads of an event's payload (an object): `fields` as they
 * are, `whole` numbers by their whole part. The shell then leaves out events
 * that differ from the last one in nothing read.
 */
export interface EventReads {
  fields: string[];
  whole?: string[];
}

interface Bridge {
  listen(event: string, handler: (event: ShellEvent<unknown>) => void, reads?: EventReads): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    __qelvarShell?: Bridge;
  }
}

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__qelvarShell;
}

/** True inside the application's windows (the shell's bridge is present). */
export function isInShell(): boolean {
  return bridge() !== undefined;
}

async function readAnswer<T>(response: Response): Promise<T> {
  const type = response.headers.get('Content-Type') ?? '';
  if (response.ok && type.startsWith('application/octet-stream')) {
    return (await response.arrayBuffer()) as T;
  }
  const text = await response.text();
  let value: unknown = null;
  if (text !== '') {
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
  }
  if (!response.ok) throw value;
  return value as T;
}

/** Calls a command with a JSON argument object. */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const response = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args ?? {}),
  });
  return readAnswer<T>(response);
}

/** The bytes of `data` as an ArrayBuffer of exactly that length. */
export function toArrayBuffer(data: ArrayBuffer | ArrayBufferView): ArrayBuffer {
  if (data instanceof ArrayBuffer) return data;
  const view = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return view.slice().buffer;
}

/** Calls a command with a raw byte body and request headers. */
export async function invokeRaw<T = unknown>(
  command: string,
  body: ArrayBuffer | ArrayBufferView,
  headers: Record<string, string> = {},
): Promise<T> {
  const response = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: 'POST',
    headers: { ...headers, 'Content-Type': 'application/octet-stream' },
    body: toArrayBuffer(body),
  });
  return readAnswer<T>(response);
}

/**
 * Listens to an event from the core. Resolves, once the listening is
 * registered, to the function that stops it. Fails outside the shell.
 */
export async function listen<T>(event: string, handler: EventCallback<T>, reads?: EventReads): Promise<UnlistenFn> {
  await Promise.resolve();
  const b = bridge();
  if (!b) throw new Error('not running inside the application');
  const id = b.listen(event, handler as (e: ShellEvent<unknown>) => void, reads);
  return () => b.unlisten(id);
}

/** Like listen, for one event only. */
export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let stop: UnlistenFn = () => {};
  stop = await listen<T>(event, (e) => {
    stop();
    handler(e);
  });
  return stop;
}

/** The asset:// URL under which the shell serves a local file. */
export function convertFileSrc(path: string): string {
  return ASSET_BASE + encodeURIComponent(path);
}

export interface Size {
  width: number;
  height: number;
}
export interface Position {
  x: number;
  y: number;
}

/** The window this page runs in. */
export const currentWindow = {
  close: () => invoke<null>('window.close'),
  destroy: () => invoke<null>('window.destroy'),
  hide: () => invoke<null>('window.hide'),
  show: () => invoke<null>('window.show'),
  minimize: () => invoke<null>('window.minimize'),
  setFocus: () => invoke<null>('window.set_focus'),
  toggleMaximize: () => invoke<null>('window.toggle_maximize'),
  startDragging: () => invoke<null>('window.start_dragging'),
  setIgnoreCursorEvents: (ignore: boolean) => invoke<null>('window.set_ignore_cursor_events', { ignore }),
  setPosition: (x: number, y: number) => invoke<null>('window.set_position', { x, y }),
  setSize: (width: number, height: number) => invoke<null>('window.set_size', { width, height }),
  setTitle: (title: string) => invoke<null>('window.set_title', { title }),
  /** A round dot the shell draws over the page (null takes it away). */
  setStatusDot: (dot: { x: number; y: number; size: number; color: string; pulse: boolean } | null) =>
    invoke<null>('window.set_status_dot', dot ?? {}),
  title: () => invoke<string>('window.title'),
  innerSize: () => invoke<Size>('window.inner_size'),
  outerSize: () => invoke<Size>('window.outer_size'),
  innerPosition: () => invoke<Position>('window.inner_position'),
  outerPosition: () => invoke<Position>('window.outer_position'),
  scaleFactor: () => invoke<number>('window.scale_factor'),
  isVisible: () => invoke<boolean>('window.is_visible'),
  isFocused: () => invoke<boolean>('window.is_focused'),
  isMaximized: () => invoke<boolean>('window.is_maximized'),
  isMinimized: () => invoke<boolean>('window.is_minimized'),
};

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

function messageArgs(message: string, options: string | MessageOptions | undefined, buttons: string) {
  const o: MessageOptions = typeof options === 'string' ? { title: options } : options ?? {};
  return { message, buttons, ...o };
}

/** Native dialogs. Texts are shown as plain text. */
export const dialog = {
  /** A message box with one button. */
  message: (message: string, options?: string | MessageOptions) =>
    invoke<boolean>('dialog.message', messageArgs(message, options, 'ok')).then(() => undefined),
  /** A yes/no question; true exactly when the first (OK) button was chosen. */
  ask: (message: string, options?: string | MessageOptions) =>
    invoke<boolean>('dialog.message', messageArgs(message, options, 'yesNo')),
  /** An OK/Cancel question. */
  confirm: (message: string, options?: string | MessageOptions) =>
    invoke<boolean>('dialog.message', messageArgs(message, options, 'okCancel')),
  /** The chosen path (a list with `multiple`), or null when cancelled. */
  open: (options: OpenDialogOptions = {}) =>
    invoke<string | string[] | null>('dialog.open', { ...options }),
  /** The chosen path, or null when cancelled. */
  save: (options: SaveDialogOptions = {}) => invoke<string | null>('dialog.save', { ...options }),
};
