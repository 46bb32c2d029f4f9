#!/usr/bin/env python3
"""The recording pages in the real program, driven through WebKitWebDriver on
two monitors (DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x720 at 1920,0).

  recording_e2e.py PATH_TO_QELVAR [--compositor | --no-wm]

With --compositor, xcompmgr runs for the whole test; without it, the overlays
must show the display's frozen image. With --no-wm (a desktop without a window
manager) only the bar's drag is checked: the program moves the bar itself. A region is dragged with xdotool (real
pointer events), the recording runs through the real capture helper and
ffmpeg, and the movie's size is read back with ffprobe. Pictures of the
overlay, the bar and the card land in OMBREL_E2E_SHOTS.
"""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shell'))
import e2e_automation  # noqa: E402  (the shared WebKitWebDriver client)

COMPOSITOR = '--compositor' in sys.argv
NO_WM = '--no-wm' in sys.argv
args = [a for a in sys.argv[1:] if not a.startswith('--')]
if args:
    e2e_automation.QELVAR = args[0]
KIND = 'compositor' if COMPOSITOR else 'no-wm' if NO_WM else 'no-compositor'
SHOTS = os.path.join(os.environ.get('OMBREL_E2E_SHOTS') or os.path.join(os.environ['HOME'], 'shots'), KIND)
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'e2e', 'fake_settings_portal.py')
IMPORT = next((p for p in ('/usr/bin/import-im6.q16', '/usr/bin/import') if os.path.exists(p)), 'import')

IPC = e2e_automation.IPC


wait_for = e2e_automation.wait_for


def xdotool(*a):
    subprocess.run(['xdotool', *map(str, a)], check=True, timeout=10)


def mean_brightness(path, crop=None):
    cmd = ['convert', path]
    if crop:
        cmd += ['-crop', crop, '+repage']
    cmd += ['-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:']
    return float(subprocess.run(cmd, capture_output=True, text=True, check=True, timeout=30).stdout)


def shoot_root(name, crop=None):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + '.png')
    subprocess.run([IMPORT, '-window', 'root', *(['-crop', crop] if crop else []), path], check=True, timeout=30)
    return path


# The overlay's dimming: black at 0x47/255 before a selection, at 0x5c/255
# around one.
DIM_EMPTY = 0x47 / 255
DIM_AROUND = 0x5c / 255
TOLERANCE = 4  # per channel, out of 255


def pixels(path, box):
    """The (r, g, b) pixels of the box (x, y, w, h) of a picture, row by row."""
    x, y, w, h = box
    raw = subprocess.run(['convert', path, '+repage', '-crop', f'{w}x{h}+{x}+{y}', '+repage', '-depth', '8', 'rgb:-'],
                         capture_output=True, check=True, timeout=30).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def dimmed_like(path, desk, box, dim):
    """None when every pixel of the box is the desktop's pixel under black at
    `dim`, else what differs most."""
    want, got = pixels(desk, box), pixels(path, box)
    if len(want) != len(got) or not got:
        return f'{box}: no pixels'
    worst = max(range(len(got)), key=lambda i: max(abs(g - w * (1 - dim)) for g, w in zip(got[i], want[i])))
    off = max(abs(g - w * (1 - dim)) for g, w in zip(got[worst], want[worst]))
    if off <= TOLERANCE:
        return None
    x, y, w, _ = box
    at = (x + worst % w, y + worst // w)
    expected = tuple(round(c * (1 - dim)) for c in want[worst])
    return f'{box}: at {at} {got[worst]} where the desktop {want[worst]} dimmed by {dim:.3f} is {expected}'


def probe_size(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height',
                          '-of', 'json', path], capture_output=True, text=True, check=True, timeout=30).stdout
    s = json.loads(out)['streams'][0]
    return s['width'], s['height']


def bar_shape():
    """The bar window's bounding shape extents, None when it is not shaped."""
    window = subprocess.run(['xdotool', 'search', '--name', '^Ombrel - 录制中$'], capture_output=True, text=True,
                            timeout=10).stdout.split()[0]
    info = subprocess.run(['xwininfo', '-shape', '-id', window], capture_output=True, text=True, timeout=10).stdout
    if 'No window shape defined' in info:
        return None
    line = next(l for l in info.splitlines() if 'shape extents' in l.lower() and 'border' not in l.lower())
    width, height = line.split(':', 1)[1].split()[0].split('+')[0].split('x')
    return int(width), int(height)


def tooltip_windows():
    """The mapped tooltip windows on the screen: (x, y, width, height) each."""
    tree = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True, text=True, timeout=10).stdout
    found = []
    for line in tree.splitlines():
        words = line.split()
        if not words or not words[0].startswith('0x'):
            continue
        kind = subprocess.run(['xprop', '-id', words[0], '_NET_WM_WINDOW_TYPE'], capture_output=True, text=True,
                              timeout=10).stdout
        if '_NET_WM_WINDOW_TYPE_TOOLTIP' not in kind:
            continue
        info = subprocess.run(['xwininfo', '-id', words[0]], capture_output=True, text=True, timeout=10).stdout
        if 'IsViewable' not in info:
            continue
        field = lambda name: int(next(l for l in info.splitlines() if name in l).split(':')[1])  # noqa: E731
        found.append((field('Absolute upper-left X'), field('Absolute upper-left Y'), field('Width'),
                      field('Height')))
    return found


class Program:
    def __init__(self):
        self.d = e2e_automation.Driver()
        try:
            self.d.start()
        except Exception:
            self.d.stop()
            raise
        self.main = self.d.s('GET', '/window')

    def stop(self):
        self.d.stop()

    def handles(self):
        """view name → handles, over every page the program shows (the
        selection overlays wait hidden between selections: those are left out)."""
        found = {}
        for h in self.d.s('GET', '/window/handles'):
            try:
                self.d.s('POST', '/window', {'handle': h})
                url = self.d.s('GET', '/url')
                if 'view=overlay' in url and self.d.run('return document.visibilityState') == 'hidden':
                    continue
            except AssertionError:
                continue
            view = url.split('view=')[1].split('&')[0] if 'view=' in url else ''
            found.setdefault(view, []).append((h, url))
        return found

    def use(self, handle):
        self.d.s('POST', '/window', {'handle': handle})

    def view(self, name, count=1, timeout=20):
        return wait_for(lambda: (lambda f: f.get(name) if len(f.get(name, [])) >= count else None)(self.handles()),
                        f'{count} {name} window(s)', timeout)

    def gone(self, name, timeout=20):
        wait_for(lambda: name not in self.handles(), f'the {name} windows to close', timeout)

    def call(self, command, args=None):
        self.use(self.main)
        status, text = self.d.run_async(IPC, command, args or {})
        return status, (json.loads(text) if text else None)

    def js(self, script, *a):
        return self.d.run(script, *a)

    def wait_css(self, selector, timeout=20):
        return wait_for(lambda: self.js('return !!document.querySelector(arguments[0])', selector),
                        f'{selector} to appear', timeout)

    def rect_of(self, selector):
        """The element's rectangle in global points (the window's place plus the element's)."""
        return self.js('''const r = document.querySelector(arguments[0]).getBoundingClientRect();
                          return [screenX + r.left, screenY + r.top, r.width, r.height];''', selector)

    def click(self, selector):
        el = self.d.s('POST', '/element', {'using': 'css selector', 'value': selector})
        self.d.s('POST', f'/element/{next(iter(el.values()))}/click', {})

    def text(self, selector):
        return self.js('return document.querySelector(arguments[0])?.textContent ?? null', selector)


class RecordingPagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(['xsetroot', '-solid', '#5b7fb0'], check=True, timeout=10)
        # Beside the main window (which opens in the middle of the first
        # display), not under it.
        cls.logo = subprocess.Popen(['xlogo', '-geometry', '400x300+1490+620', '-bg', 'white'])
        cls.compositor = subprocess.Popen(['xcompmgr']) if COMPOSITOR else None
        time.sleep(0.5)
        cls.p = Program()
        status, _ = cls.p.call('update_settings', {'patch': {
            'countdown': 0, 'afterRecord': 'toast', 'showBorder': True, 'microphone': False, 'systemAudio': False,
            'rememberRegion': False, 'format': 'mp4', 'fps': 30}})
        assert status == 200, status

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()
        for child in (cls.compositor, cls.logo):
            if child:
                e2e_automation.end_process(child, timeout=10)

    def settings(self, **patch):
        self.assertEqual(self.p.call('update_settings', {'patch': patch})[0], 200)

    def open_overlays(self, mode='region'):
        self.assertEqual(self.p.call('start_selection', {'mode': mode})[0], 200)
        overlays = self.p.view('overlay', 2)
        for handle, url in overlays:
            self.assertEqual('compositor=0' not in url, COMPOSITOR, url)
        first = next(h for h, url in overlays if 'DUMMY0' in url)
        self.p.use(first)
        self.p.wait_css('[data-testid="toolbar"], .ov-hint')
        if not COMPOSITOR:
            # The frozen image has arrived and is shown beneath the dimming.
            wait_for(lambda: self.p.js("return document.querySelector('.ov').style.backgroundImage !== ''"),
                     'the frozen image')
        time.sleep(0.4)
        return first

    def wait_idle(self):
        wait_for(lambda: (lambda s: s[0] != 200 or s[1].get('phase') in (None, 'idle'))(
            self.p.call('recording_status')), 'the recording to end', 60)

    def record_and_stop(self, expect_size, shots=False, suffix=''):
        """Once recording: the bar runs, pauses and resumes; stop; the card; the movie's size."""
        bar = self.p.view('recbar')[0][0]
        self.p.use(bar)
        self.p.wait_css('[data-testid="clock"]')
        wait_for(lambda: self.p.text('[data-testid="clock"]') not in (None, '00:00'), 'the time to run', 20)
        self.assertEqual(bar_shape(), None if COMPOSITOR else (284, 48))
        # The dot pulses between full red and about a third of it over the
        # panel (#ff3b30 at 100 % and 35 % over #1e1e22: red 255 and 109).
        reds = self.dot_colours(lambda seen: max(c[0] for c in seen) >= 235 and min(c[0] for c in seen) <= 125)
        self.assertGreaterEqual(max(c[0] for c in reds), 235, reds)
        self.assertLessEqual(min(c[0] for c in reds), 125, reds)
        if shots:
            self.shoot_page('bar-recording' + suffix)
        self.p.click('button[aria-label="暂停"]')
        wait_for(lambda: self.p.js("return !!document.querySelector('.rb.paused')"), 'the paused bar')
        # Steady yellow (#ffcc00), nothing left of the red.
        yellow = lambda c: c[0] >= 235 and 185 <= c[1] <= 225 and c[2] <= 40  # noqa: E731
        wait_for(lambda: yellow(self.dot_colours(lambda seen: True)[0]), 'the yellow dot')
        dots = self.dot_colours(lambda seen: len(seen) >= 5)
        self.assertTrue(all(yellow(c) for c in dots), dots)
        if shots:
            time.sleep(0.3)
            path = self.shoot_page('bar-paused' + suffix)
            # Drawn again and again, the bar's shadow stays as faint as drawn:
            # the window's last row is the desktop's colour (its corner's)
            # under the panel's ends (the middle may hold a button's tooltip).
            w, h = (int(v) for v in self.p.js('return [innerWidth, innerHeight]'))
            row = pixels(path, (0, h - 1, w, 1))
            ends = row[16:70] + row[w - 70:w - 16]
            worst = max(max(abs(a - b) for a, b in zip(p, row[0])) for p in ends)
            self.assertLessEqual(worst, 12, f'the bar\'s last row {row[::20]}')
            # A button's tooltip is a window of its own, whole on the display
            # beside the bar, not cut off by the bar's window.
            x, y, w, h = self.p.rect_of('button[aria-label="继续"]')
            xdotool('mousemove', int(x + w / 2), int(y + h / 2))
            wait_for(lambda: tooltip_windows(), 'the tooltip of 继续', 10)
            time.sleep(0.3)
            (tx, ty, tw, th), = tooltip_windows()
            self.assertTrue(0 <= tx and tx + tw <= 1920 and 0 <= ty and ty + th <= 1080, (tx, ty, tw, th))
            bx, by, bw, bh = (int(v) for v in self.p.rect_of('.rb-panel'))
            left, top = max(0, min(bx, tx) - 10), max(0, min(by, ty) - 10)
            right, bottom = min(1920, max(bx + bw, tx + tw) + 10), min(1080, max(by + bh, ty + th) + 10)
            shoot_root('bar-paused-tooltip' + suffix, f'{right - left}x{bottom - top}+{left}+{top}')
        self.p.use(bar)
        self.p.click('button[aria-label="继续"]')
        wait_for(lambda: self.p.js("return !document.querySelector('.rb.paused')"), 'the bar recording again')
        time.sleep(0.6)
        self.p.click('button[aria-label="结束并保存"]')
        toast = self.p.view('toast', 1, 60)[0][0]
        self.p.use(toast)
        self.p.wait_css('[data-testid="card"]', 30)
        recording_id = [u for _, u in self.p.view('toast')][0].split('id=')[1].split('&')[0]
        status, item = self.p.call('get_recording', {'id': recording_id})
        self.assertEqual(status, 200)
        self.assertEqual(probe_size(item['output']), expect_size)
        return toast

    def dot_colours(self, enough, timeout=6):
        """The colours of the bar's dot's middle on the screen, taken until
        `enough(colours)` or for `timeout` seconds. Around the dot, each time,
        the panel as beside it: nothing of the page is lost where the dot is
        drawn again."""
        x, y, w, h = (int(v) for v in self.p.rect_of('[data-testid="dot"]'))
        seen = []
        deadline = time.time() + timeout
        while not seen or (not enough(seen) and time.time() < deadline):
            # The dot's square and 4 pixels around it; the panel 4 pixels to its left.
            box = pixels(shoot_root('dot', f'{w + 8}x{h + 8}+{x - 4}+{y - 4}'), (0, 0, w + 8, h + 8))
            at = lambda i, j: box[j * (w + 8) + i]  # noqa: E731
            panel = at(0, 4 + h // 2)
            for i, j in ((3, 3), (4 + w, 3), (3, 4), (4 + w, 4), (3, 4 + h), (4 + w, 4 + h), (4 + w // 2, 2)):
                off = max(abs(a - b) for a, b in zip(at(i, j), panel))
                self.assertLessEqual(off, 12, f'beside the dot at {(i - 4, j - 4)}: {at(i, j)}, the panel {panel}')
            seen.append(at(4 + w // 2, 4 + h // 2))
            time.sleep(0.12)
        return seen

    def settle(self, name, desk, checks, timeout=15):
        """Takes pictures of the screen until every (box, dim) of `checks` shows
        the desktop's picture `desk` dimmed by `dim`; the last picture is kept."""
        deadline = time.time() + timeout
        while True:
            path = shoot_root(name)
            faults = [f for f in (dimmed_like(path, desk, box, dim) for box, dim in checks) if f]
            if not faults:
                return path
            if time.time() > deadline:
                self.fail(f'{name}: ' + '; '.join(faults))
            time.sleep(0.3)

    def card_still(self):
        """Waits for the card's slide-in to end, and for its last frame to reach the screen."""
        wait_for(lambda: self.p.js('return document.getAnimations().length === 0'), 'the card to settle')
        time.sleep(0.3)

    def shoot_page(self, name):
        """The window of the current page, from the X server's picture of the screen."""
        x, y, w, h = self.p.js('return [screenX, screenY, innerWidth, innerHeight]')
        return shoot_root(name, f'{w}x{h}+{x}+{y}')

    def test_1_drag_a_region_record_it_and_open_the_editor(self):
        desk = shoot_root('desktop')
        overlay = self.open_overlays()
        # Never a black screen: the desktop shows through the dimming (or its
        # frozen image lies beneath it), at exactly the page's dimming and no
        # darker, however often the page has been drawn.
        path = self.settle('overlay-start', desk,
                           [((20, 940, 300, 100), DIM_EMPTY), ((1950, 560, 300, 100), DIM_EMPTY)])
        self.assertGreater(mean_brightness(path, '1920x1080+0+0'), 0.2)
        self.assertGreater(mean_brightness(path, '1280x720+1920+0'), 0.2)
        xdotool('mousemove', 200, 150)
        xdotool('mousedown', 1)
        for x, y in ((260, 200), (500, 330), (840, 510)):
            xdotool('mousemove', x, y)
        xdotool('mouseup', 1)
        self.p.use(overlay)
        self.p.wait_css('[data-testid="selection"]')
        self.assertEqual(self.p.text('[data-testid="size-label"]'), '640 × 360')
        # The press on the first display made the second one's overlay inactive.
        second = next(h for h, url in self.p.view('overlay', 2) if 'DUMMY1' in url)
        self.p.use(second)
        wait_for(lambda: self.p.js("return !document.querySelector('.ov-hint, .ov-dim')"), 'the second overlay inactive')
        # The region undimmed, the rest of its display dimmed; the second
        # display clear, with nothing left of its hint.
        self.settle('overlay-selected', desk, [
            ((300, 250, 140, 200), 0), ((20, 940, 300, 100), DIM_AROUND), ((2280, 320, 460, 70), 0)])
        # Moved, the selection leaves nothing behind: not its edge, its
        # corner handle nor its size label.
        xdotool('mousemove', 500, 330)
        xdotool('mousedown', 1)
        for x, y in ((540, 400), (600, 600), (650, 750)):
            xdotool('mousemove', x, y)
        xdotool('mouseup', 1)
        self.p.use(overlay)
        wait_for(lambda: self.p.rect_of('[data-testid="selection"]')[:2] == [350, 570], 'the selection moved')
        self.assertEqual(self.p.text('[data-testid="size-label"]'), '640 × 360')
        self.settle('overlay-moved', desk, [
            ((188, 120, 24, 380), DIM_AROUND), ((200, 110, 120, 30), DIM_AROUND), ((360, 600, 80, 280), 0)])
        self.settings(countdown=3)
        self.p.use(overlay)
        x, y, w, h = self.p.rect_of('.ov-start')
        xdotool('mousemove', int(x + w / 2), int(y + h / 2))
        xdotool('click', 1)
        self.p.use(overlay)
        self.p.wait_css('[data-testid="countdown"]')
        numbers = set()
        deadline = time.time() + 6
        while time.time() < deadline and 'recbar' not in self.p.handles():
            try:
                self.p.use(overlay)
                n = self.p.text('[data-testid="countdown"] span')
            except AssertionError:
                break
            if n:
                if n == '2' and '2' not in numbers:
                    shoot_root('overlay-countdown')
                numbers.add(n)
            time.sleep(0.15)
        self.assertTrue({'3', '2', '1'} & numbers >= {'2'}, numbers)
        self.settings(countdown=0)
        self.assertTrue(self.p.view('border'))
        toast = self.record_and_stop((640, 360), shots=True)
        self.p.use(toast)
        self.card_still()
        self.shoot_page('card')
        self.p.use(toast)
        try:
            self.p.click('.tc-actions .primary')
        except AssertionError as e:
            # The core closes the card as it opens the editor, at times before
            # the driver has answered the click.
            self.assertIn('no such window', str(e))
        self.p.view('editor', 1, 30)
        self.p.gone('toast')

    def test_2_escape_cancels_without_starting(self):
        overlay = self.open_overlays()
        self.p.use(overlay)
        x, y, _, _ = self.p.js('return [screenX, screenY, 0, 0]')
        xdotool('mousemove', x + 500, y + 500)
        xdotool('key', 'Escape')
        self.p.gone('overlay')
        self.assertNotIn('recbar', self.p.handles())
        status, state = self.p.call('recording_status')
        self.assertTrue(status != 200 or state.get('phase') in (None, 'idle'), state)

    def test_3_fullscreen_on_the_second_display_records_that_display(self):
        self.open_overlays('fullscreen')
        second = next(h for h, url in self.p.view('overlay', 2) if 'DUMMY1' in url)
        self.p.use(second)
        self.p.wait_css('[data-testid="toolbar"]')
        x, y, w, h = self.p.rect_of('.ov-start')
        xdotool('mousemove', int(x + w / 2), int(y + h / 2))
        xdotool('click', 1)
        # The bar is left out of the second display's picture: it sits at the
        # bottom of the first display.
        self.p.use(self.p.view('recbar')[0][0])
        self.p.wait_css('[data-testid="clock"]')
        x, y = self.p.js('return [screenX, screenY]')
        self.assertLess(x + 300, 1920)
        self.assertGreater(y, 900)
        # This time with the desktop in its dark appearance, told by a stand-in
        # for the settings portal.
        portal = subprocess.Popen(['/usr/bin/python3', PORTAL, '2'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        try:
            self.assertEqual(portal.stdout.readline().strip(), 'ready')
            portal.stdin.write('1\n')
            portal.stdin.flush()
            toast = self.record_and_stop((1280, 720), shots=True, suffix='-dark')
            self.p.use(toast)
            wait_for(lambda: self.p.js("return matchMedia('(prefers-color-scheme: dark)').matches"), 'a dark card')
            self.card_still()
            self.shoot_page('card-dark')
            portal.stdin.write('2\n')
            portal.stdin.flush()
            wait_for(lambda: not self.p.js("return matchMedia('(prefers-color-scheme: dark)').matches"),
                     'the light appearance back')
        finally:
            portal.stdin.close()
            portal.wait(timeout=10)

    def test_4_window_mode_records_the_window(self):
        overlay = self.open_overlays('window')
        xdotool('mousemove', 1690, 770)
        self.p.use(overlay)
        self.p.wait_css('.ov-window')
        self.assertIn('xlogo', self.p.text('.ov-window-label').lower())
        # The window under the pointer is tinted blue on the screen: its white
        # comes out bluer than red.
        def tinted():
            box = pixels(shoot_root('overlay-window-mode'), (1650, 640, 80, 16))
            return sum(b - r for r, _, b in box) / len(box) > 20
        wait_for(tinted, 'the window under the pointer highlighted on the screen', 15)
        xdotool('click', 1)
        self.p.use(overlay)
        self.p.wait_css('[data-testid="size-label"]')
        # The chosen window as the desktop lists it (with the window
        # manager's frame); the movie has its size, cut to even numbers.
        w, h = (int(n) for n in self.p.text('[data-testid="size-label"]').split(' × '))
        self.assertGreaterEqual((w, h), (400, 300))
        chosen = (w - w % 2, h - h % 2)
        x, y, w, h = self.p.rect_of('.ov-start')
        xdotool('mousemove', int(x + w / 2), int(y + h / 2))
        xdotool('click', 1)
        self.record_and_stop(chosen)


    def test_5_dragging_the_time_block_moves_the_bar(self):
        overlay = self.open_overlays()
        xdotool('mousemove', 300, 200)
        xdotool('mousedown', 1)
        for x, y in ((360, 260), (600, 400), (940, 560)):
            xdotool('mousemove', x, y)
        xdotool('mouseup', 1)
        self.p.use(overlay)
        self.p.wait_css('[data-testid="selection"]')
        x, y, w, h = self.p.rect_of('.ov-start')
        xdotool('mousemove', int(x + w / 2), int(y + h / 2))
        xdotool('click', 1)
        bar = self.p.view('recbar')[0][0]
        self.p.use(bar)
        self.p.wait_css('[data-testid="time-block"]')
        window = subprocess.run(['xdotool', 'search', '--name', '^Ombrel - 录制中$'], capture_output=True, text=True,
                                timeout=10).stdout.split()[0]
        before = window_place(window)
        x, y, w, h = self.p.rect_of('[data-testid="time-block"]')
        x, y = int(x + w / 2), int(y + h / 2)
        xdotool('mousemove', x, y)
        xdotool('mousedown', 1)
        # Real pointer motion, a step at a time, as a hand drags.
        for step in range(1, 11):
            xdotool('mousemove', x + 25 * step, y - 18 * step)
            time.sleep(0.03)
        xdotool('mouseup', 1)
        moved = (before[0] + 250, before[1] - 180)
        wait_for(lambda: window_place(window) == moved, f'the bar at {moved} (it is at {window_place(window)})', 10)
        self.p.use(bar)
        self.assertEqual(self.p.js('return [screenX, screenY]'), list(moved))
        # Still a bar that records: it stops.
        self.p.click('button[aria-label="结束并保存"]')
        self.p.use(self.p.view('toast', 1, 60)[0][0])
        self.p.wait_css('[data-testid="card"]', 30)


def window_place(window):
    """The X window's top-left corner on the screen."""
    out = subprocess.run(['xdotool', 'getwindowgeometry', window], capture_output=True, text=True, timeout=10).stdout
    x, y = out.split('Position:')[1].split()[0].split(',')
    return int(x), int(y)


if __name__ == '__main__':
    tests = ['RecordingPagesTest.test_5_dragging_the_time_block_moves_the_bar'] if NO_WM else []
    unittest.main(argv=[sys.argv[0], *tests], verbosity=2)
