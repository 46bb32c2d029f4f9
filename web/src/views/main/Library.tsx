// The library tab: every recording, searched by name, with the card actions.
import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import { Copy, FolderOpen, Play, Scissors, Search, Trash2, Video } from 'lucide-react';

import { api, isMac } from '../../api';
import { ask } from '../../ui';
import { errorText, formatDate, formatSize, notify, useEvent } from '../../util';
import { filterRecordings, totalSize } from './logic';
import { RecordingPicture } from './RecordingPicture';
import type { RecordingItem } from './types';

export async function deleteWithConfirm(item: RecordingItem, reload: () => void): Promise<void> {
  const ok = await ask(`「${item.name}」将被移到${isMac ? '废纸篓' : '回收站'}，需要时还能找回。`, {
    title: '删除这段录制？',
    kind: 'warning',
    okLabel: '删除',
    cancelLabel: '取消',
  });
  if (!ok) return;
  try {
    await api.deleteRecording(item.id, true);
    notify('已删除');
    reload();
  } catch (e) {
    notify(errorText(e), 'error');
  }
}

const FIRST_CARDS = 24;

export function Library() {
  const [items, setItems] = useState<RecordingItem[] | null>(null);
  const [search, setSearch] = useState('');
  const [failure, setFailure] = useState<string | null>(null);
  const reload = useCallback(() => {
    api.listRecordings().then(
      (list) => {
        setFailure(null);
        setItems(list as RecordingItem[]);
      },
      (e) => setFailure(errorText(e)),
    );
  }, []);
  useEffect(reload, [reload]);
  useEvent('rec://finished', reload);
  useEvent('library://changed', reload);

  // The first frame shows a screenful of cards; the rest follow right after
  // it, so a long library appears at once. The mark is read by the benchmark.
  const [limit, setLimit] = useState(FIRST_CARDS);
  const listed = items !== null;
  useEffect(() => {
    if (!listed) return;
    const frame = requestAnimationFrame(() => {
      performance.mark('library:first-paint');
      setLimit(Infinity);
    });
    return () => cancelAnimationFrame(frame);
  }, [listed]);

  // Cards that do not match are hidden, not removed: a keystroke then only
  // flips the cards whose match changed.
  const matching = useMemo(() => new Set(filterRecordings(items ?? [], search).map((r) => r.id)), [items, search]);
  const all = items ?? [];
  const shown = limit < all.length ? all.slice(0, limit) : all;
  const total = useMemo(() => totalSize(items ?? []), [items]);

  return (
    <div className="page library">
      <div className="page-head">
        <div>
          <h1 className="page-title">最近录制</h1>
          <p className="page-sub muted">
            {items !== null
              ? `${items.length} 段录制 · 共 ${formatSize(total)}`
              : failure !== null
                ? <span className="lib-failed">读取录制列表失败：{failure}</span>
                : '加载中…'}
          </p>
        </div>
        <label className="search">
          <Search size={14} />
          <input
            className="input"
            type="search"
            placeholder="搜索名称"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
      </div>
      {items !== null && items.length === 0 ? (
        <div className="lib-empty">
          <span className="tile-icon gray big">
            <Video size={28} />
          </span>
          <b>还没有录制</b>
          <span className="muted">点左侧「录制」，或直接按快捷键开始第一段录屏</span>
        </div>
      ) : (
        <div className="lib-grid">
          {shown.map((r) => (
            <LibraryCard key={r.id} item={r} reload={reload} hidden={!matching.has(r.id)} />
          ))}
        </div>
      )}
    </div>
  );
}

const LibraryCard = memo(function LibraryCard({
  item,
  reload,
  hidden,
}: {
  item: RecordingItem;
  reload: () => void;
  hidden: boolean;
}) {
  // The veil and its buttons exist only while the pointer is over the
  // picture: a library of hundreds then opens without thousands of buttons.
  const [hover, setHover] = useState(false);
  return (
    <div className="lib-card" data-id={item.id} hidden={hidden}>
      <div
        className="lib-pic"
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        onDoubleClick={() => void api.openPath(item.output)}
      >
        <RecordingPicture item={item} lazy>
          {hover && <div className="lib-veil">
            <button type="button" className="veil-btn accent" data-tip="剪辑 / 导出" aria-label="剪辑 / 导出" onClick={() => void api.openEditor(item.id)}>
              <Scissors size={15} />
            </button>
            <button type="button" className="veil-btn" data-tip="播放" aria-label="播放" onClick={() => void api.openPath(item.output)}>
              <Play size={15} />
            </button>
            <button
              type="button"
              className="veil-btn"
              data-tip="复制文件"
              aria-label="复制文件"
              onClick={() => api.copyFile(item.output).then(() => notify('已复制，可以直接粘贴发送'))}
            >
              <Copy size={15} />
            </button>
            <button
              type="button"
              className="veil-btn"
              data-tip={isMac ? '在访达中显示' : '打开所在文件夹'}
              aria-label={isMac ? '在访达中显示' : '打开所在文件夹'}
              onClick={() => void api.revealPath(item.output)}
            >
              <FolderOpen size={15} />
            </button>
            <button type="button" className="veil-btn danger" data-tip="删除" aria-label="删除" onClick={() => void deleteWithConfirm(item, reload)}>
              <Trash2 size={15} />
            </button>
          </div>}
        </RecordingPicture>
      </div>
      <div className="rec-name" title={item.name}>
        {item.name}
      </div>
      <div className="rec-meta faint tnum">
        {formatDate(item.createdAt)} · {item.width}×{item.height} · {formatSize(item.size)}
      </div>
    </div>
  );
});
