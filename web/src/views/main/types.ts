// Records the main window's tabs read from the core.
import type { Settings } from '../../util';

export interface RecordingItem {
  id: string;
  name: string;
  path: string;
  output: string;
  createdAt: number;
  duration: number;
  width: number;
  height: number;
  fps: number;
  size: number;
  thumb: string;
  hasAudio: boolean;
  codec: string;
  exports: string[];
}

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  notes?: string;
  date?: string | null;
  mandatory?: boolean;
}

export interface UpdateState {
  status: string;
  error?: string | null;
  info?: UpdateInfo | null;
  progress?: number;
  lastCheck?: number | null;
  currentVersion?: string;
  configured?: boolean;
}

export interface Permissions {
  screen: boolean;
  microphone: string;
}

export interface AppInfo {
  version: string;
  platform: string;
  arch: string;
  website: string;
  feedback: string;
  dataDir: string;
}

export type Update = (patch: Partial<Settings>) => Promise<string[]>;

export const tabNames = ['home', 'library', 'settings', 'shortcuts', 'about', 'permissions'] as const;
export type TabName = (typeof tabNames)[number];

export function updatePending(state: UpdateState | null | undefined): boolean {
  return !!state && (state.status === 'available' || state.status === 'downloading' || state.status === 'ready');
}
