// The main window: a sidebar with the tabs and a content area showing one
// tab at a time. The core brings the window forward on a tab with `nav`.
import { useEffect, useState } from 'react';
import { CircleDot, Info, Keyboard, Settings as Gear, ShieldAlert } from 'lucide-react';

import { api, isMac } from '../api';
import { appIconUrl, Sparkles } from '../appIcon';
import { FilmIcon, NoticeStack } from '../ui';
import { useEvent, useSettings, useTheme } from '../util';
import { AboutTab } from './main/AboutTab';
import { Home } from './main/Home';
import { Library } from './main/Library';
import { PermissionsTab } from './main/PermissionsTab';
import { SettingsTab } from './main/SettingsTab';
import { ShortcutsTab } from './main/ShortcutsTab';
import { updatePending, type Permissions, type TabName, type UpdateState } from './main/types';
import './main/main.css';

const tabs: { tab: TabName; label: string; icon: React.ReactNode }[] = [
  { tab: 'home', label: '首页', icon: <CircleDot size={16} /> },
  { tab: 'library', label: '最近录制', icon: <FilmIcon size={16} /> },
  { tab: 'settings', label: '设置', icon: <Gear size={16} /> },
  { tab: 'shortcuts', label: '快捷键', icon: <Keyboard size={16} /> },
  { tab: 'about', label: '关于与更新', icon: <Info size={16} /> },
];

function urlTab(): string {
  return new URLSearchParams(window.location.search).get('tab') ?? 'home';
}

export default function MainWindow() {
  const [tab, setTab] = useState<string>(urlTab);
  const [settings, update] = useSettings();
  const [screenAllowed, setScreenAllowed] = useState(true);
  const [updateState, setUpdateState] = useState<UpdateState | null>(null);
  useTheme(settings?.theme);

  useEffect(() => {
    // Without an updater in this build the command refuses: nothing to show.
    api.updateState().then(
      (s) => setUpdateState(s as UpdateState),
      () => {},
    );
    if (!isMac) return;
    const refresh = () =>
      api.getPermissions().then(
        (p) => setScreenAllowed((p as Permissions).screen),
        () => {},
      );
    refresh();
    window.addEventListener('focus', refresh);
    return () => window.removeEventListener('focus', refresh);
  }, []);

  const onboarded = settings?.onboarded;
  useEffect(() => {
    if (onboarded === false && isMac && tab === 'home' && urlTab() === 'home') setTab('permissions');
    // Only a change of `onboarded` runs the test again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onboarded]);

  useEvent<string>('nav', (t) => setTab(String(t)));
  useEvent<UpdateState>('update://state', (s) => setUpdateState(s));
  // update://state carries no progress while a package downloads; the
  // progress events do.
  useEvent<number>('update://progress', (p) => setUpdateState((s) => (s ? { ...s, progress: p } : s)));

  const pending = updatePending(updateState);
  const finishOnboarding = () => {
    void update({ onboarded: true });
    setTab('home');
  };

  let page: React.ReactNode = null;
  if (tab === 'home') page = settings && <Home settings={settings} update={update} screenAllowed={screenAllowed} go={setTab} />;
  else if (tab === 'library') page = <Library />;
  else if (tab === 'settings') page = settings && <SettingsTab settings={settings} update={update} />;
  else if (tab === 'shortcuts') page = settings && <ShortcutsTab settings={settings} update={update} />;
  else if (tab === 'about') page = <AboutTab settings={settings} update={update} />;
  else if (tab === 'permissions') page = <PermissionsTab settings={settings} finish={finishOnboarding} />;

  return (
    <div className="main-window">
      <aside className="sidebar">
        <div className="drag-strip drag" />
        <div className="brand drag">
          <img src={appIconUrl} width={36} height={36} alt="" />
          <div>
            <div className="brand-name">Ombrel</div>
            <div className="brand-sub muted">截图 · 录屏</div>
          </div>
        </div>
        <nav className="tabs">
          {tabs.map((t) => (
            <button
              type="button"
              key={t.tab}
              data-tab={t.tab}
              className={`tab${tab === t.tab ? ' active' : ''}`}
              aria-current={tab === t.tab ? 'page' : undefined}
              onClick={() => setTab(t.tab)}
            >
              {t.icon}
              <span>{t.label}</span>
              {t.tab === 'about' && pending && <i className="tab-dot" />}
            </button>
          ))}
          {isMac && !screenAllowed && (
            <button type="button" className="tab perm" data-tab="permissions" onClick={() => setTab('permissions')}>
              <ShieldAlert size={16} />
              <span>授权屏幕录制</span>
              <i className="tab-dot red" />
            </button>
          )}
        </nav>
        {pending && updateState?.info && (
          <button type="button" className="update-card" onClick={() => void api.showUpdateWindow()}>
            <Sparkles size={16} />
            <span>
              <b>
                {updateState.status === 'ready' ? '更新已就绪' : updateState.status === 'downloading' ? '正在下载更新' : '发现新版本'}
              </b>
              <span>
                {updateState.info.version}
                {updateState.status === 'ready' && ' · 点击重启更新'}
                {updateState.status === 'downloading' && ` · ${Math.round((updateState.progress ?? 0) * 100)}%`}
              </span>
            </span>
          </button>
        )}
      </aside>
      <section className="content">
        <div className="drag-strip content-drag drag" />
        <div className="scroller" key={tab} data-page={tab}>
          {page}
        </div>
        <NoticeStack />
      </section>
    </div>
  );
}
