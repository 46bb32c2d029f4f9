// The update window: the updater's state and the action that fits it.
import { useEffect, useState } from 'react';
import { AlertCircle, CheckCircle2 } from 'lucide-react';

import { api, isMac } from '../api';
import { appIconUrl, RefreshCw, Sparkles } from '../appIcon';
import { currentWindow } from '../shell';
import { errorText, formatDate, useEvent, useSettings, useTheme } from '../util';
import { buttonsFor, noteBlocks, statusOf, type UpdateState } from './update/releaseNotes';
import './update/update.css';

function ReleaseNotes({ notes }: { notes: string }) {
  return (
    <div className="up-notes">
      {noteBlocks(notes).map((b, i) => {
        switch (b.kind) {
          case 'gap':
            return <div key={i} className="gap" />;
          case 'heading':
            return <h4 key={i}>{b.text}</h4>;
          case 'item':
            return (
              <ul key={i}>
                <li>{b.text}</li>
              </ul>
            );
          default:
            return <p key={i}>{b.text}</p>;
        }
      })}
    </div>
  );
}

const close = () => {
  void currentWindow.close().catch(() => {});
};

export default function Update() {
  const [settings] = useSettings();
  useTheme(settings?.theme);
  const [state, setState] = useState<UpdateState | null>(null);
  const [progress, setProgress] = useState(0);
  const [note, setNote] = useState('');

  useEffect(() => {
    let alive = true;
    api.updateState().then(
      (s) => {
        if (!alive) return;
        const st = s as UpdateState;
        setState(st);
        setProgress(st.progress ?? 0);
        if (st.status === 'idle' || st.status === 'upToDate' || st.status === 'error') {
          api.checkUpdate().then(
            (c) => alive && setState(c as UpdateState),
            () => {},
          );
        }
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  useEvent<UpdateState>('update://state', (s) => {
    setState(s);
    setProgress(s.progress ?? 0);
  });
  useEvent<number>('update://progress', (p) => setProgress(p));

  const status = statusOf(state);
  const offer = state?.info ?? null;
  const mandatory = offer?.mandatory === true;
  const buttons = buttonsFor(state, isMac);
  const percent = Math.round(progress * 100);

  const recheck = () => {
    setState((s) => (s ? { ...s, status: 'checking' } : s));
    api.checkUpdate().then(
      (c) => setState(c as UpdateState),
      () => {},
    );
  };
  const updateAction = () => {
    setNote('');
    const run = status === 'ready' ? api.installUpdate : status === 'available' || status === 'error' ? api.downloadUpdate : null;
    if (!run) return;
    run().catch((e: unknown) => setNote(errorText(e)));
  };

  let heading: React.ReactNode = null;
  let line: React.ReactNode = null;
  if (status === 'checking') {
    heading = '正在检查更新…';
    line = `当前版本 ${state?.currentVersion ?? ''}`;
  } else if (status === 'upToDate') {
    heading = (
      <>
        <CheckCircle2 size={20} className="ok" /> 已是最新版本
      </>
    );
    line = `Ombrel ${state?.currentVersion ?? ''}${state?.lastCheck ? ` · 检查于 ${formatDate(state.lastCheck)}` : ''}`;
  } else if (status === 'error') {
    heading = (
      <>
        <AlertCircle size={20} className="bad" /> {state?.configured === false ? '暂未开启在线更新' : '更新失败'}
      </>
    );
    line = state?.error ?? '';
  } else if (offer && status !== 'idle') {
    heading = (
      <>
        <Sparkles size={19} className="spark" /> Ombrel {offer.version} {status === 'ready' ? '已准备好' : '可用'}
      </>
    );
    line = `当前 ${offer.currentVersion ?? ''}${offer.date ? ` · 发布于 ${offer.date.slice(0, 10)}` : ''}${
      mandatory ? ' · 重要更新' : ''
    }`;
  }

  return (
    <div className="view view-update update-win">
      <div className="up-drag" />
      <div className="up-head">
        <img className="up-icon" src={appIconUrl} alt="" width={84} height={84} />
        {heading !== null && <h1>{heading}</h1>}
        {line !== null && <p className="muted tnum">{line}</p>}
      </div>
      {offer && status !== 'checking' && status !== 'upToDate' && (
        <div className="up-body">
          <div className="up-notes-title">更新内容</div>
          <ReleaseNotes notes={offer.notes ? offer.notes : '修复问题，提升稳定性。'} />
        </div>
      )}
      <div className="up-foot">
        {(status === 'downloading' || status === 'installing') && (
          <div className="up-progress">
            <div className="progress">
              <i style={{ width: `${percent}%` }} />
            </div>
            <span className="muted tnum">{status === 'installing' ? '正在安装…' : `正在下载 ${percent}%`}</span>
          </div>
        )}
        {note && <div className="up-err">{note}</div>}
        <div className="up-buttons">
          {buttons.skip && (
            <button className="btn ghost" onClick={() => api.skipUpdate().then(close, () => {})}>
              跳过此版本
            </button>
          )}
          <span className="up-space" />
          {buttons.recheck && (
            <button className="btn" disabled={status === 'checking'} onClick={recheck}>
              <RefreshCw size={14} className={status === 'checking' ? 'spin' : undefined} /> 重新检查
            </button>
          )}
          {buttons.ok && (
            <button className="btn primary" onClick={close}>
              好的
            </button>
          )}
          {buttons.close && (
            <button className="btn" onClick={close}>
              关闭
            </button>
          )}
          {buttons.retry && (
            <button className="btn primary" onClick={offer ? updateAction : recheck}>
              重试
            </button>
          )}
          {buttons.later && (
            <button className="btn" onClick={close}>
              稍后
            </button>
          )}
          {buttons.primary && (
            <button className="btn primary" disabled={buttons.primary.disabled} onClick={updateAction}>
              {buttons.primary.label}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
