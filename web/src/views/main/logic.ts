// The main window's decisions that do not depend on rendering.
import { isMac } from '../../api';
import {
  findShortcutConflict,
  formatShortcut,
  reservedShortcutReason,
  systemShortcutWarning,
  type Settings,
} from '../../util';
import type { FieldAnswer } from '../../ui';
import type { RecordingItem } from './types';

/** Recordings whose name contains the trimmed search text, ignoring case; all for an empty search. */
export function filterRecordings(items: RecordingItem[], search: string): RecordingItem[] {
  const q = search.trim().toLowerCase();
  if (!q) return items;
  return items.filter((r) => (r.name ?? '').toLowerCase().includes(q));
}

export function totalSize(items: RecordingItem[]): number {
  return items.reduce((sum, r) => sum + (Number.isFinite(r.size) ? r.size : 0), 0);
}

export function isGif(output: string | null | undefined): boolean {
  return !!output && output.toLowerCase().endsWith('.gif');
}

/** False for an empty address or one on the reserved example domains (an unconfigured site). */
export function isConfiguredWebsite(url: string | null | undefined): boolean {
  if (!url) return false;
  let host = '';
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  return !/(^|\.)example\.(com|net|org)\.?$/.test(host);
}

export function platformLabel(platform: string): string {
  if (platform === 'macos') return 'macOS';
  if (platform === 'windows') return 'Windows';
  if (platform === 'linux') return 'Linux';
  return platform;
}

export function archLabel(platform: string, arch: string): string {
  return platform === 'macos' && arch === 'aarch64' ? 'Apple 芯片' : arch;
}

/**
 * One shortcut change on the shortcuts tab: the conflict check, the reserved
 * accelerators (global only), the store, the rollback of a global shortcut the
 * system refused, and the system-screenshot warning.
 */
export async function changeShortcut(
  settings: Settings,
  update: (patch: Partial<Settings>) => Promise<string[]>,
  scope: 'global' | 'shot',
  actionId: string,
  spec: string,
  mac: boolean = isMac,
): Promise<FieldAnswer> {
  if (spec) {
    const conflict = findShortcutConflict(settings, scope, actionId, spec, mac);
    if (conflict) {
      const where = conflict.scope === scope ? '' : conflict.scope === 'global' ? '全局快捷键' : '截图里的';
      return { error: `${formatShortcut(spec, mac)} 已经用于${where}「${conflict.action.label}」，先把那个换掉` };
    }
    if (scope === 'global') {
      const reason = reservedShortcutReason(spec, mac);
      if (reason) return { error: reason };
    }
  }
  if (scope === 'global') {
    const previous = settings.hotkeys;
    const failed = await update({ hotkeys: { ...previous, [actionId]: spec } });
    if (spec && failed.includes(spec)) {
      await update({ hotkeys: previous });
      return { error: `${formatShortcut(spec, mac)} 已被系统或其他软件占用，换一个试试` };
    }
    const warning = spec ? systemShortcutWarning(spec, mac) : null;
    return warning ? { warn: warning } : undefined;
  }
  await update({ shotKeys: { ...settings.shotKeys, [actionId]: spec } });
  return undefined;
}
