// The start-up script of every window: marks the document, installs the
// page-wide handlers and mounts the view named by the URL.
import { StrictMode, Suspense } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import { installPageHandlers, markDocument } from './page';
import { resolveView, viewParameter, viewTable } from './router';

export function startPage(win: Window = window): Root {
  const name = viewParameter(win.location.search);
  markDocument(win.document, name);
  installPageHandlers(win, name);
  const View = viewTable[resolveView(name)];
  const root = createRoot(win.document.getElementById('root')!);
  root.render(
    <StrictMode>
      <Suspense fallback={null}>
        <View />
      </Suspense>
    </StrictMode>,
  );
  return root;
}

if (!import.meta.env.VITEST) startPage();
