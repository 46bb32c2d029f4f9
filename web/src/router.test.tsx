import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startPage } from './main';
import { mockFetch } from './test/fetch-mock';
import { resolveView, viewParameter, viewTable } from './router';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('view names', () => {
  it.each([
    ['', 'main', 'main'],
    ['?view=main', 'main', 'main'],
    ['?view=editor&id=a%20b', 'editor', 'editor'],
    ['?view=', '', 'main'],
    ['?view=nothing', 'nothing', 'main'],
    ['?view=toString', 'toString', 'main'],
    ['?tab=library', 'main', 'main'],
  ])('%s: parameter %j shows %s', (search, parameter, view) => {
    expect(viewParameter(search)).toBe(parameter);
    expect(resolveView(viewParameter(search))).toBe(view);
  });

  it('knows the nine views', () => {
    expect(Object.keys(viewTable).sort()).toEqual(
      ['border', 'editor', 'main', 'overlay', 'pin', 'recbar', 'shot', 'toast', 'update'],
    );
  });
});

describe('startPage', () => {
  let unmount: (() => void) | undefined;
  beforeAll(async () => {
    // Compile every view module once, so that each test's load is quick.
    await Promise.all(
      ['MainWindow', 'Overlay', 'RecBar', 'Border', 'Toast', 'Editor', 'Update', 'Shot', 'Pin'].map(
        (m) => import(`./views/${m}.tsx`),
      ),
    );
  });
  beforeEach(() => {
    document.body.innerHTML = '<div id="root"></div>';
    // The main view asks the core for its settings and the update state.
    mockFetch((call) => {
      if (call.url.endsWith('/get_settings')) return { body: '{"hotkeys":{},"shotKeys":{}}' };
      if (call.url.endsWith('/list_recordings')) return { body: '[]' };
      if (call.url.endsWith('/update_state')) return { status: 500, body: '"功能尚未实现"' };
      return { body: 'null' };
    });
  });
  afterEach(() => {
    act(() => unmount?.());
    unmount = undefined;
    delete document.documentElement.dataset.view;
  });

  async function open(search: string) {
    window.history.replaceState(null, '', '/index.html' + search);
    await act(async () => {
      const root = startPage(window);
      unmount = () => root.unmount();
      // Let the (already loaded) view module resolve inside act.
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(document.querySelector('#root')!.children.length).toBeGreaterThan(0);
  }

  it('shows the main view without a query', async () => {
    await open('');
    expect(document.documentElement.dataset.view).toBe('main');
    expect(document.documentElement.dataset.platform).toBe('linux');
    expect(document.querySelector('.main-window .brand')?.textContent).toContain('Ombrel');
  });

  it.each([
    ['?view=', ''],
    ['?view=bogus', 'bogus'],
  ])('shows the main view for %s and keeps the raw value', async (search, raw) => {
    await open(search);
    expect(document.documentElement.dataset.view).toBe(raw);
    expect(document.querySelector('.main-window')).not.toBeNull();
  });

  it.each(['overlay', 'recbar', 'border', 'toast', 'editor', 'update', 'shot', 'pin'])(
    'mounts the %s view',
    async (view) => {
      await open(`?view=${view}&monitor=a`);
      expect(document.documentElement.dataset.view).toBe(view);
      expect(document.querySelector(`.view-${view}`)).not.toBeNull();
      expect(document.querySelector('.view-main')).toBeNull();
    },
  );
});
