// The application icon for the pages, and the two icons the about page and
// the update window share with it.
import iconUrl from './assets/app-icon.png';

export { RefreshCw, Sparkles } from 'lucide-react';

/** The icon picture (256×256 PNG), under /assets/. The shell reads the same file as the window icon. */
export const appIconUrl: string = iconUrl;
