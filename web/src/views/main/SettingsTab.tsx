// The settings tab: every setting that is not a recording option of home.
import { useEffect, useState } from 'react';
import { FolderOpen } from 'lucide-react';

import { api, isMac } from '../../api';
import { openDialog, Segmented, Select, SettingRow, Switch } from '../../ui';
import { notify, type Settings } from '../../util';
import type { Update } from './types';

interface Mic {
  id: string;
  name: string;
  default?: boolean;
}

function FolderRow({ title, path, pickerTitle, onPick }: { title: string; path: string; pickerTitle: string; onPick: (p: string) => void }) {
  return (
    <SettingRow title={title} desc={path}>
      <button type="button" className="btn sm" onClick={() => void api.openPath(path)}>
        <FolderOpen size={13} />
        打开
      </button>
      <button
        type="button"
        className="btn sm"
        onClick={async () => {
          const chosen = await openDialog({ directory: true, defaultPath: path, title: pickerTitle });
          if (typeof chosen === 'string') onPick(chosen);
        }}
      >
        更改…
      </button>
    </SettingRow>
  );
}

export function SettingsTab({ settings, update }: { settings: Settings; update: Update }) {
  const [mics, setMics] = useState<Mic[]>([]);
  const [fileName, setFileName] = useState(String(settings.fileNameTemplate ?? ''));
  useEffect(() => {
    api.listMics().then((list) => setMics(list as Mic[]));
  }, []);
  const set = (patch: Partial<Settings>) => void update(patch);

  return (
    <div className="page settings">
      <h1 className="page-title">设置</h1>

      <div className="group-title">截图</div>
      <div className="group">
        <SettingRow title="完成截图时" desc="点 ✓ 或按回车：复制到剪贴板，可以直接粘贴到微信、文档里">
          <Segmented
            value={!!settings.shotAutoSave}
            options={[
              { value: false, label: '只复制' },
              { value: true, label: '复制并保存' },
            ]}
            onChange={(v) => set({ shotAutoSave: v })}
          />
        </SettingRow>
        <FolderRow title="截图保存位置" path={String(settings.shotDir ?? '')} pickerTitle="选择截图保存位置" onPick={(p) => set({ shotDir: p })} />
        <SettingRow title="保存格式" desc="PNG 无损清晰；JPG 文件更小">
          <Segmented
            value={settings.shotFormat as string}
            options={[
              { value: 'png', label: 'PNG' },
              { value: 'jpg', label: 'JPG' },
            ]}
            onChange={(v) => set({ shotFormat: v })}
          />
        </SettingRow>
        <SettingRow title="放大镜" desc="框选时显示像素放大与取色，按 C 复制颜色值">
          <Switch on={!!settings.shotMagnifier} onChange={(v) => set({ shotMagnifier: v })} />
        </SettingRow>
        <SettingRow title="自动识别窗口" desc="鼠标移到窗口上自动高亮，单击直接截取该窗口">
          <Switch on={!!settings.shotWindowSnap} onChange={(v) => set({ shotWindowSnap: v })} />
        </SettingRow>
      </div>

      <div className="group-title">录屏保存</div>
      <div className="group">
        <FolderRow title="保存位置" path={String(settings.saveDir ?? '')} pickerTitle="选择录屏保存位置" onPick={(p) => set({ saveDir: p })} />
        <SettingRow title="文件名" desc="可用 {date} 日期、{time} 时间、{datetime}">
          <input
            className="input"
            style={{ width: 200 }}
            name="fileNameTemplate"
            value={fileName}
            onChange={(e) => setFileName(e.target.value)}
            onBlur={() => {
              const t = fileName.trim();
              if (t) set({ fileNameTemplate: t });
            }}
          />
        </SettingRow>
        <SettingRow title="录完之后">
          <Select
            value={String(settings.afterRecord ?? 'toast')}
            options={[
              { value: 'toast', label: '右下角显示预览卡片' },
              { value: 'editor', label: '直接打开剪辑窗口' },
              { value: 'reveal', label: isMac ? '在访达中显示' : '打开所在文件夹' },
              { value: 'none', label: '什么都不做' },
            ]}
            onChange={(v) => set({ afterRecord: v })}
          />
        </SettingRow>
      </div>

      <div className="group-title">录制</div>
      <div className="group">
        <SettingRow title="视频编码" desc="H.264 兼容所有设备和网站；HEVC 同画质体积小约 35%，但部分 Windows 电脑播放需要插件">
          <Segmented
            value={settings.codec as string}
            options={[
              { value: 'h264', label: 'H.264' },
              { value: 'hevc', label: 'HEVC' },
            ]}
            onChange={(v) => set({ codec: v })}
          />
        </SettingRow>
        <SettingRow title="麦克风" desc="录制讲解时使用的设备">
          <Select
            value={String(settings.micDevice ?? '')}
            options={[{ value: '', label: '系统默认' }, ...mics.map((m) => ({ value: m.id, label: m.name }))]}
            onChange={(v) => set({ micDevice: v })}
          />
        </SettingRow>
        <SettingRow title="记住上次的录制区域" desc="下次框选时直接沿用，按 Esc 可清除">
          <Switch on={!!settings.rememberRegion} onChange={(v) => set({ rememberRegion: v })} />
        </SettingRow>
        <SettingRow title="显示录制范围边框" desc="区域录制时在四周显示红框（不会被录进视频）">
          <Switch on={!!settings.showBorder} onChange={(v) => set({ showBorder: v })} />
        </SettingRow>
        {/* The tray indicator shows the elapsed time as its label beside the icon. */}
        <SettingRow title={isMac ? '菜单栏显示录制时长' : '托盘图标旁显示录制时长'}>
          <Switch on={!!settings.menubarTimer} onChange={(v) => set({ menubarTimer: v })} />
        </SettingRow>
      </div>

      <div className="group-title">GIF</div>
      <div className="group">
        <SettingRow title="默认宽度" desc="宽度越小文件越小，聊天软件里 960 已经很清楚">
          <Select
            value={Number(settings.gifWidth ?? 960)}
            options={[480, 640, 800, 960, 1280, 1600].map((w) => ({ value: w, label: `${w} 像素` }))}
            onChange={(v) => set({ gifWidth: v })}
          />
        </SettingRow>
        <SettingRow title="默认帧率">
          <Select
            value={Number(settings.gifFps ?? 15)}
            options={[10, 12, 15, 20, 24, 30].map((f) => ({ value: f, label: `${f} 帧/秒` }))}
            onChange={(v) => set({ gifFps: v })}
          />
        </SettingRow>
        <SettingRow title="色彩">
          <Segmented
            value={settings.gifQuality as string}
            options={[
              { value: 'high', label: '高' },
              { value: 'medium', label: '中' },
              { value: 'low', label: '小' },
            ]}
            onChange={(v) => set({ gifQuality: v })}
          />
        </SettingRow>
      </div>

      <div className="group-title">通用</div>
      <div className="group">
        <SettingRow title="外观">
          <Segmented
            value={String(settings.theme ?? 'system')}
            options={[
              { value: 'system', label: '跟随系统' },
              { value: 'light', label: '浅色' },
              { value: 'dark', label: '深色' },
            ]}
            onChange={(v) => set({ theme: v })}
          />
        </SettingRow>
        <SettingRow title="开机自动启动" desc={isMac ? '启动后安静地待在菜单栏，随时按快捷键录制' : '启动后安静地待在托盘，随时按快捷键录制'}>
          <Switch on={!!settings.launchAtLogin} onChange={(v) => set({ launchAtLogin: v })} />
        </SettingRow>
        <SettingRow
          title={isMac ? '在程序坞中显示图标' : '在任务栏中显示'}
          desc={isMac ? '关闭后只在菜单栏显示，打开窗口时临时出现' : '关闭后只在托盘显示，打开窗口时临时出现'}
        >
          <Switch on={!!settings.showDockIcon} onChange={(v) => set({ showDockIcon: v })} />
        </SettingRow>
        <SettingRow title="恢复默认设置">
          <button
            type="button"
            className="btn sm"
            onClick={() => api.resetSettings().then(() => notify('已恢复默认设置'))}
          >
            恢复
          </button>
        </SettingRow>
      </div>
    </div>
  );
}
