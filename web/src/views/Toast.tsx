// The card shown after a capture is saved: a recording (`id`) or a
// screenshot (`shot`). It closes itself when its time is up, never while the
// pointer rests on it.
import { useEffect, useRef, useState } from 'react';
import { Copy, FolderOpen, Play, Scissors, X } from 'lucide-react';

import { api, fileSrc, isMac } from '../api';
import { formatDuration, formatSize } from '../util';
import './Toast.css';

export const RECORDING_CLOSE_MS = 8000;
export const SHOT_CHECK_MS = 6000;
export const LEAVE_MS = 220;
const COPIED_MS = 1500;

interface RecordingItem {
  id: string;
  output: string;
  thumb?: string | null;
  duration?: number;
  width?: number;
  height?: number;
  size?: number;
  [key: string]: unknown;
}

export function isGif(output: string | undefined): boolean {
  return !!output && output.toLowerCase().endsWith('.gif');
}

export function fileName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

const folderLabel = isMac ? '访达' : '文件夹';

export default function Toast() {
  const query = useRef(new URLSearchParams(window.location.search)).current;
  const shot = query.get('shot') ?? '';
  const id = query.get('id') ?? '';
  const [item, setItem] = useState<RecordingItem | null>(null);
  const [leaving, setLeaving] = useState(false);
  const [copied, setCopied] = useState(false);
  const [hoverPicture, setHoverPicture] = useState(false);
  const [hovered, setHovered] = useState(false);
  const hoveredRef = useRef(false);
  const leavingRef = useRef(false);
  const autoClose = useRef<ReturnType<typeof setTimeout> | null>(null);

  function close() {
    if (leavingRef.current) return;
    leavingRef.current = true;
    setLeaving(true);
    setTimeout(() => void api.closeToast().catch(() => {}), LEAVE_MS);
  }

  function armRecordingTimer() {
    if (autoClose.current !== null) clearTimeout(autoClose.current);
    autoClose.current = setTimeout(() => {
      autoClose.current = null;
      if (!hoveredRef.current) close();
    }, RECORDING_CLOSE_MS);
  }

  useEffect(() => {
    if (shot) {
      const check = setInterval(() => {
        if (!hoveredRef.current) {
          clearInterval(check);
          close();
        }
      }, SHOT_CHECK_MS);
      return () => clearInterval(check);
    }
    let alive = true;
    api.getRecording(id).then(
      (r) => alive && setItem((r as RecordingItem | null) ?? null),
      () => {},
    );
    armRecordingTimer();
    return () => {
      alive = false;
      if (autoClose.current !== null) clearTimeout(autoClose.current);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);

  const enter = () => {
    hoveredRef.current = true;
    setHovered(true);
  };
  const leave = () => {
    hoveredRef.current = false;
    setHovered(false);
    if (!shot) armRecordingTimer();
  };

  const copy = (call: () => Promise<unknown>) =>
    call().then(
      () => setCopied(true),
      () => {},
    );

  const path = shot || item?.output || '';
  const showCard = !!shot || !!item;
  return (
    <div className={`view view-toast tc${leaving ? ' leaving' : ''}`}>
      {showCard && (
        <div className="tc-card" onMouseEnter={enter} onMouseLeave={leave} data-testid="card">
          {hovered && (
            <button type="button" className="tc-close" data-tip="关闭" data-tip-pos="bottom" aria-label="关闭" onClick={close}>
              <X size={12} strokeWidth={3} />
            </button>
          )}
          {shot ? (
            <ShotPicture path={shot} onOpen={() => void api.openPath(shot).catch(() => {})} />
          ) : (
            <div
              className="tc-picture"
              onMouseEnter={() => setHoverPicture(true)}
              onMouseLeave={() => setHoverPicture(false)}
              onDoubleClick={() => void api.openPath(path).catch(() => {})}
            >
              {isGif(item!.output) ? (
                <img src={fileSrc(item!.output)} alt="" />
              ) : item!.thumb ? (
                <img src={fileSrc(item!.thumb)} alt="" />
              ) : (
                <div className="tc-placeholder" />
              )}
              <span className="tc-duration">{formatDuration(item!.duration ?? 0)}</span>
              {hoverPicture && (
                <button
                  type="button"
                  className="tc-play"
                  data-tip="播放"
                  aria-label="播放"
                  onClick={() => void api.openPath(path).catch(() => {})}
                >
                  <Play size={18} fill="currentColor" />
                </button>
              )}
            </div>
          )}
          <div className="tc-info">
            <span className="tc-saved">
              <i />
              {shot ? '截图已保存' : `已保存${isGif(item!.output) ? ' GIF' : ''}`}
            </span>
            <span className="tc-meta">
              {shot ? fileName(shot) : `${item!.width ?? 0}×${item!.height ?? 0} · ${formatSize(item!.size)}`}
            </span>
          </div>
          <div className="tc-actions">
            {shot ? (
              <button type="button" className="primary" onClick={() => void copy(() => api.copyImage(shot))}>
                <Copy size={14} />
                {copied ? '已复制' : '复制图片'}
              </button>
            ) : (
              <button type="button" className="primary" onClick={() => void api.openEditor(item!.id).catch(() => {})}>
                <Scissors size={14} />
                剪辑导出
              </button>
            )}
            {shot ? (
              <button type="button" onClick={() => void api.openPath(shot).catch(() => {})}>
                <Play size={14} />
                打开
              </button>
            ) : (
              <button type="button" onClick={() => void copy(() => api.copyFile(path))}>
                <Copy size={14} />
                {copied ? '已复制' : '复制'}
              </button>
            )}
            <button type="button" onClick={() => void api.revealPath(path).catch(() => {})}>
              <FolderOpen size={14} />
              {folderLabel}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

function ShotPicture({ path, onOpen }: { path: string; onOpen: () => void }) {
  return (
    <div className="tc-picture tc-checker" onDoubleClick={onOpen}>
      <img className="contain" src={fileSrc(path)} alt="" />
    </div>
  );
}
