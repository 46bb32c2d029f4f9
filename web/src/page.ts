// Page-wide behaviour shared by every view: the document's marks and the
// handlers installed on the window once at start.
import { api, isMac, isWindows } from './api';

export function platformName(): 'mac' | 'windows' | 'linux' {
  return isMac ? 'mac' : isWindows ? 'windows' : 'linux';
}

/** Sets data-platform and data-view on the html element. */
export function markDocument(doc: Document, view: string): void {
  doc.documentElement.dataset.platform = platformName();
  doc.documentElement.dataset.view = view;
}

function insideTextField(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('input, textarea') !== null;
}

/**
 * Text fields keep their edit menu, nothing else shows the web view's menu;
 * dropped files never make the page navigate; uncaught errors and rejections
 * go to the log under the view's name.
 */
export function installPageHandlers(win: Window, view: string): void {
  win.addEventListener('contextmenu', (e) => {
    if (!insideTextField(e.target)) e.preventDefault();
  });
  win.addEventListener('dragover', (e) => e.preventDefault());
  win.addEventListener('drop', (e) => e.preventDefault());
  win.addEventListener('error', (e: ErrorEvent) => {
    void api.log('error', `${view}: ${e.message}`);
  });
  win.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    void api.log('warn', `${view}: ${String(e.reason)}`);
  });
}
