#!/usr/bin/env python3
"""The selection overlays across selections, in the real program on two
monitors: the windows wait hidden between selections, and each selection
starts afresh. Driven through WebKitWebDriver, with real key presses and
pointer drags from xdotool.

  overlay_reopen_e2e.py PATH_TO_QELVAR [--compositor]
"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recording_e2e as e2e  # noqa: E402  (the program driver of the recording pages' test)

COMPOSITOR = e2e.COMPOSITOR
wait_for = e2e.wait_for


def root_colour(spec):
    subprocess.run(['xsetroot', '-solid', spec], check=True, timeout=10)
    # The root repaints at once; what lies on it needs a moment.
    time.sleep(0.3)


def screen_colour(path):
    """The mean red, green, blue of a screenshot and its spread, out of 255."""
    return [float(v) for v in subprocess.run(
        ['convert', path, '-format', '%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255] %[fx:standard_deviation*255]',
         'info:'], capture_output=True, text=True, check=True, timeout=30).stdout.split()]


class OverlayReopenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        root_colour('#5b7fb0')
        cls.compositor = subprocess.Popen(['xcompmgr']) if COMPOSITOR else None
        time.sleep(0.5)
        cls.desktop = screen_colour(e2e.shoot_root('desktop'))
        cls.p = e2e.Program()
        status, _ = cls.p.call('update_settings', {'patch': {'countdown': 0, 'rememberRegion': False}})
        assert status == 200, status
        # The main window out of the way: the displays show only the root.
        cls.p.call('window.hide')

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()
        if cls.compositor:
            cls.compositor.terminate()
            cls.compositor.wait(timeout=10)

    def shortcut(self):
        """The record shortcut; the overlay of the first display, once both are on screen."""
        e2e.xdotool('key', 'alt+shift+r')
        overlays = self.p.view('overlay', 2)
        first = next(h for h, url in overlays if 'DUMMY0' in url)
        self.p.use(first)
        self.p.wait_css('.ov-hint')
        # Let the window manager settle the newly mapped windows before the
        # pointer acts on them.
        time.sleep(0.4)
        return first

    def test_0_nothing_is_on_screen_before_the_first_selection(self):
        # The overlays are made at start-up, hidden (over a compositor, shown
        # once unseen while they are made): meanwhile the displays show only
        # the desktop, and no overlay takes the focus.
        overlays = self.p.d.s('GET', '/window/handles')

        def ours_mapped():
            return subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', 'Ombrel'], capture_output=True,
                                  text=True, timeout=10).stdout.split()

        def check(name):
            colour = screen_colour(e2e.shoot_root(f'before-first-selection-{name}'))
            for got, want in zip(colour, self.desktop):
                self.assertAlmostEqual(got, want, delta=1, msg=f'{name}: the screen is the bare desktop')
            focus = subprocess.run(['xdotool', 'getwindowfocus', 'getwindowname'], capture_output=True, text=True,
                                   timeout=10).stdout
            self.assertNotIn('选择区域', focus, name)

        # Looked at while anything of ours is mapped, then once nothing is.
        deadline = time.monotonic() + 20
        shot = 0
        while ours_mapped():
            self.assertLess(time.monotonic(), deadline, 'a window of ours stays mapped')
            check(f'start-up-{shot}')
            shot += 1
        check('settled')
        time.sleep(1)
        self.assertEqual(ours_mapped(), [], 'nothing of ours is mapped again before a selection')
        self.assertGreaterEqual(len(overlays), 3, 'the main window and an overlay per display are made')

    def test_a_second_selection_shows_nothing_of_the_first(self):
        e2e.xdotool('mousemove', 300, 300)
        overlay = self.shortcut()
        e2e.xdotool('mousemove', 250, 250)
        e2e.xdotool('mousemove', 300, 300)
        e2e.xdotool('mousedown', 1)
        for x, y in ((400, 380), (700, 560), (900, 700)):
            e2e.xdotool('mousemove', x, y)
        e2e.xdotool('mouseup', 1)
        self.p.use(overlay)
        self.p.wait_css('[data-testid="toolbar"]')
        self.assertEqual(self.p.text('[data-testid="size-label"]'), '600 × 400')
        x, y, w, h = self.p.rect_of('button[aria-label="close"]')
        e2e.xdotool('mousemove', int(x + w / 2), int(y + h / 2))
        e2e.xdotool('click', 1)
        self.p.gone('overlay')

        # Without a compositor the overlay shows the screen as it is at the
        # second selection, not as it was at the first.
        root_colour('#b05b5b')
        e2e.xdotool('mousemove', 300, 300)
        overlay = self.shortcut()
        self.assertIsNone(self.p.js("return document.querySelector('[data-testid=\"selection\"]')"))
        self.assertIsNone(self.p.js("return document.querySelector('[data-testid=\"toolbar\"]')"))
        # The old region is dimmed like the rest: nothing of its frame or of
        # its undimmed inside is on screen. (The software GL of the test
        # desktop may take a moment to draw the new page on a busy machine:
        # what is still on screen after two seconds is a fault.)
        deadline = time.monotonic() + 2
        while True:
            path = e2e.shoot_root('reopened')
            inside = e2e.mean_brightness(path, '560x360+320+320')
            outside = e2e.mean_brightness(path, '300x200+1200+750')
            if abs(inside - outside) <= 0.02 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertAlmostEqual(inside, outside, delta=0.02)
        if not COMPOSITOR:
            red = subprocess.run(['convert', path, '-crop', '10x10+1500+100', '+repage', '-format',
                                  '%[fx:mean.r] %[fx:mean.b]', 'info:'], capture_output=True, text=True,
                                 check=True, timeout=30).stdout.split()
            self.assertGreater(float(red[0]), float(red[1]), 'the frozen image is the new root colour')

        # The display under the pointer has the keys: Escape ends the selection.
        e2e.xdotool('key', 'Escape')
        self.p.gone('overlay')
        status, state = self.p.call('recording_status')
        self.assertEqual(status, 200)
        self.assertEqual(state['phase'], 'idle')

    def test_b_reopening_while_selecting_starts_afresh_in_the_new_mode(self):
        e2e.xdotool('mousemove', 300, 300)
        overlay = self.shortcut()
        e2e.xdotool('mousemove', 250, 250)
        e2e.xdotool('mousemove', 300, 300)
        e2e.xdotool('click', 1)  # a click takes the whole display
        self.p.use(overlay)
        self.p.wait_css('.ov-sel-fullscreen')
        self.assertEqual(self.p.call('start_selection', {'mode': 'window'})[0], 200)
        self.p.use(overlay)
        wait_for(lambda: self.p.js("return !document.querySelector('.ov-sel-fullscreen')"
                                   " && document.querySelector('.ov-hint')?.textContent.includes('窗口')"),
                 'the window-mode hint without the old selection')
        self.p.view('overlay', 2)
        self.assertEqual(self.p.call('cancel_selection')[0], 200)
        self.p.gone('overlay')


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]], verbosity=2)
