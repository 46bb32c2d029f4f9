#!/usr/bin/env python3
"""Run by bench/recording_pages_bench.sh inside the test desktop (see there)."""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'pages', 'recording'))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'shell'))
BUILD = sys.argv[1]
sys.argv = [sys.argv[0], os.path.join(BUILD, 'bin', 'qelvar')]
import recording_e2e as e2e  # noqa: E402  (the program driver of the pages' test)

RUNS = int(os.environ.get('PAGES_BENCH_RUNS', '5'))
CPU_SECONDS = 10
TICKS = os.sysconf('SC_CLK_TCK')

# In each overlay: when the page showed its first content (the hint, or the
# frozen image too without a compositor), in the wall clock's milliseconds;
# null while it has not.
PAINTED = '''
const frozen = location.search.includes('compositor=0');
const ready = document.querySelector('.ov-hint') &&
    (!frozen || document.querySelector('.ov').style.backgroundImage !== '');
if (!ready) return null;
const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
return paint && !frozen ? performance.timeOrigin + paint.startTime : performance.timeOrigin + performance.now();
'''


def median(v):
    return statistics.median(v) if v else float('nan')


def selection_latency(p):
    """Alt+Shift+R (the record shortcut) → every overlay painted, in ms."""
    times = []
    for _ in range(RUNS):
        start = time.time() * 1000
        subprocess.run(['xdotool', 'key', 'alt+shift+r'], check=True, timeout=10)
        overlays = p.view('overlay', 2)
        painted = []
        for handle, _ in overlays:
            p.use(handle)
            try:
                painted.append(e2e.wait_for(lambda: p.js(PAINTED), 'the overlay painted', 20))
            except AssertionError:
                print(p.js("return document.body.innerHTML.slice(0, 400)"), file=sys.stderr)
                raise
        times.append(max(painted) - start)
        p.call('cancel_selection')
        p.gone('overlay')
        time.sleep(0.3)
    return times


def x_client_latency():
    """A plain X client, spawn → mapped, in ms (the reference)."""
    times = []
    for i in range(RUNS):
        start = time.time()
        logo = subprocess.Popen(['xlogo', '-name', f'bench{i}'])
        subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--classname', f'bench{i}'],
                       capture_output=True, timeout=20)
        times.append((time.time() - start) * 1000)
        logo.terminate()
        logo.wait()
    return times


def web_processes(parents):
    """The web processes the program started."""
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as f:
                comm, rest = f.read().split(' (', 1)[1].rsplit(') ', 1)
            if comm.startswith('WebKitWebProces') and int(rest.split()[1]) in parents:
                found.append(int(pid))
        except (OSError, IndexError, ValueError):
            continue
    return found


def ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f'/proc/{pid}/stat') as f:
                fields = f.read().rsplit(') ', 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total


def cpu_share(p, seconds):
    pids = web_processes(set(p.d.app_pids))
    before = ticks(pids)
    time.sleep(seconds)
    return (ticks(pids) - before) / TICKS / seconds * 100


def bar_cpu(p):
    idle = cpu_share(p, CPU_SECONDS)
    status, _ = p.call('begin_recording', {'req': {
        'monitorId': 'DUMMY0@0,0', 'rect': {'x': 100, 'y': 100, 'width': 640, 'height': 360}, 'windowId': None,
        'fps': 30, 'quality': 'high', 'format': 'mp4', 'systemAudio': False, 'microphone': False,
        'showCursor': True}})
    if status != 200:
        raise SystemExit(f'recording_pages_bench: the recording did not start ({status})')
    p.view('recbar')
    time.sleep(1)
    busy = cpu_share(p, CPU_SECONDS)
    p.call('cancel_recording')
    return idle, busy


def run(compositor):
    comp = subprocess.Popen(['xcompmgr']) if compositor else None
    time.sleep(0.5)
    p = e2e.Program()
    try:
        p.call('update_settings', {'patch': {'countdown': 0, 'showBorder': True}})
        lat = selection_latency(p)
        cpu = bar_cpu(p) if compositor else None
    finally:
        p.stop()
        if comp:
            comp.terminate()
            comp.wait()
    return lat, cpu


def main():
    reference = x_client_latency()
    without, _ = run(False)
    with_comp, (idle, busy) = run(True)
    print(f'selection shortcut -> every overlay painted, 2 displays, median of {RUNS} (ms):')
    print(f'  with xcompmgr        {median(with_comp):8.1f}   (goal <= 200)')
    print(f'  without a compositor {median(without):8.1f}   (frozen image: +{median(without) - median(with_comp):.1f})')
    print(f'  reference: xlogo spawn -> mapped {median(reference):8.1f}')
    print(f'web process CPU over {CPU_SECONDS} s (% of one core):')
    print(f'  recording (bar + frame following 4 ticks/s) {busy:6.2f}   (goal for the bar <= 2)')
    print(f'  reference: the same process, main window idle {idle:6.2f}')
    print(f'  the bar and frame add {busy - idle:6.2f}')


if __name__ == '__main__':
    main()
