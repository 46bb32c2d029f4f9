// The timeline's filmstrip: `count` frames of the recording drawn side by
// side, read through a second, muted video element one seek at a time.
import { useEffect, useRef } from 'react';

export function Filmstrip({ src, duration, count }: { src: string; duration: number; count: number }) {
  const strip = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    el.replaceChildren();
    if (!src || !(duration > 0) || !(count > 0)) return;
    const canvases: HTMLCanvasElement[] = [];
    for (let i = 0; i < count; i++) {
      const c = document.createElement('canvas');
      c.width = 160;
      c.height = 90;
      canvases.push(c);
      el.appendChild(c);
    }
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    let stopped = false;
    let i = 0;
    const seekNext = () => {
      if (stopped || i >= count) return;
      video.currentTime = Math.min(duration - 0.05, ((i + 0.5) / count) * duration);
    };
    const onSeeked = () => {
      if (stopped) return;
      const c = canvases[i];
      if (c && video.videoWidth > 0 && video.videoHeight > 0) {
        c.width = Math.round((90 * video.videoWidth) / video.videoHeight);
        c.height = 90;
        c.getContext('2d')?.drawImage(video, 0, 0, c.width, c.height);
      }
      i += 1;
      seekNext();
    };
    video.addEventListener('loadeddata', seekNext, { once: true });
    video.addEventListener('seeked', onSeeked);
    video.src = src;
    return () => {
      stopped = true;
      video.removeEventListener('seeked', onSeeked);
      video.removeAttribute('src');
      video.load();
    };
  }, [src, duration, count]);

  return <div className="filmstrip" ref={strip} />;
}
