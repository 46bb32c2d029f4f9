#!/usr/bin/env python3
"""See shot_pages_bench.sh."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'shell'))
import e2e_automation  # noqa: E402

IPC = e2e_automation.IPC

# Pointer moves dispatched to the page, each timed from dispatch to the end
# of its handling (the magnifier is painted inside the handler).
MOVES = '''
const root = document.querySelector('.shot');
const times = [];
const start = performance.now();
for (let i = 0; i < 400; i++) {
  const x = 40 + (i * 37) % (innerWidth - 300), y = 40 + (i * 23) % (innerHeight - 300);
  const t0 = performance.now();
  root.dispatchEvent(new PointerEvent('pointermove', {clientX: x, clientY: y, bubbles: true}));
  times.push(performance.now() - t0);
}
return [times, (performance.now() - start) / 400];
'''

# What the magnifier avoids: reading the whole frozen image on every move.
NAIVE = '''
const img = document.querySelector('.shot-image');
return (async () => {
  await img.decode();
  const bmp = await createImageBitmap(img);
  const c = document.createElement('canvas');
  c.width = bmp.width; c.height = bmp.height;
  const g = c.getContext('2d', {willReadFrequently: true});
  g.drawImage(bmp, 0, 0);
  const times = [];
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    const d = g.getImageData(0, 0, c.width, c.height).data;
    times.push(performance.now() - t0 + 0 * d[i]);
  }
  return [times, c.width, c.height];
})().then(done);
'''


def figures(times):
    times = sorted(times)
    return f'median {statistics.median(times):.2f} ms, p95 {times[int(len(times) * 0.95)]:.2f} ms'


def clipboard_has_png():
    out = subprocess.run(['xclip', '-selection', 'clipboard', '-t', 'TARGETS', '-o'], capture_output=True, text=True,
                         timeout=10).stdout
    return 'image/png' in out.split()


def wait(check, timeout=30):
    deadline = time.time() + timeout
    while not check():
        if time.time() > deadline:
            raise RuntimeError('timed out')
        time.sleep(0.005)


def main():
    d = e2e_automation.Driver()
    d.start()
    try:
        main_window = d.s('GET', '/window')
        d.run('return 1')
        copies, marked = [], []
        for round_ in range(7):
            d.s('POST', '/window', {'handle': main_window})
            subprocess.run(['xdotool', 'mousemove', '3800', '2100'], check=True)
            d.run_async(IPC, 'start_screenshot', {'delay': 0, 'mode': ''})
            shot = None
            deadline = time.time() + 30
            while shot is None and time.time() < deadline:
                for h in d.s('GET', '/window/handles'):
                    if h == main_window:
                        continue
                    d.s('POST', '/window', {'handle': h})
                    if 'view=shot' in d.run('return location.href') and \
                            d.run('return document.querySelector(".shot")?.dataset.ready === "true" && innerWidth > 0'):
                        shot = h
                        break
                time.sleep(0.05)
            if round_ == 0:
                size = d.run('return [innerWidth, innerHeight, devicePixelRatio]')
                moves, mean = d.run(MOVES)
                print(f'magnifier update per pointer move at {size[0]}x{size[1]} (dpr {size[2]}), 400 moves: '
                      f'mean {mean:.3f} ms, {figures(moves)} (goal <= 4 ms; the page clock ticks in whole ms)')
                naive, w, h = d.run_async(NAIVE)
                print(f'  reference: getImageData of the whole {w}x{h} image per move: {figures(naive)}')
            # A click on the empty desktop selects the whole display; Enter copies it.
            subprocess.run(['xdotool', 'mousemove', '3800', '2100', 'click', '1'], check=True)
            wait(lambda: 'stage-edit' in d.run('return document.querySelector(".shot").className'), 10)
            if round_ >= 4:
                # The same with one rectangle drawn: rendered through a canvas.
                subprocess.run(['xdotool', 'key', 'r'], check=True)
                wait(lambda: 'tool-rect' in d.run('return document.querySelector(".shot").className'), 10)
                subprocess.run(['xdotool', 'mousemove', '400', '400', 'mousedown', '1', 'mousemove', '600', '500',
                                'mousemove', '800', '600', 'mouseup', '1'], check=True)
                wait(lambda: d.run('return !document.querySelector(".shot-handle") && '
                                   'document.querySelector("[data-action=undo]")?.disabled === false'), 10)
            subprocess.run(['xclip', '-selection', 'clipboard', '-i', '/dev/null'], check=True, timeout=10)
            t0 = time.perf_counter()
            subprocess.run(['xdotool', 'key', 'Return'], check=True)
            wait(clipboard_has_png)
            (marked if round_ >= 4 else copies).append((time.perf_counter() - t0) * 1000)
            wait(lambda: shot not in d.s('GET', '/window/handles'))
        load = ', '.join(f'{v:.1f}' for v in os.getloadavg())
        print(f'copy of the full 3840x2160 selection, Enter -> image/png offered, {len(copies)} rounds: '
              f'median {statistics.median(copies):.0f} ms (goal <= 300 ms; load average {load})')
        print(f'  the same with a rectangle drawn on it, {len(marked)} rounds: median {statistics.median(marked):.0f} ms')
        with tempfile.NamedTemporaryFile(suffix='.png') as f:
            f.write(subprocess.run(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-o'], capture_output=True,
                                   timeout=30).stdout)
            f.flush()
            refs = []
            for _ in range(4):
                subprocess.run(['xclip', '-selection', 'clipboard', '-i', '/dev/null'], check=True, timeout=10)
                t0 = time.perf_counter()
                subprocess.run(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-i', f.name], check=True,
                               timeout=30)
                wait(clipboard_has_png)
                refs.append((time.perf_counter() - t0) * 1000)
            print(f'  reference: xclip offering the same {os.path.getsize(f.name) / 1e6:.1f} MB PNG: '
                  f'median {statistics.median(refs):.0f} ms')
    finally:
        d.stop()


if __name__ == '__main__':
    main()
