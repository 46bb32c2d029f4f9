// What the bar and the frame read from the recording state.
import type { RecState } from '../util';

/** Paused when the state says so, by its flag or its phase. */
export function isPaused(state: RecState | null): boolean {
  return !!state && (state.paused === true || state.phase === 'paused');
}
