#!/usr/bin/env python3
"""The screenshot pages in the real program on two displays, driven by real
pointer and key events (xdotool) while WebKitWebDriver reads the pages.

On the second display: a dragged selection, a rectangle, an arrow, a numbered
marker and a mosaic, then a copy whose PNG on the clipboard has the
selection's size in device pixels, the rectangle's colour on its stroke and
uniform mosaic cells; a save that writes its file; a pin opened at the
selection's size that the wheel zooms and a double click closes; Escape
leaving nothing open. Works at any GDK_SCALE (the X pixels stay the same,
the pages' points shrink).

  shot_pages_e2e.py PATH_TO_QELVAR
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shell'))
import e2e_automation  # noqa: E402

SCALE = int(os.environ.get('GDK_SCALE', '1') or 1)
SHOTS = os.environ.get('OMBREL_E2E_SHOTS', '')
# The second display (DUMMY1) of scripts/test-env --two-monitors, in X pixels.
DX, DW, DH = 1920, 1280, 720
# The selection, in X pixels relative to the second display.
SEL = (200, 150, 600, 450)

IPC = '''
const [command, args] = arguments;
fetch('app://localhost/__ipc__/' + encodeURIComponent(command), {method: 'POST', body: JSON.stringify(args),
  headers: {'Content-Type': 'application/json'}})
  .then(async (r) => done([r.status, await r.text()]), (e) => done(['failed', String(e)]));
'''


wait_for = e2e_automation.wait_for


def xdotool(*args):
    subprocess.run(['xdotool', *[str(a) for a in args]], check=True, timeout=10)


def move(x, y):
    """Moves the pointer to a point of the second display (X pixels)."""
    # No --sync: it waits for a motion that never comes when the pointer is already there.
    xdotool('mousemove', DX + x, y)
    time.sleep(0.02)


def drag(x0, y0, x1, y1, steps=6):
    move(x0, y0)
    xdotool('mousedown', 1)
    for i in range(1, steps + 1):
        move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
    time.sleep(0.05)
    xdotool('mouseup', 1)
    time.sleep(0.1)


def key(name):
    xdotool('key', '--clearmodifiers', name)
    time.sleep(0.15)


def visible_windows(title):
    out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^' + title + '$'], capture_output=True,
                         text=True, timeout=10).stdout.split()
    return out


def geometry(window):
    info = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], capture_output=True, text=True,
                          timeout=10).stdout
    g = dict(line.split('=', 1) for line in info.split() if '=' in line)
    return int(g['WIDTH']), int(g['HEIGHT'])


def position(window):
    info = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], capture_output=True, text=True,
                          timeout=10).stdout
    g = dict(line.split('=', 1) for line in info.split() if '=' in line)
    return int(g['X']), int(g['Y'])


def read_png(path):
    """(width, height, rgb bytes) through ImageMagick."""
    size = subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True, check=True,
                          timeout=30).stdout.split()
    rgb = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True, check=True, timeout=30).stdout
    return int(size[0]), int(size[1]), rgb


def pixel(img, x, y):
    w, _, rgb = img
    i = (y * w + x) * 3
    return '#%02X%02X%02X' % (rgb[i], rgb[i + 1], rgb[i + 2])


def screen_shot(name):
    if not SHOTS:
        return
    os.makedirs(SHOTS, exist_ok=True)
    time.sleep(0.3)
    subprocess.run(['import', '-window', 'root', '-crop', f'{DW}x{DH}+{DX}+0', '+repage',
                    os.path.join(SHOTS, f'{name}-scale{SCALE}.png')], check=True, timeout=30)


class ShotPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = e2e_automation.Driver()
        try:
            cls.d.start()
            cls.main = cls.d.s('GET', '/window')
            wait_for(lambda: cls.d.run('return !!document.querySelector(".main-window")'), 'the main window')
            # Something to photograph on the second display: the main window.
            cls.call('window.set_position', {'x': (DX + 120) // SCALE, 'y': 30 // SCALE})
            time.sleep(0.5)
        except Exception:
            cls.d.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()

    @classmethod
    def call(cls, command, args=None):
        cls.d.s('POST', '/window', {'handle': cls.main})
        status, text = cls.d.run_async(IPC, command, args or {})
        if status != 200:
            raise AssertionError(f'{command}: {status} {text}')
        return json.loads(text) if text else None

    def js(self, script, *args):
        return self.d.run(script, *args)

    def open_shot(self, mode=''):
        """Starts a screenshot and switches the driver to the second display's page once its image painted."""
        move(DW - 20, DH - 20)
        self.call('start_screenshot', {'delay': 0, 'mode': mode})
        wait_for(lambda: len(visible_windows('Ombrel - 截图')) == 2, 'two mapped shot windows')

        def second():
            for h in self.d.s('GET', '/window/handles'):
                self.d.s('POST', '/window', {'handle': h})
                href = self.js('return location.href')
                if 'view=shot' in href and 'monitor=DUMMY1' in href:
                    return h
            return None
        wait_for(second, 'the second display\'s shot page')
        wait_for(lambda: self.js('return document.querySelector(".shot")?.dataset.ready === "true"'), 'the image')
        # The press that makes this display the active one also focuses its window.
        move(DW - 20, DH - 20)

    def state(self):
        return self.js('''const r = document.querySelector('.shot'); const s = document.querySelector('.shot-sel');
            return {cls: r ? r.className : null, sel: s ? [s.offsetLeft, s.offsetTop, s.offsetWidth, s.offsetHeight] : null,
                    size: document.querySelector('.shot-size')?.textContent ?? null}''')

    def select(self):
        x0, y0, x1, y1 = SEL
        drag(x0, y0, x1, y1)
        wait_for(lambda: 'stage-edit' in (self.state()['cls'] or ''), 'stage edit')

    def wait_closed(self):
        wait_for(lambda: not visible_windows('Ombrel - 截图'), 'the shot windows to close')

    def test_1_select_annotate_and_copy(self):
        self.open_shot()
        move(300, 300)
        wait_for(lambda: self.js('return getComputedStyle(document.querySelector(".shot-mag")).display') == 'block',
                 'the magnifier')
        self.assertRegex(self.js('return document.querySelector(".shot-mag-color .mono").textContent'),
                         r'^#[0-9A-F]{6}$')
        screen_shot('1-hover-window-and-magnifier')
        self.select()
        st = self.state()
        self.assertEqual(st['sel'], [v // SCALE for v in (SEL[0], SEL[1], SEL[2] - SEL[0], SEL[3] - SEL[1])])
        self.assertEqual(st['size'], '400 × 300')
        screen_shot('2-selection-and-toolbar')

        key('r')
        self.assertIn('tool-rect', self.state()['cls'])
        drag(220, 170, 320, 250)
        screen_shot('3-rectangle-with-sub-bar')
        key('a')
        drag(350, 180, 450, 260)
        key('n')
        move(270, 290)
        xdotool('click', 1)
        time.sleep(0.1)
        key('x')
        drag(206, 330, 366, 446)
        screen_shot('4-arrow-number-mosaic')
        key('t')
        move(450, 330)
        xdotool('click', 1)
        time.sleep(0.2)
        xdotool('type', '--delay', '30', 'Hi')
        wait_for(lambda: self.js('return document.querySelector(".shot-text")?.value') == 'Hi', 'the typed text')
        screen_shot('5-text-typing')
        key('Escape')  # commits the text
        kinds = self.js('return document.querySelectorAll(".shot-text").length')
        self.assertEqual(kinds, 0)
        # Annotated: the handles are gone and an arrow key does not move it.
        self.assertEqual(self.js('return document.querySelectorAll(".shot-handle").length'), 0)
        key('Left')
        self.assertEqual(self.state()['sel'][0], SEL[0] // SCALE)

        subprocess.run(['xclip', '-selection', 'clipboard', '-i', '/dev/null'], timeout=10)
        key('Return')
        self.wait_closed()
        with tempfile.NamedTemporaryFile(suffix='.png', delete=False) as f:
            png_path = f.name

        def pasted():
            out = subprocess.run(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-o'], capture_output=True,
                                 timeout=10).stdout
            if out.startswith(b'\x89PNG'):
                with open(png_path, 'wb') as f:
                    f.write(out)
                return True
            return False
        wait_for(pasted, 'a PNG on the clipboard')
        img = read_png(png_path)
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            os.replace(png_path, os.path.join(SHOTS, f'clipboard-scale{SCALE}.png'))
        else:
            os.unlink(png_path)
        self.assertEqual(img[:2], (400, 300))
        # The rectangle's left edge (20 points in at scale 1, its stroke 4 points wide).
        self.assertEqual(pixel(img, 20, 60), '#FF3B30')
        self.assertEqual(pixel(img, 21, 70), '#FF3B30')
        # The mosaic box spans (6, 180) to (166, 296) pixels of the
        # selection; its cells are 12 points = 12 · ratio pixels from there.
        cell = 12 * SCALE
        colours_seen = set()
        for cy in range((296 - 180) // cell):
            for cx in range((166 - 6) // cell):
                x0, y0 = 6 + cx * cell, 180 + cy * cell
                cols = {pixel(img, x0 + i, y0 + j) for i in range(cell) for j in range(cell)}
                self.assertEqual(len(cols), 1, f'cell {cx},{cy} is not uniform: {sorted(cols)[:5]}')
                colours_seen |= cols
        self.assertGreater(len(colours_seen), 1, 'the mosaic cells all have one colour: nothing was photographed')

    def test_2_save_writes_the_file(self):
        folder = tempfile.mkdtemp()
        self.call('update_settings', {'patch': {'shotDir': folder}})
        self.open_shot()
        self.select()
        key('ctrl+s')
        self.wait_closed()
        files = wait_for(lambda: [f for f in os.listdir(folder) if f.endswith('.png')], 'a saved PNG')
        img = read_png(os.path.join(folder, files[0]))
        self.assertEqual(img[:2], (400, 300))

    def test_3_pin_opens_zooms_and_closes(self):
        self.open_shot()
        self.select()
        key('ctrl+t')
        self.wait_closed()
        pins = wait_for(lambda: visible_windows('Ombrel - 钉图'), 'the pin window')
        self.assertEqual(geometry(pins[0]), (400, 300))
        for h in self.d.s('GET', '/window/handles'):
            self.d.s('POST', '/window', {'handle': h})
            if 'view=pin' in self.js('return location.href'):
                break
        wait_for(lambda: self.js('return !!document.querySelector(".pin-image")?.complete'), 'the pinned image')
        xdotool('mousemove', '--window', pins[0], 200, 150)
        time.sleep(0.3)
        self.screen_pin(pins[0], '6-pin')
        xdotool('click', 4)
        wait_for(lambda: geometry(pins[0])[0] > 400, 'the wheel to zoom the pin')
        w, h = geometry(pins[0])
        self.assertAlmostEqual(w / h, 400 / 300, delta=0.02)
        self.assertEqual(self.js('return document.querySelector(".pin-zoom")?.textContent'), '108%')
        self.screen_pin(pins[0], '7-pin-zoomed')
        # A press that moves drags the window.
        before = position(pins[0])
        xdotool('mousedown', 1)
        for i in range(1, 7):
            xdotool('mousemove_relative', '--', 10, 5)
            time.sleep(0.03)
        xdotool('mouseup', 1)
        wait_for(lambda: position(pins[0]) != before, 'a press and move to drag the pin')
        time.sleep(0.3)
        xdotool('click', '--repeat', 2, '--delay', 80, 1)
        wait_for(lambda: not visible_windows('Ombrel - 钉图'), 'a double click to close the pin')

    def screen_pin(self, window, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run(['import', '-window', window, os.path.join(SHOTS, f'{name}-scale{SCALE}.png')],
                           check=True, timeout=30)

    def test_4_escape_leaves_nothing_open(self):
        self.open_shot()
        self.select()
        key('r')
        drag(220, 170, 320, 250)
        key('Escape')
        self.wait_closed()
        time.sleep(0.3)
        self.assertEqual(visible_windows('Ombrel - 截图'), [])
        handles = self.d.s('GET', '/window/handles')
        for h in handles:
            self.d.s('POST', '/window', {'handle': h})
            self.assertNotIn('view=shot', self.js('return location.href'))


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v', *sys.argv[2:]])
