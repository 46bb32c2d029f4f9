#!/usr/bin/env python3
"""Figures for the main window's page (see main_window_bench.sh)."""
import json
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'e2e'))
sys.argv = [sys.argv[0], sys.argv[1]]
import main_window_e2e as e2e  # noqa: E402

ITEMS = 500
RUNS = 5


def first_paint(w):
    """Milliseconds from the page's navigation start to the library's first painted frame."""
    w.d.s('POST', '/url', {'url': 'app://localhost/index.html?view=main&tab=library'})
    e2e.wait_for(lambda: w.js("return performance.getEntriesByName('library:first-paint').length") > 0,
                 'the library to paint', 30)
    # The rest of the cards follow the first frame.
    e2e.wait_for(lambda: w.js("return document.querySelectorAll('.lib-card:not([hidden])').length") == ITEMS, 'every card', 30)
    return w.js("return performance.getEntriesByName('library:first-paint')[0].startTime")


# The same cards built by hand (no framework), in the same page: the reference.
REFERENCE_PAINT = '''
const items = arguments[0];
const t0 = performance.now();
const grid = document.createElement('div');
grid.className = 'lib-grid';
for (const r of items) {
  const card = document.createElement('div');
  card.className = 'lib-card';
  card.innerHTML = '<div class="lib-pic"><div class="rec-pic"><img loading="lazy"><span class="rec-dur">00:01</span>' +
    '<div class="lib-veil">' + '<button class="veil-btn"></button>'.repeat(5) + '</div></div></div>' +
    '<div class="rec-name"></div><div class="rec-meta faint"></div>';
  card.querySelector('img').src = 'asset://localhost/' + encodeURIComponent(r.thumb);
  card.querySelector('.rec-name').textContent = r.name;
  card.querySelector('.rec-meta').textContent = r.width + '×' + r.height;
  grid.appendChild(card);
}
const page = document.querySelector('.page.library');
page.appendChild(grid);
requestAnimationFrame(() => { const t = performance.now() - t0; grid.remove(); done(t); });
'''

KEYSTROKE = '''
const [text] = arguments;
const input = document.querySelector('.search input');
const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
const t0 = performance.now();
set.call(input, text);
input.dispatchEvent(new Event('input', {bubbles: true}));
requestAnimationFrame(() => done([performance.now() - t0, document.querySelectorAll('.lib-card:not([hidden])').length]));
'''

REFERENCE_KEYSTROKE = '''
const [text] = arguments;
const cards = [...document.querySelectorAll('.lib-card')];
const t0 = performance.now();
const q = text.trim().toLowerCase();
for (const c of cards) c.style.display = c.querySelector('.rec-name').textContent.toLowerCase().includes(q) ? '' : 'none';
requestAnimationFrame(() => { const t = performance.now() - t0; for (const c of cards) c.style.display = ''; done(t); });
'''


def main():
    e2e.make_library(ITEMS)
    w = e2e.MainWindow()
    try:
        status, answer = w.call('list_recordings')
        if status != 200:
            print(f'main_window_bench: skipped, the library commands answer {status} {answer!r}')
            return
        w.resize(1280, 800)
        paints = [first_paint(w) for _ in range(RUNS)]
        with open(os.path.join(e2e.DATA, 'library.json')) as f:
            items = json.load(f)
        refs = [w.d.run_async(REFERENCE_PAINT, items) for _ in range(RUNS)]
        queries = ['m', 'me', 'mee', 'meet', 'meeting', 'meeting 0', 'meeting', 'mee', 'm', '', '演', '演示', '']
        keys, ref_keys = [], []
        for q in queries * 2:
            t, _ = w.d.run_async(KEYSTROKE, q)
            keys.append(t)
        w.d.run_async(KEYSTROKE, '')
        for q in queries * 2:
            ref_keys.append(w.d.run_async(REFERENCE_KEYSTROKE, q))
    finally:
        w.stop()
    med = statistics.median
    print(f'library first paint, {ITEMS} items (navigation start -> painted frame): median {med(paints):.0f} ms, '
          f'max {max(paints):.0f} ms (goal <= 400 ms)')
    print(f'  reference, the same cards built by hand in the page: median {med(refs):.0f} ms '
          f'(page / reference build {med(paints) / max(med(refs), 0.1):.1f}x; the page also loads its scripts)')
    print(f'search keystroke -> repaint, {ITEMS} items: median {med(keys):.1f} ms, max {max(keys):.1f} ms '
          f'(goal <= 16 ms)')
    print(f'  reference, hiding cards by hand: median {med(ref_keys):.1f} ms, max {max(ref_keys):.1f} ms '
          f'(ratio {med(keys) / max(med(ref_keys), 0.1):.1f}x)')


if __name__ == '__main__':
    main()
