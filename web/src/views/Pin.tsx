// A pinned screenshot in its own floating window: drag to move, wheel to
// zoom, copy, save a copy, recognise its text, double-click to close.
import { useEffect, useRef, useState } from 'react';
import { Copy, Download, ScanText, X } from 'lucide-react';

import { api, fileSrc } from '../api';
import { currentWindow } from '../shell';
import { errorText } from '../util';
import { menuPlacement, pinParams, recognisedLines, wheelZoom, zoomedSize, type PinOcrResult } from './PinZoom';
import './Pin.css';

type Panel = null | 'loading' | PinOcrResult;

const params = typeof window === 'undefined' ? null : pinParams(window.location.search, window.devicePixelRatio);
const DBL_CLICK_MS = 400;

export default function Pin() {
  const p = params!;
  const base = useRef(window.innerWidth || p.w / p.scale);
  const zoomRef = useRef(1);
  const [zoom, setZoom] = useState(1);
  const [badge, setBadge] = useState(false);
  const badgeTimer = useRef<number | undefined>(undefined);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [notice, setNotice] = useState('');
  const [panel, setPanel] = useState<Panel>(null);
  const panelRef = useRef<Panel>(null);
  panelRef.current = panel;
  const lastPress = useRef(0);
  const dragFrom = useRef<{ x: number; y: number } | null>(null);

  const say = (text: string) => {
    setNotice(text);
    window.setTimeout(() => setNotice(''), 1600);
  };

  const zoomTo = (z: number) => {
    const next = Math.min(Math.max(z, 0.15), 4);
    zoomRef.current = next;
    setZoom(next);
    const size = zoomedSize(base.current, next, p.w, p.h);
    void currentWindow.setSize(size.width, size.height).catch(() => {});
    setBadge(true);
    window.clearTimeout(badgeTimer.current);
    badgeTimer.current = window.setTimeout(() => setBadge(false), 900);
  };

  const copy = () => api.copyImage(p.path).then(() => say('已复制'));
  const save = () => api.saveImageCopy(p.path).then(() => say('已保存'));
  const close = () => void currentWindow.close().catch(() => {});
  const recognise = () => {
    setMenu(null);
    setPanel('loading');
    api.ocrImage(p.path).then(
      (r) => setPanel(r as PinOcrResult),
      (e) => setPanel({ ok: false, text: '', codes: [], message: errorText(e) }),
    );
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        if (panelRef.current) setPanel(null);
        else close();
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'c' && !panelRef.current) {
        e.preventDefault();
        void copy();
      }
    };
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (panelRef.current) return;
      zoomTo(wheelZoom(zoomRef.current, e.deltaY));
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('wheel', onWheel);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    if ((e.target as Element).closest('.pin-bar, .pin-menu, .pin-ocr')) return;
    setMenu(null);
    const now = performance.now();
    if (now - lastPress.current < DBL_CLICK_MS) {
      lastPress.current = 0;
      close();
      return;
    }
    lastPress.current = now;
    dragFrom.current = { x: e.screenX, y: e.screenY };
  };

  // The window drag starts once the pressed pointer moves: started on the
  // press itself, the window manager would swallow the second press of a
  // double click.
  const onMouseMove = (e: React.MouseEvent) => {
    const from = dragFrom.current;
    if (!from || !(e.buttons & 1)) {
      dragFrom.current = null;
      return;
    }
    if (Math.abs(e.screenX - from.x) + Math.abs(e.screenY - from.y) < 3) return;
    dragFrom.current = null;
    void currentWindow.startDragging().catch(() => {});
  };

  const onContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY });
  };

  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  const at = menu ? menuPlacement(menu, { width: window.innerWidth, height: window.innerHeight }) : null;
  const lines = panel && panel !== 'loading' ? recognisedLines(panel) : null;

  return (
    <div
      className="pin view-pin"
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={() => (dragFrom.current = null)}
      onContextMenu={onContextMenu}
    >
      {p.path && <img className="pin-image" src={fileSrc(p.path)} alt="" draggable={false} />}
      {badge && <div className="pin-zoom">{Math.round(zoom * 100)}%</div>}
      {notice && <div className="pin-zoom">{notice}</div>}
      <div className="pin-bar">
        <button type="button" data-tip="复制" onClick={() => void copy()}>
          <Copy size={14} />
        </button>
        <button type="button" data-tip="保存到截图文件夹" onClick={() => void save()}>
          <Download size={14} />
        </button>
        <button type="button" data-tip="提取文字" onClick={recognise}>
          <ScanText size={14} />
        </button>
        <button type="button" data-tip="关闭（双击图片也可以）" onClick={close}>
          <X size={14} />
        </button>
      </div>
      {menu && at && (
        <div className="pin-menu" style={{ left: at.left, top: at.top }} onMouseDown={stop}>
          <button type="button" onClick={() => void copy().then(() => setMenu(null))}>复制图片</button>
          <button type="button" onClick={() => void save().then(() => setMenu(null))}>保存</button>
          <button type="button" onClick={recognise}>提取文字</button>
          <button type="button" onClick={() => { setMenu(null); zoomTo(1); }}>原始大小</button>
          <button type="button" className="danger" onClick={close}>关闭</button>
        </div>
      )}
      {panel && (
        <div className="pin-ocr" onMouseDown={stop}>
          {panel === 'loading' ? (
            <div>正在识别…</div>
          ) : lines !== null ? (
            <>
              <textarea readOnly value={lines} />
              <div className="pin-ocr-foot">
                <button type="button" onClick={() => setPanel(null)}>关闭</button>
                <button type="button" className="primary" onClick={() => void api.copyText(lines).then(() => say('文字已复制'))}>
                  复制文字
                </button>
              </div>
            </>
          ) : (
            <div className="pin-ocr-msg" onClick={() => setPanel(null)}>
              {(!panel.ok && panel.message) || '没有识别到文字'}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
