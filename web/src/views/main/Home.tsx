// The home tab: capture tiles, the recovery banner, recording options and
// the four most recent recordings.
import { useCallback, useEffect, useState } from 'react';
import {
  AppWindow,
  ArrowRight,
  ChevronRight,
  ClockArrowUp,
  Crop,
  Mic,
  Monitor,
  MousePointer2,
  Scan,
  ShieldAlert,
  Timer,
  Volume2,
} from 'lucide-react';

import { api, isMac } from '../../api';
import { Segmented, ShortcutBadge, Switch } from '../../ui';
import { errorText, formatDate, notify, useEvent, type Settings } from '../../util';
import { RecordingPicture } from './RecordingPicture';
import type { Permissions, RecordingItem, TabName, Update } from './types';

interface Props {
  settings: Settings;
  update: Update;
  screenAllowed: boolean;
  go: (tab: TabName) => void;
}

export function Home({ settings, update, screenAllowed, go }: Props) {
  const [recent, setRecent] = useState<RecordingItem[]>([]);
  const [pending, setPending] = useState(0);
  const hotkeys = settings.hotkeys ?? {};

  const reload = useCallback(() => {
    api.listRecordings().then((list) => setRecent((list as RecordingItem[]).slice(0, 4)));
  }, []);
  useEffect(() => {
    reload();
    api.pendingRecoveries().then((n) => setPending(Number(n) || 0));
  }, [reload]);
  useEvent('rec://finished', reload);
  useEvent('library://changed', reload);

  const blocked = isMac && !screenAllowed;
  const recover = () => {
    api.recoverRecordings().then(
      (n) => {
        notify(`已找回 ${n} 段录制`);
        setPending(0);
        reload();
      },
      (e) => notify(errorText(e), 'error'),
    );
  };

  const setMicrophone = async (on: boolean) => {
    if (on && isMac) {
      const p = (await api.getPermissions()) as Permissions;
      if (p.microphone === 'undetermined') {
        const answer = (await api.requestPermission('microphone')) as Permissions;
        if (answer.microphone !== 'granted') {
          notify('没有麦克风权限', 'error');
          return;
        }
      } else if (p.microphone !== 'granted') {
        notify('请先在系统设置里允许Ombrel使用麦克风', 'error');
        void api.openPrivacySettings('microphone');
        return;
      }
    }
    void update({ microphone: on });
  };

  const tiles = [
    { key: 'shot', color: 'green', icon: <Scan size={22} />, title: '截图', desc: '框选、标注、提取文字、钉图', badge: hotkeys.shot, run: () => api.startScreenshot(0, '') },
    { key: 'region', color: '', icon: <Crop size={22} />, title: '区域录制', desc: '框选屏幕任意区域', badge: hotkeys.record, run: () => api.startSelection('region') },
    { key: 'fullscreen', color: 'indigo', icon: <Monitor size={22} />, title: '全屏录制', desc: '录制整个显示器', badge: hotkeys.recordFullscreen, run: () => api.startSelection('fullscreen') },
    // Windows are recorded here too (the capture helper names one through XComposite).
    { key: 'window', color: 'purple', icon: <AppWindow size={22} />, title: '窗口录制', desc: '只录一个窗口，遮挡也不怕', badge: hotkeys.recordWindow, run: () => api.startSelection('window'), pick: true },
  ];

  return (
    <div className="page home">
      <h1 className="page-title">开始</h1>
      <p className="page-sub muted">
        随时按 <ShortcutBadge shortcut={hotkeys.shot} /> 截图，按 <ShortcutBadge shortcut={hotkeys.record} /> 录屏（再按一次结束）
      </p>

      {blocked && (
        <button type="button" className="banner warn" onClick={() => go('permissions')}>
          <ShieldAlert size={20} />
          <span className="banner-text">
            <b>还差一步：允许Ombrel录制屏幕</b>
            <span>macOS 需要你手动授权一次，之后就不用再管了</span>
          </span>
          <ArrowRight size={16} />
        </button>
      )}

      {pending > 0 && (
        <div className="banner info">
          <ClockArrowUp size={20} />
          <span className="banner-text">
            <b>发现 {pending} 段未保存完的录制</b>
            <span>上次录制被意外中断，已录下的内容可以找回</span>
          </span>
          <button type="button" className="btn primary sm" onClick={recover}>
            找回
          </button>
        </div>
      )}

      <div className="tiles">
        {tiles.map((t) => (
          <button
            type="button"
            key={t.key}
            className="tile card"
            data-tile={t.key}
            onClick={() => (blocked ? go('permissions') : void t.run())}
          >
            <span className={`tile-icon ${t.color}`}>{t.icon}</span>
            <span className="tile-title">{t.title}</span>
            <span className="tile-desc muted">{t.desc}</span>
            {t.pick && !t.badge ? <span className="kbd">点击选择</span> : <ShortcutBadge shortcut={t.badge} />}
          </button>
        ))}
      </div>

      <div className="section-head">
        <h2>录制选项</h2>
      </div>
      <div className="group">
        <Row title="画质" desc="按屏幕原生像素录制，「高清」已足够清晰锐利">
          <Segmented
            value={settings.quality as string}
            options={[
              { value: 'standard', label: '标准', tip: '文件最小' },
              { value: 'high', label: '高清', tip: '推荐' },
              { value: 'ultra', label: '超清', tip: '接近无损' },
            ]}
            onChange={(v) => void update({ quality: v })}
          />
        </Row>
        <Row title="帧率" desc="演示操作、滚动网页选 60 更顺滑">
          <Segmented
            value={settings.fps as number}
            options={[
              { value: 30, label: '30' },
              { value: 60, label: '60' },
            ]}
            onChange={(v) => void update({ fps: v })}
          />
        </Row>
        <Row title="保存为" desc="GIF 适合发群聊、写文档；视频以后也能随时转 GIF">
          <Segmented
            value={settings.format as string}
            options={[
              { value: 'mp4', label: 'MP4 视频' },
              { value: 'gif', label: 'GIF 动图' },
            ]}
            onChange={(v) => void update({ format: v })}
          />
        </Row>
        <Row icon={<Volume2 size={16} />} title="录制电脑声音">
          <Switch on={!!settings.systemAudio} onChange={(v) => void update({ systemAudio: v })} />
        </Row>
        <Row icon={<Mic size={16} />} title="录制麦克风">
          <Switch on={!!settings.microphone} onChange={(v) => void setMicrophone(v)} />
        </Row>
        <Row icon={<MousePointer2 size={16} />} title="显示鼠标指针">
          <Switch on={!!settings.showCursor} onChange={(v) => void update({ showCursor: v })} />
        </Row>
        <Row icon={<Timer size={16} />} title="开始前倒计时">
          <Segmented
            value={settings.countdown as number}
            options={[
              { value: 0, label: '关' },
              { value: 3, label: '3 秒' },
              { value: 5, label: '5 秒' },
            ]}
            onChange={(v) => void update({ countdown: v })}
          />
        </Row>
      </div>

      <div className="section-head">
        <h2>最近录制</h2>
        {recent.length > 0 && (
          <button type="button" className="link" onClick={() => go('library')}>
            全部 <ChevronRight size={14} />
          </button>
        )}
      </div>
      {recent.length === 0 ? (
        <div className="empty-box faint">录好的视频会出现在这里</div>
      ) : (
        <div className="recent">
          {recent.map((r) => (
            <button type="button" key={r.id} className="recent-card" data-tip="打开编辑" onClick={() => void api.openEditor(r.id)}>
              <RecordingPicture item={r} />
              <span className="rec-name">{r.name}</span>
              <span className="rec-meta faint">{formatDate(r.createdAt)}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function Row({ icon, title, desc, children }: { icon?: React.ReactNode; title: string; desc?: string; children: React.ReactNode }) {
  return (
    <div className="row">
      <div className="label">
        <div className="title">
          {icon && <span className="row-icon">{icon}</span>}
          {title}
        </div>
        {desc && <div className="desc">{desc}</div>}
      </div>
      <div className="ctrl">{children}</div>
    </div>
  );
}
