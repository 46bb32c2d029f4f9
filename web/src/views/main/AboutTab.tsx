// The about tab: version, update controls, what the program does, data folder.
import { useEffect, useState } from 'react';
import { CircleCheck, Download } from 'lucide-react';

import { api, isMac } from '../../api';
import { appIconUrl, RefreshCw, Sparkles } from '../../appIcon';
import { Segmented, SettingRow, Switch } from '../../ui';
import { formatDate, useEvent, type Settings } from '../../util';
import { archLabel, isConfiguredWebsite, platformLabel } from './logic';
import { updatePending, type AppInfo, type UpdateState, type Update } from './types';

const techRows = isMac
  ? [
      ['清晰', 'ScreenCaptureKit / 显卡硬件编码，按屏幕原生像素录制，文字边缘锐利'],
      ['快', '停止即得 MP4；裁剪导出直接复制视频流，不重新编码，几秒完成'],
      ['稳', '录制过程每 2 秒落盘一次，即使断电或崩溃也能找回已录内容'],
    ]
  : [
      ['清晰', 'X11 共享内存抓屏 / x264、x265 软件编码，按屏幕原生像素录制，文字边缘锐利'],
      ['快', '停止即得 MP4；裁剪导出直接复制视频流，不重新编码，几秒完成'],
      ['稳', '录制过程每 2 秒落盘一次，即使断电或崩溃也能找回已录内容'],
    ];

export function AboutTab({ settings, update }: { settings: Settings | null; update: Update }) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [state, setState] = useState<UpdateState | null>(null);
  // The updater may not be built into this program: its commands then
  // refuse, and the tab says so quietly instead of showing a failure.
  const [unavailable, setUnavailable] = useState(false);

  useEffect(() => {
    api.appInfo().then((i) => setInfo(i as AppInfo));
    api.updateState().then(
      (s) => setState(s as UpdateState),
      () => setUnavailable(true),
    );
  }, []);
  useEvent<UpdateState>('update://state', (s) => {
    setUnavailable(false);
    setState(s);
  });
  useEvent<number>('update://progress', (p) => setState((s) => (s ? { ...s, progress: p } : s)));

  const pending = updatePending(state);
  const checking = state?.status === 'checking';
  const check = () => {
    setState((s) => (s ? { ...s, status: 'checking' } : { status: 'checking' }));
    api.checkUpdate().then(
      (s) => setState(s as UpdateState),
      () => {
        setUnavailable(true);
        setState(null);
      },
    );
  };

  return (
    <div className="page about">
      <h1 className="page-title">关于与更新</h1>
      <div className="card about-card">
        <img className="about-icon" src={appIconUrl} width={76} height={76} alt="" />
        <div className="about-main">
          <div className="about-name">Ombrel</div>
          <div className="muted about-version">
            版本 {info?.version ?? '—'} · {info ? `${platformLabel(info.platform)} ${archLabel(info.platform, info.arch)}` : ''}
          </div>
          <div className="about-status">
            {unavailable && <span className="faint">未配置更新服务</span>}
            {state && pending && (
              <span className="pill accent">
                <Sparkles size={12} /> 新版本 {state.info?.version}
                {state.status === 'downloading' && ` 下载中 ${Math.round((state.progress ?? 0) * 100)}%`}
                {state.status === 'ready' && ' 已下载'}
              </span>
            )}
            {state?.status === 'upToDate' && (
              <span className="pill green">
                <CircleCheck size={12} /> 已是最新版本
              </span>
            )}
            {state?.status === 'error' && state.error && <span className="pill orange">{state.error}</span>}
            {state?.lastCheck ? <span className="faint">上次检查 {formatDate(state.lastCheck)}</span> : null}
          </div>
        </div>
        {pending ? (
          <button type="button" className="btn primary" onClick={() => void api.showUpdateWindow()}>
            <Download size={14} />
            {state?.status === 'ready' ? '重启更新' : '查看更新'}
          </button>
        ) : (
          <button type="button" className="btn" disabled={checking || unavailable} onClick={check}>
            <RefreshCw size={14} className={checking ? 'spin' : undefined} />
            {checking ? '检查中…' : '检查更新'}
          </button>
        )}
      </div>

      {settings && (
        <>
          <div className="group-title">软件更新</div>
          <div className="group">
            <SettingRow title="自动检查更新" desc="启动后和每隔几小时在后台检查一次">
              <Switch on={!!settings.autoCheckUpdate} onChange={(v) => void update({ autoCheckUpdate: v })} />
            </SettingRow>
            <SettingRow title="自动下载更新" desc="后台下载好后提示你重启，录制中绝不打扰">
              <Switch on={!!settings.autoDownloadUpdate} onChange={(v) => void update({ autoDownloadUpdate: v })} />
            </SettingRow>
            <SettingRow title="更新通道" desc="测试版能更早体验新功能，但可能不稳定">
              <Segmented
                value={String(settings.updateChannel ?? 'stable')}
                options={[
                  { value: 'stable', label: '正式版' },
                  { value: 'beta', label: '测试版' },
                ]}
                onChange={(v) => void update({ updateChannel: v })}
              />
            </SettingRow>
          </div>
        </>
      )}

      <div className="group-title">关于</div>
      <div className="group">
        {techRows.map(([title, desc]) => (
          <SettingRow key={title} title={title} desc={desc} />
        ))}
        {info && isConfiguredWebsite(info.website) && (
          <SettingRow title="官网">
            <button type="button" className="btn sm" onClick={() => void api.openUrl(info.website)}>
              访问
            </button>
          </SettingRow>
        )}
        <SettingRow title="日志与数据" desc={info?.dataDir ?? ''}>
          <button type="button" className="btn sm" disabled={!info} onClick={() => info && void api.openPath(info.dataDir)}>
            打开
          </button>
        </SettingRow>
      </div>
    </div>
  );
}
