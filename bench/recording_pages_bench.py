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
# Program starts of each kind: the first selection after start-up is timed
# apart from the later ones, once per start.
STARTS = int(os.environ.get('PAGES_BENCH_STARTS', '3'))
CPU_SECONDS = int(os.environ.get('PAGES_BENCH_CPU_SECONDS', '20'))
CPU_RUNS = int(os.environ.get('PAGES_BENCH_CPU_RUNS', '3'))
TICKS = os.sysconf('SC_CLK_TCK')

# In each overlay, the wall clock's milliseconds of the marks the page sets
# as a selection comes on screen (null for a mark not set): asked to show
# its window, the first frame after, and the frozen image's way (asked,
# received, decoded) without a compositor.
MARKS = '''
const at = (name) => {
  const m = performance.getEntriesByName(name).pop();
  return m ? performance.timeOrigin + m.startTime : null;
};
return ['overlay-shown', 'overlay-painted', 'overlay-backdrop-asked', 'overlay-backdrop-received',
        'overlay-backdrop-decoded'].map(at);
'''


def median(v):
    return statistics.median(v) if v else float('nan')


def log_lines(marker):
    """The program's log lines holding `marker`."""
    path = os.path.join(os.environ['XDG_STATE_HOME'])
    lines = []
    for root, _, files in os.walk(path):
        for name in files:
            if name.endswith('.log'):
                with open(os.path.join(root, name), errors='replace') as f:
                    lines += [line for line in f if marker in line]
    return lines


def overlay_pages(p, count=2):
    """The overlays' pages, shown or waiting hidden: [(handle, url)]."""
    def find():
        found = []
        for h in p.d.s('GET', '/window/handles'):
            try:
                p.use(h)
                url = p.d.s('GET', '/url')
            except AssertionError:
                continue
            if 'view=overlay' in url:
                found.append((h, url))
        return found if len(found) >= count else None
    return e2e.wait_for(find, f'{count} overlay pages', 20)


def selection_latency(p):
    """Alt+Shift+R (the record shortcut) → every overlay painted, in ms; and
    the parts of the slower overlay's way: (shown, backdrop asked → received,
    received → decoded) after the key."""
    overlays = overlay_pages(p)
    times, parts = [], []
    for _ in range(RUNS):
        for handle, _ in overlays:
            p.use(handle)
            p.js('performance.clearMarks(); return 1')
        start = time.time() * 1000
        subprocess.run(['xdotool', 'key', 'alt+shift+r'], check=True, timeout=10)
        marks = []
        for handle, _ in overlays:
            p.use(handle)
            marks.append(e2e.wait_for(lambda: (lambda m: m if m[1] else None)(p.js(MARKS)), 'the overlay painted', 20))
        slow = max(marks, key=lambda m: m[1])
        times.append(slow[1] - start)
        if slow[2] and slow[3] and slow[4]:
            parts.append((slow[0] - start, slow[3] - slow[2], slow[4] - slow[3]))
        p.call('cancel_selection')
        p.gone('overlay')
        time.sleep(0.3)
    return times, parts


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


def resident_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f'/proc/{pid}/status') as f:
                total += next(int(line.split()[1]) for line in f if line.startswith('VmRSS'))
        except (OSError, StopIteration):
            continue
    return total / 1024


def cpu_share(pids, seconds):
    before = ticks(pids)
    time.sleep(seconds)
    return (ticks(pids) - before) / TICKS / seconds * 100


def recording(p, border):
    p.call('update_settings', {'patch': {'showBorder': border}})
    status, _ = p.call('begin_recording', {'req': {
        'monitorId': 'DUMMY0@0,0', 'rect': {'x': 100, 'y': 100, 'width': 640, 'height': 360}, 'windowId': None,
        'fps': 30, 'quality': 'high', 'format': 'mp4', 'systemAudio': False, 'microphone': False,
        'showCursor': True}})
    if status != 200:
        raise SystemExit(f'recording_pages_bench: the recording did not start ({status})')
    p.view('recbar')
    time.sleep(1.5)


def end_recording(p):
    p.call('cancel_recording')
    e2e.wait_for(lambda: 'recbar' not in p.handles(), 'the bar to close', 30)
    time.sleep(1)


def bar_cpu(p):
    """The web process's (and the main process's) share of a core: idle; while
    recording with the main window and the frame shown too; and with the bar
    the only page on screen (the main window hidden, no frame), beside the
    same process with every window hidden: the difference is the bar page's."""
    web = web_processes(set(p.d.app_pids))
    ui = list(p.d.app_pids)
    rss_before = resident_mb(web)
    idle = cpu_share(web, CPU_SECONDS)
    recording(p, True)
    together = cpu_share(web, CPU_SECONDS)
    end_recording(p)
    p.call('window.hide')
    time.sleep(1)
    hidden = cpu_share(web, CPU_SECONDS)
    alone, alone_ui = [], []
    for _ in range(CPU_RUNS):
        recording(p, False)
        before = ticks(ui)
        alone.append(cpu_share(web, CPU_SECONDS))
        alone_ui.append((ticks(ui) - before) / TICKS / CPU_SECONDS * 100)
        end_recording(p)
    return idle, hidden, together, median(alone), median(alone_ui), (rss_before, resident_mb(web), CPU_RUNS + 1)


def run(compositor, cpu=True):
    # (xcompmgr reports every window that goes before it looked at it.)
    comp = subprocess.Popen(['xcompmgr'], stderr=subprocess.DEVNULL) if compositor else None
    time.sleep(0.5)
    p = e2e.Program()
    try:
        p.call('update_settings', {'patch': {'countdown': 0, 'showBorder': True}})
        # The overlays are made hidden at start-up: give them the moment a
        # user would take before the first shortcut.
        overlay_pages(p)
        time.sleep(2)
        lat = selection_latency(p)
        cpu = bar_cpu(p) if compositor and cpu else None
        frozen = log_lines('frozen image for the overlays')
    finally:
        p.stop()
        if comp:
            comp.terminate()
            comp.wait()
    return lat, cpu, frozen


def helper_times(lines):
    """Medians of the helper's run and the reading of its images, in ms."""
    helper, read = [], []
    for line in lines:
        words = line.replace(',', ' ').split()
        try:
            helper.append(float(words[words.index('helper') + 1]))
            read.append(float(words[words.index('encoded') + 1]))
        except (ValueError, IndexError):
            continue
    return median(helper), median(read)


def starts(compositor):
    """STARTS program starts: the first selection of each, the later ones of
    all, the parts of every selection's way, the bar's CPU (first start with a
    compositor) and the frozen image's log lines."""
    first, later, parts, cpu, frozen = [], [], [], None, []
    for i in range(STARTS):
        (times, run_parts), run_cpu, run_frozen = run(compositor, cpu=i == 0)
        first.append(times[0])
        later += times[1:]
        parts += run_parts
        cpu = cpu or run_cpu
        frozen += run_frozen
    return first, later, parts, cpu, frozen


def main():
    print(f'load average before: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}')
    reference = x_client_latency()
    first_without, without, parts, _, frozen = starts(False)
    first_with, with_comp, _, (idle, hidden, together, alone, alone_ui, memory), _ = starts(True)
    helper, read = helper_times(frozen)
    runs = lambda v: ' '.join(f'{t:.0f}' for t in v)  # noqa: E731
    print(f'selection shortcut -> every overlay painted, 2 displays (ms):')
    print(f'  first after start-up, median of {STARTS} starts:')
    print(f'    with xcompmgr        {median(first_with):8.1f}   (goal <= 200; runs: {runs(first_with)})')
    print(f'    without a compositor {median(first_without):8.1f}   (runs: {runs(first_without)})')
    print(f'  later ones, median of {len(with_comp)}:')
    print(f'    with xcompmgr        {median(with_comp):8.1f}   (goal <= 200; runs: {runs(with_comp)})')
    print(f'    without a compositor {median(without):8.1f}   (frozen image: +{median(without) - median(with_comp):.1f};'
          f' runs: {runs(without)})')
    if parts:
        print(f'    of which: capture helper {helper:.0f}, reading and encoding its images {read:.0f}, image to the page'
              f' {median([q[1] for q in parts]):.0f}, decoding {median([q[2] for q in parts]):.0f};'
              f' window asked to show at +{median([q[0] for q in parts]):.0f}')
    print(f'  reference: xlogo spawn -> mapped {median(reference):8.1f}')
    print(f'web process CPU over {CPU_SECONDS} s (% of one core):')
    print(f'  recording, the bar alone on screen (median of {CPU_RUNS})  {alone:6.2f}   (main process {alone_ui:.2f})')
    print(f'  reference: the same process, every window hidden {hidden:6.2f}')
    print(f'  the bar\'s page: the difference               {alone - hidden:6.2f}   (goal <= 2)')
    print(f'  recording, bar + frame + main window shown  {together:6.2f}')
    print(f'  reference: the same process, main window idle {idle:6.2f}')
    print(f'web process memory: {memory[0]:.0f} MB before, {memory[1]:.0f} MB after {memory[2]} recordings'
          f' (their bars, frames and re-made overlays closed again)')
    print(f'load average after: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}')


if __name__ == '__main__':
    main()
