// The shortcuts tab: the global shortcuts and the keys of the screenshot window.
import { useEffect, useState } from 'react';
import { Circle, ExternalLink, Grid3x3, Hash, Highlighter, MoveUpRight, Pencil, RotateCcw, Square, Type } from 'lucide-react';

import { api, isMac } from '../../api';
import { KeyCaps, ShortcutField } from '../../ui';
import { formatShortcut, notify, shortcutActions, type ActionRow, type Settings, type ShortcutMap } from '../../util';
import { changeShortcut } from './logic';
import type { Update } from './types';

interface Defaults {
  hotkeys: ShortcutMap;
  shotKeys: ShortcutMap;
}

const toolIcons: Record<string, React.ReactNode> = {
  rect: <Square size={15} />,
  ellipse: <Circle size={15} />,
  arrow: <MoveUpRight size={15} />,
  pen: <Pencil size={15} />,
  marker: <Highlighter size={15} />,
  mosaic: <Grid3x3 size={15} />,
  text: <Type size={15} />,
  number: <Hash size={15} />,
};

function runs(rows: ActionRow[]): ActionRow[][] {
  const out: ActionRow[][] = [];
  for (const r of rows) {
    const last = out[out.length - 1];
    if (last && last[0].section === r.section) last.push(r);
    else out.push([r]);
  }
  return out;
}

export function ShortcutsTab({ settings, update }: { settings: Settings; update: Update }) {
  const [defaults, setDefaults] = useState<Defaults | null>(null);
  useEffect(() => {
    api.defaultShortcuts().then((d) => setDefaults(d as Defaults));
  }, []);

  const field = (scope: 'global' | 'shot', row: ActionRow, compact?: boolean) => {
    const map = (scope === 'global' ? settings.hotkeys : settings.shotKeys) ?? {};
    const defs = defaults ? (scope === 'global' ? defaults.hotkeys : defaults.shotKeys) : undefined;
    return (
      <ShortcutField
        scope={scope}
        compact={compact}
        value={map[row.id] ?? ''}
        defaultValue={defs ? (defs[row.id] ?? '') : undefined}
        onChange={(spec) => changeShortcut(settings, update, scope, row.id, spec)}
      />
    );
  };

  // One labelled group of rows per section.
  const sectionRows = (rows: ActionRow[], scope: 'global' | 'shot') =>
    runs(rows).map((run) => (
      <div className="sc-run" key={run[0].section}>
        <div className="section-label">{run[0].section}</div>
        {run.map((row) => (
          <div className="row" key={row.id} data-action={row.id}>
            <div className="label">
              <div className="title">{row.label}</div>
              {row.desc && <div className="desc">{row.desc}</div>}
            </div>
            <div className="ctrl">{field(scope, row)}</div>
          </div>
        ))}
      </div>
    ));

  const restoreGlobal = async () => {
    if (!defaults) return;
    const failed = await update({ hotkeys: defaults.hotkeys });
    if (failed.length) notify(`${failed.map((f) => formatShortcut(f)).join('、')} 被其他软件占用了，换一个试试`, 'error');
    else notify('全局快捷键已恢复默认');
  };
  const restoreShot = async () => {
    if (!defaults) return;
    await update({ shotKeys: defaults.shotKeys });
    notify('截图快捷键已恢复默认');
  };

  const shotRows = shortcutActions('shot');
  const tools = shotRows.filter((r) => r.section === '标注工具');
  const shift = isMac ? '⇧' : 'Shift';

  return (
    <div className="page shortcuts">
      <h1 className="page-title">快捷键</h1>
      <p className="page-sub muted">
        点一下右边的按键框，再按下新的组合键 · <KeyCaps caps={[isMac ? '⌫' : 'Delete']} /> 清除 · <KeyCaps caps={['Esc']} /> 取消
      </p>

      <div className="group-head">
        <div className="group-title">
          全局快捷键 <span className="faint">在任何软件里都能用</span>
        </div>
        <button type="button" className="link" disabled={!defaults} onClick={() => void restoreGlobal()}>
          <RotateCcw size={12} /> 恢复默认
        </button>
      </div>
      <div className="group" data-scope="global">
        {sectionRows(shortcutActions('global'), 'global')}
      </div>

      {isMac && (
        <div className="tip-box">
          <span>
            想用 <KeyCaps shortcut="Cmd+Shift+4" /> 代替系统截图？先在「系统设置 › 键盘 › 键盘快捷键 › 截屏」里关掉系统的，再回来设置。
          </span>
          <button type="button" className="link" onClick={() => void api.openKeyboardSettings()}>
            打开键盘设置 <ExternalLink size={12} />
          </button>
        </div>
      )}

      <div className="group-head">
        <div className="group-title">
          截图时 <span className="faint">只在截图界面里生效，可以只用一个字母</span>
        </div>
        <button type="button" className="link" disabled={!defaults} onClick={() => void restoreShot()}>
          <RotateCcw size={12} /> 恢复默认
        </button>
      </div>
      <div className="group" data-scope="shot">
        {sectionRows(shotRows.filter((r) => r.section !== '标注工具'), 'shot')}
        <div className="sc-run">
          <div className="section-label">标注工具</div>
          <div className="tool-grid">
            {tools.map((row) => (
              <div className="tool-tile" key={row.id} data-action={row.id}>
                <span className="tool-icon">{toolIcons[row.id]}</span>
                <span className="tool-name">{row.label}</span>
                {field('shot', row, true)}
              </div>
            ))}
          </div>
        </div>
      </div>

      <div className="fixed-keys muted">
        <b>固定按键</b>
        <span>
          <KeyCaps caps={['Esc']} /> 退出
        </span>
        <span>
          <KeyCaps caps={[isMac ? '↩' : 'Enter']} /> 完成并复制
        </span>
        <span>
          <KeyCaps caps={['←', '↑', '→', '↓']} /> 微调选区，按住 <KeyCaps caps={[shift]} /> 每次 10 像素
        </span>
        <span>
          按住 <KeyCaps caps={[shift]} /> 画正方形、正圆、水平或 45° 箭头
        </span>
        <span>右键：重新框选 / 退出</span>
      </div>
    </div>
  );
}
