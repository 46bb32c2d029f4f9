// A recording's picture: thumbnail or placeholder, duration chip, GIF tag.
import { fileSrc } from '../../api';
import { formatDuration } from '../../util';
import { isGif } from './logic';
import type { RecordingItem } from './types';

export function RecordingPicture({ item, lazy, children }: { item: RecordingItem; lazy?: boolean; children?: React.ReactNode }) {
  const src = fileSrc(item.thumb);
  return (
    <div className="rec-pic">
      {src ? <img src={src} alt="" loading={lazy ? 'lazy' : undefined} draggable={false} /> : <div className="rec-placeholder" />}
      {isGif(item.output) && <span className="rec-gif">GIF</span>}
      <span className="rec-dur tnum">{formatDuration(item.duration)}</span>
      {children}
    </div>
  );
}
