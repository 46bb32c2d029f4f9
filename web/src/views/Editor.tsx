// The editor window: a preview player with a trimming timeline on the left
// and the export panel on the right. The export runs in the core; this page
// sends the request and follows the job's events.
// Failures of reveal, open and copy show nothing here: their rejections reach
// the page's log of unhandled rejections.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  Check,
  Copy,
  ExternalLink,
  FolderOpen,
  Gauge,
  Image as ImageIcon,
  Pause,
  Play,
  SkipBack,
  Volume2,
  VolumeX,
  X,
  Zap,
} from 'lucide-react';

import { api, fileSrc, isMac } from '../api';
import { FilmIcon, NoticeStack, Segmented, Select, Switch, saveDialog } from '../ui';
import { errorText, formatDuration, formatEta, formatSize, notify, useEvent, useSettings, useTheme } from '../util';
import { Filmstrip } from './EditorFilmstrip';
import {
  buildExportRequest,
  dragEnd,
  dragStart,
  elapsedText,
  estimateSize,
  exportSuffix,
  fileName,
  filmstripCount,
  formatDefaults,
  fpsChoices,
  frameStep,
  isFast,
  isTrimmed,
  mediaSrc,
  sizeChoices,
  sourceRate,
  withFormatExtension,
  type ExportFormat,
  type MediaInfo,
  type Quality,
  type RecordingItem,
} from './EditorLogic';
import './Editor.css';

interface Job {
  id: string;
  progress: number;
  eta: number | null;
  stage: string;
}
interface Done {
  path: string;
  size: number;
  elapsed: number;
}

function urlId(): string {
  return new URLSearchParams(window.location.search).get('id') ?? '';
}

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName);
}

export default function Editor() {
  const [settings] = useSettings();
  useTheme(settings?.theme);

  const [id, setId] = useState<string>(urlId);
  const [recording, setRecording] = useState<RecordingItem | null>(null);
  const [media, setMedia] = useState<MediaInfo | null>(null);
  const [error, setError] = useState('');
  const [duration, setDuration] = useState(0);
  const [playhead, setPlayhead] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [previewMuted, setPreviewMuted] = useState(false);
  const [start, setStart] = useState(0);
  const [end, setEnd] = useState(0);
  const [trackWidth, setTrackWidth] = useState(600);
  const [format, setFormat] = useState<ExportFormat>('mp4');
  const [width, setWidth] = useState(0);
  const [fps, setFps] = useState(0);
  const [quality, setQuality] = useState<Quality>('high');
  const [mute, setMute] = useState(false);
  const [output, setOutput] = useState('');
  const [job, setJob] = useState<Job | null>(null);
  const [done, setDone] = useState<Done | null>(null);

  // The recording id that answers must still belong to: an answer for an
  // editor retargeted since its request is dropped.
  const idRef = useRef(id);
  idRef.current = id;
  const videoRef = useRef<HTMLVideoElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const live = useRef({ start, end, duration, playing, playhead });
  live.current = { start, end, duration, playing, playhead };

  useEvent<string>('editor:open', (next) => {
    if (typeof next === 'string' && next) setId(next);
  });

  // Loading.
  useEffect(() => {
    if (!id) return;
    setRecording(null);
    setMedia(null);
    setDone(null);
    setJob(null);
    setError('');
    api.getRecording(id).then(
      (answer) => {
        if (idRef.current !== id) return;
        if (!answer) {
          setError('找不到这条录制，可能已被删除');
          return;
        }
        const item = answer as RecordingItem;
        setRecording(item);
        api.probeMedia(item.path).then(
          (info) => {
            if (idRef.current !== id) return;
            const m = info as MediaInfo;
            setMedia(m);
            setDuration(m.duration);
            setStart(0);
            setEnd(m.duration);
          },
          (e) => idRef.current === id && setError(errorText(e)),
        );
      },
      (e) => idRef.current === id && setError(errorText(e)),
    );
  }, [id]);

  // Format defaults: they overwrite what was chosen.
  useEffect(() => {
    const d = formatDefaults(format, media?.width, settings);
    setWidth(d.width);
    setFps(d.fps);
    setQuality(d.quality);
  }, [format, media?.width, settings?.gifFps, settings?.gifWidth, settings?.gifQuality]);

  const trimmed = isTrimmed(start, end, duration);
  const clip = Math.max(0, end - start);
  const fast = isFast(format, width, fps);

  // Output suggestion; the latest request wins, and one for a recording no
  // longer shown is dropped.
  const suggestion = useRef(0);
  const recordingId = recording?.id;
  useEffect(() => {
    if (!recordingId) return;
    const ticket = ++suggestion.current;
    api.suggestExportPath(recordingId, format, exportSuffix(format, trimmed)).then(
      (path) => {
        if (ticket === suggestion.current && idRef.current === recordingId && typeof path === 'string') setOutput(path);
      },
      () => {},
    );
  }, [recordingId, format, trimmed]);

  // Playback.
  const seek = useCallback((t: number) => {
    const v = videoRef.current;
    if (!v) return;
    const length = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : null;
    const to = length === null ? t : Math.max(0, Math.min(t, length));
    v.currentTime = to;
    setPlayhead(to);
  }, []);

  const togglePlay = useCallback(() => {
    const v = videoRef.current;
    if (!v) return;
    if (v.paused) {
      const { start: s, end: e } = live.current;
      if (v.currentTime >= e - 0.05 || v.currentTime < s) seek(s);
      v.play().catch(() => {});
    } else {
      v.pause();
    }
  }, [seek]);

  useEffect(() => {
    let frame = 0;
    const tick = () => {
      const v = videoRef.current;
      if (v) {
        const t = v.currentTime;
        const { end: e, playing: p } = live.current;
        if (p && !v.paused && e > 0 && t >= e - 0.02) {
          v.pause();
          v.currentTime = e;
          setPlayhead(e);
        } else if (t !== live.current.playhead) {
          setPlayhead(t);
        }
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, []);

  // Keys.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTyping(e.target)) return;
      const { start: s, end: en, playhead: ph } = live.current;
      if (e.code === 'Space') {
        e.preventDefault();
        togglePlay();
      } else if (e.key === 'i' || e.key === 'I') {
        setStart(Math.min(ph, en - 0.1));
      } else if (e.key === 'o' || e.key === 'O') {
        setEnd(Math.max(ph, s + 0.1));
      } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        e.preventDefault();
        const step = e.shiftKey ? 1 : frameStep(media);
        seek(ph + (e.key === 'ArrowLeft' ? -step : step));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [media, seek, togglePlay]);

  // The track's width, for the filmstrip.
  useEffect(() => {
    const el = trackRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setTrackWidth(el.clientWidth || 600));
    observer.observe(el);
    return () => observer.disconnect();
  }, [recording, error]);

  const timeAt = (x: number) => {
    const el = trackRef.current;
    if (!el) return 0;
    const r = el.getBoundingClientRect();
    const w = r.width || 1;
    return Math.max(0, Math.min(1, (x - r.left) / w)) * live.current.duration;
  };

  const holdPointer = (move: (t: number) => void) => {
    const onMove = (e: PointerEvent) => move(timeAt(e.clientX));
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
  };

  const pressTrack = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    videoRef.current?.pause();
    seek(timeAt(e.clientX));
    holdPointer((t) => seek(t));
  };

  const pressGrip = (which: 'start' | 'end') => (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    videoRef.current?.pause();
    holdPointer((t) => {
      const { start: s, end: en, duration: d } = live.current;
      if (which === 'start') {
        const v = dragStart(t, en);
        setStart(v);
        seek(v);
      } else {
        const v = dragEnd(t, s, d);
        setEnd(v);
        seek(v);
      }
    });
  };

  // Export events, for the shown job only.
  useEvent<{ jobId: string; progress: number; eta: number | null; stage: string }>('export://progress', (p) => {
    setJob((j) => (j && p.jobId === j.id ? { ...j, progress: p.progress, eta: p.eta, stage: p.stage || j.stage } : j));
  });
  useEvent<{ jobId: string; path: string; size: number; elapsed: number }>('export://done', (p) => {
    if (!job || p.jobId !== job.id) return;
    setJob(null);
    setDone({ path: p.path, size: p.size, elapsed: p.elapsed });
  });
  useEvent<{ jobId: string; message: string }>('export://error', (p) => {
    if (!job || p.jobId !== job.id) return;
    setJob(null);
    if (!String(p.message).includes('已取消')) notify(String(p.message), 'error');
  });

  const startExport = () => {
    if (!recording || !output) return;
    setDone(null);
    const forId = recording.id;
    const req = buildExportRequest({
      source: recording.path,
      output,
      format,
      start,
      end,
      width,
      fps,
      quality,
      mute,
      duration,
    });
    api.startExport(req, recording.id).then(
      (jobId) => {
        if (idRef.current !== forId) return;
        setJob({ id: String(jobId), progress: 0, eta: null, stage: format === 'gif' ? '正在生成 GIF' : '正在导出' });
      },
      (e) => notify(errorText(e), 'error'),
    );
  };

  const chooseOutput = async () => {
    try {
      const chosen = await saveDialog({
        defaultPath: output || undefined,
        filters: [{ name: format.toUpperCase(), extensions: [format] }],
      });
      if (typeof chosen === 'string' && chosen) setOutput(withFormatExtension(chosen, format));
    } catch {
      /* the dialog could not open: nothing changes */
    }
  };

  const sizes = useMemo(() => sizeChoices(media), [media]);
  const rates = useMemo(() => fpsChoices(format, recording, media), [format, recording, media]);
  const estimate = estimateSize({
    known: !!recording && !!media && duration > 0,
    format,
    width,
    fps,
    quality,
    clip,
    duration,
    media: media ?? { width: 0, height: 0, fps: 0, size: 0 },
  });

  const src = useMemo(() => mediaSrc(recording?.path, fileSrc), [recording?.path]);
  const pct = (t: number) => (duration > 0 ? (t / duration) * 100 : 0);

  if (error) {
    return (
      <div className="view view-editor editor-error">
        <div className="ed-error-strip" data-drag-region />
        <div className="ed-error-text">{error}</div>
        <NoticeStack />
      </div>
    );
  }

  return (
    <div className="view view-editor editor">
      <header className="ed-header" data-drag-region>
        <div className="ed-title">{recording ? recording.name : '加载中…'}</div>
        {media && (
          <div className="ed-meta">
            {media.width}×{media.height} · {sourceRate(recording, media)} 帧/秒 · {String(media.videoCodec).toUpperCase()} ·{' '}
            {formatSize(media.size)}
          </div>
        )}
        <div className="ed-spacer" />
        {recording && (
          <button
            type="button"
            className="icon-btn"
            data-tip={isMac ? '在访达中显示原文件' : '打开所在文件夹'}
            data-tip-pos="bottom"
            onClick={() => api.revealPath(recording.output)}
          >
            <FolderOpen size={16} />
          </button>
        )}
      </header>

      <div className="ed-body">
        <section className="ed-stage">
          <div className="ed-video" onClick={togglePlay}>
            {src && (
              <video
                ref={videoRef}
                src={src}
                preload="auto"
                muted={previewMuted}
                playsInline
                onLoadedMetadata={(e) => {
                  const d = e.currentTarget.duration;
                  if (live.current.duration === 0 && Number.isFinite(d) && d > 0) {
                    setDuration(d);
                    setEnd(d);
                  }
                }}
                onPlay={() => setPlaying(true)}
                onPause={() => setPlaying(false)}
                onEnded={() => setPlaying(false)}
              />
            )}
            {!playing && (
              <div className="ed-badge" aria-hidden>
                <Play size={28} fill="currentColor" />
              </div>
            )}
          </div>

          <div className="ed-transport">
            <button type="button" className="icon-btn" data-tip="回到起点" onClick={() => seek(start)}>
              <SkipBack size={16} />
            </button>
            <button type="button" className="ed-play" data-tip="播放 / 暂停（空格）" onClick={togglePlay}>
              {playing ? <Pause size={16} fill="currentColor" /> : <Play size={16} fill="currentColor" />}
            </button>
            <div className="ed-time">
              <span className="ed-playhead-time">{formatDuration(playhead, true)}</span>
              <span className="ed-faint"> / {formatDuration(duration, true)}</span>
            </div>
            <div className="ed-spacer" />
            <span className="ed-muted">片段</span>
            <span className="ed-clip">{formatDuration(clip, true)}</span>
            {trimmed && (
              <button
                type="button"
                className="btn ghost sm ed-reset"
                onClick={() => {
                  setStart(0);
                  setEnd(duration);
                }}
              >
                还原
              </button>
            )}
            <button
              type="button"
              className="icon-btn"
              data-tip={previewMuted ? '取消静音' : '静音预览'}
              onClick={() => setPreviewMuted((m) => !m)}
            >
              {previewMuted ? <VolumeX size={16} /> : <Volume2 size={16} />}
            </button>
          </div>

          <div className="ed-track" ref={trackRef} onPointerDown={pressTrack}>
            <Filmstrip src={src} duration={duration} count={filmstripCount(trackWidth)} />
            <div className="ed-shade" style={{ left: 0, width: `${pct(start)}%` }} />
            <div className="ed-shade" style={{ left: `${pct(end)}%`, right: 0 }} />
            <div className="ed-range" style={{ left: `${pct(start)}%`, width: `${Math.max(0, pct(end) - pct(start))}%` }}>
              <div className="ed-handle left" data-tip="拖动设置起点（I）" onPointerDown={pressGrip('start')}>
                <i />
              </div>
              <div className="ed-handle right" data-tip="拖动设置终点（O）" onPointerDown={pressGrip('end')}>
                <i />
              </div>
            </div>
            <div className="ed-head" style={{ left: `${pct(playhead)}%` }} />
          </div>
          <div className="ed-hint">拖动两端裁剪 · 空格 播放 · I / O 设为起点 / 终点 · ← → 逐帧</div>
        </section>

        <aside className="ed-panel">
          <h2>导出</h2>
          <div className="ed-row">
            <label>格式</label>
            <Segmented<ExportFormat>
              value={format}
              options={[
                { value: 'mp4', label: 'MP4' },
                { value: 'gif', label: 'GIF' },
                { value: 'mov', label: 'MOV' },
              ]}
              onChange={setFormat}
            />
          </div>
          <div className="ed-row">
            <label>尺寸</label>
            <Select<number> value={width} options={sizes} onChange={setWidth} width={168} />
          </div>
          <div className="ed-row">
            <label>帧率</label>
            <Select<number> value={fps} options={rates} onChange={setFps} width={168} />
          </div>
          {!fast && (
            <div className="ed-row">
              <label>{format === 'gif' ? '色彩' : '画质'}</label>
              <Segmented<Quality>
                value={quality}
                options={[
                  { value: 'high', label: '高' },
                  { value: 'medium', label: '中' },
                  { value: 'low', label: '小' },
                ]}
                onChange={setQuality}
              />
            </div>
          )}
          {format !== 'gif' && (
            <div className="ed-row">
              <label>去掉声音</label>
              <Switch on={mute} onChange={setMute} />
            </div>
          )}
          {fast ? (
            <div className="ed-mode fast">
              <Zap size={18} />
              <div>
                <b>极速导出</b>
                <p>直接复制画面数据，不重新编码，画质无损，几秒完成</p>
              </div>
            </div>
          ) : format === 'gif' ? (
            <div className="ed-mode">
              <ImageIcon size={18} />
              <div>
                <b>GIF 调色板优化</b>
                <p>单次解码 + 智能调色板，清晰且体积更小</p>
              </div>
            </div>
          ) : (
            <div className="ed-mode">
              <Gauge size={18} />
              <div>
                <b>软件编码转码</b>
                <p>使用 x264 / x265 软件编码器重新编码，耗时随片段长度与尺寸增加</p>
              </div>
            </div>
          )}
          <div className="ed-row">
            <label>预计大小</label>
            <span className="ed-estimate">{estimate > 0 ? `约 ${formatSize(estimate)}` : '—'}</span>
          </div>
          <div className="ed-row">
            <label>保存到</label>
            <button type="button" className="btn ed-output" data-tip={output || undefined} title={output} onClick={chooseOutput}>
              <FilmIcon size={14} />
              <span>{fileName(output)}</span>
            </button>
          </div>

          <div className="ed-footer">
            {job ? (
              <div className="ed-job">
                <div className="ed-job-line">
                  <span>{job.stage}</span>
                  <span className="ed-job-pct">
                    {Math.round(job.progress * 100)}% {formatEta(job.eta)}
                  </span>
                </div>
                <div className={`ed-bar${job.progress < 0.01 ? ' indeterminate' : ''}`}>
                  <i style={{ width: `${Math.max(2, job.progress * 100)}%` }} />
                </div>
                <button
                  type="button"
                  className="btn ghost sm ed-cancel"
                  onClick={() => api.cancelExport(job.id).catch(() => {})}
                >
                  <X size={13} /> 取消
                </button>
              </div>
            ) : done ? (
              <div className="ed-done">
                <div className="ed-done-line">
                  <span className="ed-check">
                    <Check size={12} strokeWidth={3} />
                  </span>
                  导出完成 · {formatSize(done.size)} · 用时 {elapsedText(done.elapsed)} 秒
                </div>
                <div className="ed-done-actions">
                  <button type="button" className="btn" onClick={() => api.revealPath(done.path)}>
                    <FolderOpen size={14} /> 显示
                  </button>
                  <button
                    type="button"
                    className="btn"
                    onClick={() =>
                      // A failure is left to the page's rejection log.
                      api.copyFile(done.path).then(() => notify('已复制，可直接粘贴发送'))
                    }
                  >
                    <Copy size={14} /> 复制
                  </button>
                  <button type="button" className="btn" onClick={() => api.openPath(done.path)}>
                    <ExternalLink size={14} /> 打开
                  </button>
                </div>
                <button type="button" className="btn primary lg ed-export" onClick={startExport}>
                  再导出一份
                </button>
              </div>
            ) : (
              <button
                type="button"
                className="btn primary lg ed-export"
                disabled={!recording || !media || clip < 0.1}
                onClick={startExport}
              >
                导出 {format.toUpperCase()}
              </button>
            )}
          </div>
        </aside>
      </div>
      <NoticeStack />
    </div>
  );
}
