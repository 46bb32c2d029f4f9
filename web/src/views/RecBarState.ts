// What the bar and the frame read from the recording state.
import { useEffect, useRef, useState } from 'react';

import { api, listenPayload } from '../api';
import type { EventReads } from '../shell';
import type { RecState } from '../util';

/** Paused when the state says so, by its flag or its phase. */
export function isPaused(state: RecState | null): boolean {
  return !!state && (state.paused === true || state.phase === 'paused');
}

/**
 * The part of the recording state a view shows, taken from `recording_status`
 * once and then from every `rec://state`. The view renders again only when
 * what `pick` makes of a state differs (by `same`) from what it shows: the
 * states come four times a second, and most of them change nothing on screen;
 * `reads` names the fields `pick` reads, so that the shell need not even send
 * those states to the page.
 */
export function useRecView<T>(
  pick: (state: RecState | null) => T,
  same: (a: T, b: T) => boolean,
  reads?: EventReads,
): T {
  const [view, setView] = useState<T>(() => pick(null));
  // What is on screen, compared here rather than in a state updater: an
  // updater still has React schedule and run a render for every state.
  const shown = useRef(view);
  useEffect(() => {
    let alive = true;
    const take = (s: RecState | null) => {
      const next = pick(s);
      if (same(shown.current, next)) return;
      shown.current = next;
      setView(next);
    };
    api.recordingStatus().then(
      (s) => alive && take(s as RecState),
      () => {},
    );
    const stop = listenPayload<RecState>('rec://state', take, reads);
    return () => {
      alive = false;
      stop();
    };
    // `pick`, `same` and `reads` are fixed for a view.
  }, []);
  return view;
}
