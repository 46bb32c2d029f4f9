// The first-run page: screen and microphone access.
import { useCallback, useEffect, useState } from 'react';
import { Check, Mic, MonitorPlay, RefreshCw } from 'lucide-react';

import { api, isMac } from '../../api';
import { appIconUrl } from '../../appIcon';
import { ShortcutBadge } from '../../ui';
import type { Settings } from '../../util';
import type { Permissions } from './types';

export function PermissionsTab({ settings, finish }: { settings: Settings | null; finish: () => void }) {
  const [perms, setPerms] = useState<Permissions | null>(null);
  const [requested, setRequested] = useState(false);

  const refresh = useCallback(() => {
    api.getPermissions().then((p) => setPerms(p as Permissions));
  }, []);
  useEffect(() => {
    refresh();
    const timer = setInterval(refresh, 1500);
    window.addEventListener('focus', refresh);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
    };
  }, [refresh]);

  const screenDone = !isMac || perms?.screen === true;
  const micDone = perms?.microphone === 'granted';

  const askScreen = async () => {
    const p = (await api.requestPermission('screen')) as Permissions;
    setPerms(p);
    setRequested(true);
    if (!p.screen) void api.openPrivacySettings('screen');
  };
  const askMic = async () => {
    if (perms?.microphone === 'undetermined') setPerms((await api.requestPermission('microphone')) as Permissions);
    else void api.openPrivacySettings('microphone');
  };

  return (
    <div className="page permissions">
      <img className="perm-icon" src={appIconUrl} width={96} height={96} alt="" />
      <h1 className="page-title">欢迎使用Ombrel</h1>
      <p className="muted perm-lead">原生画质录屏，停止即得 MP4，剪辑和转 GIF 都是秒级完成。</p>

      <div className="card step">
        <span className="step-icon blue">
          <MonitorPlay size={20} />
        </span>
        <div className="step-text">
          <b>允许录制屏幕</b>
          <span className="muted">
            {screenDone
              ? '已授权'
              : requested
                ? '在打开的「系统设置」里找到「Ombrel」并打开开关。若提示重新打开，照做即可'
                : 'macOS 要求每个录屏软件都要手动授权一次'}
          </span>
        </div>
        {screenDone ? (
          <Check className="step-done" size={20} />
        ) : (
          <button type="button" className="btn primary" onClick={() => void askScreen()}>
            {requested ? '打开系统设置' : '去授权'}
          </button>
        )}
      </div>

      <div className="card step">
        <span className="step-icon orange">
          <Mic size={20} />
        </span>
        <div className="step-text">
          <b>允许使用麦克风（可选）</b>
          <span className="muted">{micDone ? '已授权' : '需要录制讲解声音时再开也可以'}</span>
        </div>
        {micDone ? (
          <Check className="step-done" size={20} />
        ) : (
          <button type="button" className="btn" onClick={() => void askMic()}>
            授权
          </button>
        )}
      </div>

      {screenDone && settings && (
        <p className="muted perm-hint">
          以后在任何地方按 <ShortcutBadge shortcut={settings.hotkeys?.record} /> 就能开始录制，Ombrel会安静地待在{isMac ? '菜单栏' : '托盘'}。
        </p>
      )}

      <div className="perm-buttons">
        {!screenDone && (
          <button type="button" className="btn" onClick={refresh}>
            <RefreshCw size={14} /> 我已授权，刷新
          </button>
        )}
        <button type="button" className="btn primary lg" disabled={isMac && !screenDone} onClick={finish}>
          开始使用
        </button>
        {!screenDone && (
          <button type="button" className="btn" onClick={finish}>
            稍后再说
          </button>
        )}
      </div>
    </div>
  );
}
