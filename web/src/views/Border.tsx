// The frame around the recorded region: a line 2 points inside the window,
// which reaches 4 points beyond the region, so the line stays outside what
// is recorded. It takes no pointer input.
import { isPaused, useRecView } from './RecBarState';
import './Border.css';

export default function Border() {
  const paused = useRecView(isPaused, (a, b) => a === b, { fields: ['phase', 'paused'] });
  return <div className={`view view-border bd${paused ? ' paused' : ''}`} data-testid="frame" />;
}
