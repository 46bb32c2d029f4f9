// The view table: the `view` parameter of the page URL names the view a
// window shows. Each view module is loaded on demand.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

type ViewModule = { default: ComponentType };

export const viewTable = {
  main: lazy((): Promise<ViewModule> => import('./views/MainWindow')),
  overlay: lazy((): Promise<ViewModule> => import('./views/Overlay')),
  recbar: lazy((): Promise<ViewModule> => import('./views/RecBar')),
  border: lazy((): Promise<ViewModule> => import('./views/Border')),
  toast: lazy((): Promise<ViewModule> => import('./views/Toast')),
  editor: lazy((): Promise<ViewModule> => import('./views/Editor')),
  update: lazy((): Promise<ViewModule> => import('./views/Update')),
  shot: lazy((): Promise<ViewModule> => import('./views/Shot')),
  pin: lazy((): Promise<ViewModule> => import('./views/Pin')),
} satisfies Record<string, LazyExoticComponent<ComponentType>>;

export type ViewName = keyof typeof viewTable;

/** The raw `view` parameter of a query ("main" when it is absent). */
export function viewParameter(search: string): string {
  return new URLSearchParams(search).get('view') ?? 'main';
}

/** The view to show for a name: the main view for an empty or unknown one. */
export function resolveView(name: string): ViewName {
  return Object.prototype.hasOwnProperty.call(viewTable, name) ? (name as ViewName) : 'main';
}
