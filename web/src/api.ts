// The pages' way to the core: one method per IPC command, the event
// subscription that hands over only the payload, file URLs and the platform
// flags. Every method passes its arguments through as given and returns the
// shell's promise unchanged (it resolves with the command's answer and rejects
// with its failure, as a rule a Chinese message text).
import { convertFileSrc, invoke, invokeRaw, isInShell, listen, type EventReads, type UnlistenFn } from './shell';

export { invoke, invokeRaw, listen } from './shell';

/** A display-local rectangle in logical points. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Any JSON record the core answers; the views give them their own types. */
export type Json = unknown;

const ignore = () => undefined;

function rectHeader(rect: Rect | null | undefined): string {
  if (!rect) return '';
  return [rect.x, rect.y, rect.width, rect.height].map((n) => n.toFixed(2)).join(',');
}

export const api = {
  appInfo: () => invoke<Json>('app_info'),
  getSettings: () => invoke<Json>('get_settings'),
  updateSettings: (patch: Json) => invoke<Json>('update_settings', { patch }),
  resetSettings: () => invoke<Json>('reset_settings'),
  getMonitors: () => invoke<Json[]>('get_monitors'),
  getMonitor: (id: string) => invoke<Json | null>('get_monitor', { id }),
  startSelection: (mode: string = 'region') => invoke<null>('start_selection', { mode }),
  cancelSelection: () => invoke<null>('cancel_selection'),
  overlayFocus: (monitorId: string) => invoke<null>('overlay_focus', { monitorId }),
  /** The display's frozen image (JPEG, else BMP bytes), for an overlay on a desktop without a compositor. */
  overlayBackdrop: (monitorId: string) => invoke<ArrayBuffer>('overlay_backdrop', { monitorId }),
  /** The open selection as this overlay is to show it, or null when none is open. */
  overlayRequest: () => invoke<Json>('overlay_request'),
  beginRecording: (req: Json) => invoke<null>('begin_recording', { req }),
  pauseRecording: () => invoke<null>('pause_recording'),
  resumeRecording: () => invoke<null>('resume_recording'),
  stopRecording: () => invoke<null>('stop_recording'),
  cancelRecording: () => invoke<null>('cancel_recording'),
  restartRecording: () => invoke<null>('restart_recording'),
  recordingStatus: () => invoke<Json>('recording_status'),
  listWindows: () => invoke<Json[]>('list_windows'),
  listMics: () => invoke<Json[]>('list_mics'),
  getPermissions: () => invoke<Json>('get_permissions'),
  requestPermission: (kind: string) => invoke<Json>('request_permission', { kind }),
  openPrivacySettings: (kind: string) => invoke<null>('open_privacy_settings', { kind }),
  listRecordings: () => invoke<Json[]>('list_recordings'),
  getRecording: (id: string) => invoke<Json | null>('get_recording', { id }),
  deleteRecording: (id: string, deleteFile: boolean) => invoke<null>('delete_recording', { id, deleteFile }),
  renameRecording: (id: string, name: string) => invoke<Json>('rename_recording', { id, name }),
  revealPath: (path: string) => invoke<null>('reveal_path', { path }),
  openPath: (path: string) => invoke<null>('open_path', { path }),
  openUrl: (url: string) => invoke<null>('open_url', { url }),
  copyFile: (path: string) => invoke<null>('copy_file', { path }),
  openEditor: (id: string) => invoke<null>('open_editor', { id }),
  showMain: (tab?: string) => invoke<null>('show_main', { tab }),
  closeToast: () => invoke<null>('close_toast'),
  windowHidden: () => invoke<null>('window_hidden'),
  probeMedia: (path: string) => invoke<Json>('probe_media', { path }),
  recoverRecordings: () => invoke<number>('recover_recordings'),
  pendingRecoveries: () => invoke<number>('pending_recoveries'),
  suggestExportPath: (id: string, format: string, suffix?: string) =>
    invoke<string>('suggest_export_path', { id, format, suffix }),
  startExport: (req: Json, recordingId?: string) => invoke<string>('start_export', { req, recordingId }),
  cancelExport: (jobId: string) => invoke<null>('cancel_export', { jobId }),
  updateState: () => invoke<Json>('update_state'),
  checkUpdate: () => invoke<Json>('check_update'),
  downloadUpdate: () => invoke<null>('download_update'),
  installUpdate: () => invoke<null>('install_update'),
  skipUpdate: () => invoke<null>('skip_update'),
  showUpdateWindow: () => invoke<null>('show_update_window'),
  quit: () => invoke<null>('quit_app'),
  startScreenshot: (delay: number = 0, mode: string = '') => invoke<null>('start_screenshot', { delay, mode }),
  suspendShortcuts: (on: boolean) => invoke<null>('suspend_shortcuts', { on }).then(ignore, ignore),
  defaultShortcuts: () => invoke<Json>('default_shortcuts'),
  openKeyboardSettings: () => invoke<null>('open_keyboard_settings'),
  shotContext: (monitorId: string) => invoke<Json>('shot_context', { monitorId }),
  /** The raw bytes of the display's frozen image: BMP when they start with "BM", else PNG. */
  shotImage: (monitorId: string) => invoke<ArrayBuffer>('shot_image', { monitorId }),
  shotFocus: (monitorId: string) => invoke<null>('shot_focus', { monitorId }),
  shotCancel: () => invoke<null>('shot_cancel'),
  shotFinish: (png: ArrayBuffer | ArrayBufferView, action: string, monitorId: string, rect?: Rect | null) =>
    invokeRaw<string | null>('shot_finish', png, {
      'x-action': action,
      'x-monitor': encodeURIComponent(monitorId),
      'x-rect': rectHeader(rect),
    }),
  shotOcr: (png: ArrayBuffer | ArrayBufferView) => invokeRaw<Json>('shot_ocr', png),
  shotToRecord: (monitorId: string, rect: Rect | null) => invoke<null>('shot_to_record', { monitorId, rect }),
  copyImage: (path: string) => invoke<null>('copy_image', { path }),
  copyText: (text: string) => invoke<null>('copy_text', { text }),
  saveImageCopy: (path: string) => invoke<string>('save_image_copy', { path }),
  ocrImage: (path: string) => invoke<Json>('ocr_image', { path }),
  log: (level: string, message: string) => invoke<null>('log_message', { level, message }).then(ignore, ignore),
};

export type Api = typeof api;

/**
 * Calls `handler` with the payload of every event `name` until the returned
 * function is called. Unsubscribing before the listening is registered is
 * honoured: the handler is then never called. Outside the shell it does
 * nothing. With `reads`, events that change nothing it reads may be left out.
 */
export function listenPayload<T>(name: string, handler: (payload: T) => void, reads?: EventReads): () => void {
  if (!isInShell()) return () => {};
  let cancelled = false;
  let stop: UnlistenFn | null = null;
  listen<T>(
    name,
    (event) => {
      if (!cancelled) handler(event.payload);
    },
    reads,
  ).then(
    (unlisten) => {
      if (cancelled) unlisten();
      else stop = unlisten;
    },
    () => {},
  );
  return () => {
    cancelled = true;
    if (stop) {
      stop();
      stop = null;
    }
  };
}

/** The URL under which a page may show a local file ("" for no path). */
export function fileSrc(path: string | null | undefined): string {
  if (!path) return '';
  return isInShell() ? convertFileSrc(path) : path;
}

const userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
export const isMac = userAgent.includes('Mac');
export const isWindows = userAgent.includes('Windows');
