#!/usr/bin/env python3
"""The recording pages in the real program, driven through WebKitWebDriver on
two monitors (DUMMY0 1920x1080 at 0,0 and DUMMY1 1280x720 at 1920,0).

  recording_e2e.py PATH_TO_QELVAR [--compositor]

With --compositor, xcompmgr runs for the whole test; without it, the overlays
must show the display's frozen image. A region is dragged with xdotool (real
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
args = [a for a in sys.argv[1:] if not a.startswith('--')]
if args:
    e2e_automation.QELVAR = args[0]
KIND = 'compositor' if COMPOSITOR else 'no-compositor'
SHOTS = os.path.join(os.environ.get('OMBREL_E2E_SHOTS') or os.path.join(os.environ['HOME'], 'shots'), KIND)
IMPORT = next((p for p in ('/usr/bin/import-im6.q16', '/usr/bin/import') if os.path.exists(p)), 'import')

IPC = '''
const [command, args] = arguments;
fetch('app://localhost/__ipc__/' + encodeURIComponent(command), {method: 'POST', body: JSON.stringify(args),
    headers: {'Content-Type': 'application/json'}})
  .then(async (r) => done([r.status, await r.text()])).catch((e) => done(['failed', String(e)]));
'''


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
        cls.logo = subprocess.Popen(['xlogo', '-geometry', '400x300+1000+600', '-bg', 'white'])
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
                child.terminate()
                child.wait(timeout=10)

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

    def record_and_stop(self, expect_size, shots=False):
        """Once recording: the bar runs, pauses and resumes; stop; the card; the movie's size."""
        bar = self.p.view('recbar')[0][0]
        self.p.use(bar)
        self.p.wait_css('[data-testid="clock"]')
        wait_for(lambda: self.p.text('[data-testid="clock"]') not in (None, '00:00'), 'the time to run', 20)
        self.assertEqual(bar_shape(), None if COMPOSITOR else (284, 48))
        if shots:
            self.shoot_page('bar-recording')
        self.p.click('button[aria-label="暂停"]')
        wait_for(lambda: self.p.js("return !!document.querySelector('.rb.paused')"), 'the paused bar')
        if shots:
            time.sleep(0.3)
            self.shoot_page('bar-paused')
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

    def shoot_page(self, name):
        """The window of the current page, from the X server's picture of the screen."""
        x, y, w, h = self.p.js('return [screenX, screenY, innerWidth, innerHeight]')
        return shoot_root(name, f'{w}x{h}+{x}+{y}')

    def test_1_drag_a_region_record_it_and_open_the_editor(self):
        overlay = self.open_overlays()
        path = shoot_root('overlay-start')
        # Never a black screen: the desktop (its root, the windows on it)
        # shows through the dimming. (Under xcompmgr and openbox the
        # see-through parts come out darker than the page draws them.)
        floor = 0.01 if COMPOSITOR else 0.2
        self.assertGreater(mean_brightness(path, '1920x1080+0+0'), floor)
        self.assertGreater(mean_brightness(path, '1280x720+1920+0'), floor)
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
        time.sleep(0.3)
        path = shoot_root('overlay-selected')
        # The region is shown undimmed, brighter than what lies outside it.
        # (Under xcompmgr the see-through parts keep what earlier frames drew
        # there, so the comparison is made on the frozen image only.)
        if not COMPOSITOR:
            self.assertGreater(mean_brightness(path, '600x320+220+170'), mean_brightness(path, '160x100+0+900'))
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
                numbers.add(n)
                if n == '2' and 'countdown' not in os.listdir(SHOTS) and not os.path.exists(
                        os.path.join(SHOTS, 'overlay-countdown.png')):
                    shoot_root('overlay-countdown')
            time.sleep(0.15)
        self.assertTrue({'3', '2', '1'} & numbers >= {'2'}, numbers)
        self.settings(countdown=0)
        self.assertTrue(self.p.view('border'))
        toast = self.record_and_stop((640, 360), shots=True)
        self.p.use(toast)
        time.sleep(0.5)  # the card's slide-in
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
        self.record_and_stop((1280, 720))

    def test_4_window_mode_records_the_window(self):
        overlay = self.open_overlays('window')
        xdotool('mousemove', 1200, 750)
        self.p.use(overlay)
        self.p.wait_css('.ov-window')
        self.assertIn('xlogo', self.p.text('.ov-window-label').lower())
        shoot_root('overlay-window-mode')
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


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]], verbosity=2)
