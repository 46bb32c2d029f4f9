import { afterEach, describe, expect, it, vi } from 'vitest';

import { api } from './api';
import { jsonBody, mockFetch } from './test/fetch-mock';

afterEach(() => vi.unstubAllGlobals());

const IPC = 'app://localhost/__ipc__/';

// method, arguments, command, argument object sent
const table: [keyof typeof api, unknown[], string, Record<string, unknown>][] = [
  ['appInfo', [], 'app_info', {}],
  ['getSettings', [], 'get_settings', {}],
  ['updateSettings', [{ fps: 30 }], 'update_settings', { patch: { fps: 30 } }],
  ['resetSettings', [], 'reset_settings', {}],
  ['getMonitors', [], 'get_monitors', {}],
  ['getMonitor', ['DP-1@0,0'], 'get_monitor', { id: 'DP-1@0,0' }],
  ['startSelection', [], 'start_selection', { mode: 'region' }],
  ['startSelection', ['window'], 'start_selection', { mode: 'window' }],
  ['cancelSelection', [], 'cancel_selection', {}],
  ['overlayFocus', ['m'], 'overlay_focus', { monitorId: 'm' }],
  ['overlayBackdrop', ['m'], 'overlay_backdrop', { monitorId: 'm' }],
  ['overlayRequest', [], 'overlay_request', {}],
  ['beginRecording', [{ monitorId: 'm', fps: 60 }], 'begin_recording', { req: { monitorId: 'm', fps: 60 } }],
  ['pauseRecording', [], 'pause_recording', {}],
  ['resumeRecording', [], 'resume_recording', {}],
  ['stopRecording', [], 'stop_recording', {}],
  ['cancelRecording', [], 'cancel_recording', {}],
  ['restartRecording', [], 'restart_recording', {}],
  ['recordingStatus', [], 'recording_status', {}],
  ['listWindows', [], 'list_windows', {}],
  ['listMics', [], 'list_mics', {}],
  ['getPermissions', [], 'get_permissions', {}],
  ['requestPermission', ['microphone'], 'request_permission', { kind: 'microphone' }],
  ['openPrivacySettings', ['screen'], 'open_privacy_settings', { kind: 'screen' }],
  ['listRecordings', [], 'list_recordings', {}],
  ['getRecording', ['id1'], 'get_recording', { id: 'id1' }],
  ['deleteRecording', ['id1', true], 'delete_recording', { id: 'id1', deleteFile: true }],
  ['renameRecording', ['id1', '新名字'], 'rename_recording', { id: 'id1', name: '新名字' }],
  ['revealPath', ['/a/b.mp4'], 'reveal_path', { path: '/a/b.mp4' }],
  ['openPath', ['/a/b.mp4'], 'open_path', { path: '/a/b.mp4' }],
  ['openUrl', ['https://x.y/'], 'open_url', { url: 'https://x.y/' }],
  ['copyFile', ['/a/b.mp4'], 'copy_file', { path: '/a/b.mp4' }],
  ['openEditor', ['id1'], 'open_editor', { id: 'id1' }],
  ['showMain', ['library'], 'show_main', { tab: 'library' }],
  ['showMain', [], 'show_main', {}],
  ['closeToast', [], 'close_toast', {}],
  ['windowHidden', [], 'window_hidden', {}],
  ['probeMedia', ['/a.mp4'], 'probe_media', { path: '/a.mp4' }],
  ['recoverRecordings', [], 'recover_recordings', {}],
  ['pendingRecoveries', [], 'pending_recoveries', {}],
  ['suggestExportPath', ['id1', 'gif', 'trim'], 'suggest_export_path', { id: 'id1', format: 'gif', suffix: 'trim' }],
  ['suggestExportPath', ['id1', 'mp4'], 'suggest_export_path', { id: 'id1', format: 'mp4' }],
  ['startExport', [{ format: 'mp4' }, 'id1'], 'start_export', { req: { format: 'mp4' }, recordingId: 'id1' }],
  ['cancelExport', ['job'], 'cancel_export', { jobId: 'job' }],
  ['updateState', [], 'update_state', {}],
  ['checkUpdate', [], 'check_update', {}],
  ['downloadUpdate', [], 'download_update', {}],
  ['installUpdate', [], 'install_update', {}],
  ['skipUpdate', [], 'skip_update', {}],
  ['showUpdateWindow', [], 'show_update_window', {}],
  ['quit', [], 'quit_app', {}],
  ['startScreenshot', [], 'start_screenshot', { delay: 0, mode: '' }],
  ['startScreenshot', [3], 'start_screenshot', { delay: 3, mode: '' }],
  ['startScreenshot', [0, 'pin'], 'start_screenshot', { delay: 0, mode: 'pin' }],
  ['suspendShortcuts', [true], 'suspend_shortcuts', { on: true }],
  ['defaultShortcuts', [], 'default_shortcuts', {}],
  ['openKeyboardSettings', [], 'open_keyboard_settings', {}],
  ['shotContext', ['m'], 'shot_context', { monitorId: 'm' }],
  ['shotImage', ['m'], 'shot_image', { monitorId: 'm' }],
  ['shotFocus', ['m'], 'shot_focus', { monitorId: 'm' }],
  ['shotCancel', [], 'shot_cancel', {}],
  ['shotToRecord', ['m', { x: 1, y: 2, width: 3, height: 4 }], 'shot_to_record',
    { monitorId: 'm', rect: { x: 1, y: 2, width: 3, height: 4 } }],
  ['shotToRecord', ['m', null], 'shot_to_record', { monitorId: 'm', rect: null }],
  ['copyImage', ['/p.png'], 'copy_image', { path: '/p.png' }],
  ['copyText', ['文字'], 'copy_text', { text: '文字' }],
  ['saveImageCopy', ['/p.png'], 'save_image_copy', { path: '/p.png' }],
  ['ocrImage', ['/p.png'], 'ocr_image', { path: '/p.png' }],
  ['log', ['error', 'main: boom'], 'log_message', { level: 'error', message: 'main: boom' }],
];

describe('api', () => {
  it('has one method per command', () => {
    const methods = new Set(table.map(([m]) => m));
    methods.add('shotFinish');
    methods.add('shotOcr');
    expect(Object.keys(api).sort()).toEqual([...methods].sort());
    expect(Object.keys(api)).toHaveLength(64);
  });

  it.each(table)('%s(%j) calls %s with its keys', async (method, args, command, sent) => {
    const calls = mockFetch();
    await (api[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe(IPC + command);
    expect(calls[0].method).toBe('POST');
    expect(calls[0].headers['content-type']).toBe('application/json');
    expect(jsonBody(calls[0])).toEqual(sent);
  });

  it('resolves with the JSON answer and rejects with the message', async () => {
    mockFetch(() => ({ body: '{"version":"0.1.0","platform":"linux"}' }));
    await expect(api.appInfo()).resolves.toEqual({ version: '0.1.0', platform: 'linux' });
    mockFetch(() => ({ status: 400, body: '"当前没有在录制"' }));
    await expect(api.stopRecording()).rejects.toBe('当前没有在录制');
    mockFetch(() => ({ status: 403, body: '"Command window.set_fullscreen not allowed in window main"' }));
    await expect(api.quit()).rejects.toMatch(/not allowed/);
  });

  it.each([
    ['a rejection', () => ({ status: 400, body: '"快捷键注册失败"' })],
    ['a failed request', () => new TypeError('Load failed')],
  ])('suspendShortcuts and log swallow %s', async (_name, answer) => {
    mockFetch(answer);
    await expect(api.suspendShortcuts(true)).resolves.toBeUndefined();
    await expect(api.log('warn', 'x')).resolves.toBeUndefined();
  });

  it('hands over raw answers as bytes', async () => {
    const bmp = new Uint8Array([66, 77, 1, 2, 3]);
    mockFetch(() => ({ type: 'application/octet-stream', body: bmp }));
    const answer = await api.shotImage('m');
    expect(answer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(answer)]).toEqual([66, 77, 1, 2, 3]);
  });
});

describe('raw-body commands', () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 255]);

  it('shotFinish sends the PNG as an ArrayBuffer with its three headers', async () => {
    const calls = mockFetch();
    await api.shotFinish(png.buffer, 'save', 'Built-in Display 显示器@0,0', { x: 1, y: 2.5, width: 100, height: 50.25 });
    const call = calls[0];
    expect(call.url).toBe(IPC + 'shot_finish');
    expect(call.headers['content-type']).toBe('application/octet-stream');
    expect(call.headers['x-action']).toBe('save');
    expect(call.headers['x-rect']).toBe('1.00,2.50,100.00,50.25');
    expect(call.headers['x-monitor']).toBe('Built-in%20Display%20%E6%98%BE%E7%A4%BA%E5%99%A8%400%2C0');
    expect(call.body).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(call.body as ArrayBuffer)]).toEqual([...png]);
  });

  it('shotFinish without a rectangle sends an empty x-rect', async () => {
    const calls = mockFetch();
    await api.shotFinish(png.buffer, 'copy', 'm');
    expect(calls[0].headers['x-rect']).toBe('');
    await api.shotFinish(png.buffer, 'pin', 'm', null);
    expect(calls[1].headers['x-rect']).toBe('');
  });

  it('a view into a larger buffer sends only its own bytes, never a Blob', async () => {
    const calls = mockFetch();
    const big = new Uint8Array(64).fill(7);
    big.set(png, 20);
    await api.shotOcr(big.subarray(20, 20 + png.length));
    expect(calls[0].body).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(calls[0].body as ArrayBuffer)]).toEqual([...png]);
    expect(Object.keys(calls[0].headers)).toEqual(['content-type']);
  });
});
