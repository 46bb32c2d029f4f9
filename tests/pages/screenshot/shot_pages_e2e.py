#!/usr/bin/env python3
"""The screenshot pages in the real program on two displays, driven by real
pointer and key events (xdotool) while WebKitWebDriver reads the pages.

On the second display: a dragged selection with the screen dimmed around it
(read back from the X screen: the frozen pixels under the dim outside,
unchanged inside), a rectangle, an arrow, a numbered marker and a mosaic,
then a copy whose PNG on the clipboard has the selection's size in device
pixels, the rectangle's colour on its stroke and uniform mosaic cells; the
whole display with a small rectangle copied pixel for pixel; a save that writes its file; a pin
opened at the selection's size whose X window the wheel grows, shrinks below
its start size and brings back, and that a double click closes; Escape
leaving nothing open. Works at any GDK_SCALE (the X pixels stay the same,
the pages' points shrink).

  shot_pages_e2e.py PATH_TO_QELVAR
"""
import math
import os
import subprocess
import sys
import tempfile
import time
import unittest

from shot_e2e import (DH, DW, DX, SCALE, SHOTS, ShotSession, drag, e2e_automation, key, move, read_png, save_shot,
                      visible_windows, wait_for, xdotool)

# The selection, in X pixels relative to the second display.
SEL = (200, 150, 600, 450)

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


def pin_size(zoom):
    """The pin's X window size at `zoom` for the 400 × 300 pixel selection: the page's rounding, in points."""
    width = max(40, math.floor(400 // SCALE * zoom + 0.5))
    height = max(30, math.floor(width * 300 / 400 + 0.5))
    return width * SCALE, height * SCALE


def pixel(img, x, y):
    w, _, rgb = img
    i = (y * w + x) * 3
    return '#%02X%02X%02X' % (rgb[i], rgb[i + 1], rgb[i + 2])


def x_pixels(points):
    """The colours of the second display's X pixels at `points` (display-relative), as the screen shows them."""
    with tempfile.NamedTemporaryFile(suffix='.png') as f:
        subprocess.run(['import', '-window', 'root', '-crop', f'{DW}x{DH}+{DX}+0', '+repage', f.name], check=True,
                       timeout=30)
        img = read_png(f.name)
    return [rgb_of(pixel(img, x, y)) for x, y in points]


def rgb_of(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


# The frozen image's pixels at image points, read from the page's own copy of
# it (X pixels and image pixels coincide at every scale), each with whether
# its 7 × 7 neighbourhood is one colour; and the rectangles, in X pixels, of
# everything the page draws over the frozen image besides the dim.
FROZEN = '''
const img = document.querySelector('.shot-image');
const c = document.createElement('canvas');
c.width = img.naturalWidth; c.height = img.naturalHeight;
const g = c.getContext('2d', {willReadFrequently: true});
g.drawImage(img, 0, 0);
const pixels = arguments[0].map(([x, y]) => {
  const d = g.getImageData(x - 3, y - 3, 7, 7).data;
  let flat = true;
  for (let i = 4; i < d.length; i += 4) flat = flat && d[i] === d[0] && d[i + 1] === d[1] && d[i + 2] === d[2];
  return [d[24 * 4], d[24 * 4 + 1], d[24 * 4 + 2], flat];
});
const chrome = [...document.querySelectorAll('.shot-bars, .shot-size, .shot-handle, .shot-hint, .shot-notice')]
  .map((e) => e.getBoundingClientRect()).map((r) => [r.left, r.top, r.right, r.bottom].map((v) => v * devicePixelRatio));
return [pixels, chrome];
'''

# The dim around a selection: black at 0x5c of 255.
DIM_ALPHA = 0x5c / 255


class ShotPages(ShotSession, unittest.TestCase):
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

    def tearDown(self):
        # A failed step must not leave its session open for the next test.
        if visible_windows('Ombrel - 截图'):
            key('Escape')
            self.wait_closed()

    def state(self):
        return self.js('''const r = document.querySelector('.shot'); const s = document.querySelector('.shot-sel');
            return {cls: r ? r.className : null, sel: s ? [s.offsetLeft, s.offsetTop, s.offsetWidth, s.offsetHeight] : null,
                    size: document.querySelector('.shot-size')?.textContent ?? null}''')

    def select(self):
        x0, y0, x1, y1 = SEL
        drag(x0, y0, x1, y1)
        wait_for(lambda: 'stage-edit' in (self.state()['cls'] or ''), 'stage edit')

    def assert_dimmed_around_selection(self):
        """On screen, outside the selection the frozen pixel shows under the dim; inside it shows unchanged."""
        x0, y0, x1, y1 = SEL
        grid = [(x, y) for x in range(10, DW - 10, 30) for y in range(10, DH - 10, 30)]
        pixels, chrome = self.js(FROZEN, [list(p) for p in grid])

        def near(p, box, margin):
            return box[0] - margin <= p[0] <= box[2] + margin and box[1] - margin <= p[1] <= box[3] + margin
        # Flat patches of the frozen image, clear of the selection's outline
        # and of the toolbar, label and handles drawn over it (with their shadows).
        outside, inside = [], []
        for p, (r, g, b, flat) in zip(grid, pixels):
            if not flat or any(near(p, box, 40 * SCALE) for box in chrome):
                continue
            if near(p, (x0, y0, x1, y1), 6):
                if x0 + 6 < p[0] < x1 - 6 and y0 + 6 < p[1] < y1 - 6:
                    inside.append((p, (r, g, b)))
            elif max(r, g, b) > 60:
                outside.append((p, (r, g, b)))
        self.assertGreater(len(outside), 20, 'too few bright flat patches outside the selection')
        self.assertGreater(len(inside), 10, 'too few flat patches inside the selection')
        points = [p for p, _ in outside + inside]
        want = [tuple(round(v * (1 - DIM_ALPHA)) for v in c) for _, c in outside] + [c for _, c in inside]

        def wrong():
            shown = x_pixels(points)
            return [(p, s, w) for p, s, w in zip(points, shown, want) if max(abs(a - b) for a, b in zip(s, w)) > 3]
        # The page may still be painting the selection's first frame.
        deadline = time.time() + 5
        bad = wrong()
        while bad and time.time() < deadline:
            time.sleep(0.2)
            bad = wrong()
        self.maxDiff = None
        self.assertEqual(bad, [], '(point, on screen, expected) where the dim is wrong')

    def test_1_select_annotate_and_copy(self):
        self.open_shot()
        move(300, 300)
        wait_for(lambda: self.js('return getComputedStyle(document.querySelector(".shot-mag")).display') == 'block',
                 'the magnifier')
        self.assertRegex(self.js('return document.querySelector(".shot-mag-color .mono").textContent'),
                         r'^#[0-9A-F]{6}$')
        save_shot('1-hover-window-and-magnifier')
        self.select()
        st = self.state()
        self.assertEqual(st['sel'], [v // SCALE for v in (SEL[0], SEL[1], SEL[2] - SEL[0], SEL[3] - SEL[1])])
        self.assertEqual(st['size'], '400 × 300')
        save_shot('2-selection-and-toolbar')
        self.assert_dimmed_around_selection()

        key('r')
        self.assertIn('tool-rect', self.state()['cls'])
        drag(220, 170, 320, 250)
        save_shot('3-rectangle-with-sub-bar')
        key('a')
        drag(350, 180, 450, 260)
        key('n')
        move(270, 290)
        xdotool('click', 1)
        time.sleep(0.1)
        key('x')
        drag(206, 330, 366, 446)
        save_shot('4-arrow-number-mosaic')
        key('t')
        move(450, 330)
        xdotool('click', 1)
        time.sleep(0.2)
        xdotool('type', '--delay', '30', 'Hi')
        wait_for(lambda: self.js('return document.querySelector(".shot-text")?.value') == 'Hi', 'the typed text')
        save_shot('5-text-typing')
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

    def test_1b_the_whole_display_copies_pixel_for_pixel_around_a_mark(self):
        self.open_shot()
        # A click where no window is selects the whole display.
        move(60, 400)
        xdotool('click', 1)
        wait_for(lambda: 'stage-edit' in (self.state()['cls'] or ''), 'stage edit')
        self.assertEqual(self.state()['size'], f'{DW} × {DH}')
        # A small rectangle: only the rows around it are drawn anew.
        key('r')
        drag(300, 300, 400, 360)
        grid = [(x, y) for x in range(0, DW, 37) for y in range(0, DH, 29)] + [(DW - 1, DH - 1)]

        def on_stroke(p):
            near_x = 290 - 10 * SCALE <= p[0] <= 410 + 10 * SCALE
            near_y = 290 - 10 * SCALE <= p[1] <= 370 + 10 * SCALE
            return near_x and near_y
        grid = [p for p in grid if not on_stroke(p)]
        frozen, _ = self.js(FROZEN, [list(p) for p in grid])
        subprocess.run(['xclip', '-selection', 'clipboard', '-i', '/dev/null'], timeout=10)
        key('Return')
        self.wait_closed()
        img = self.pasted_png()
        self.assertEqual(img[:2], (DW, DH))
        self.assertEqual(pixel(img, 300, 330), '#FF3B30')
        self.assertEqual(pixel(img, 350, 300), '#FF3B30')
        wrong = [(p, pixel(img, *p), f) for p, f in zip(grid, frozen) if rgb_of(pixel(img, *p)) != tuple(f[:3])]
        self.assertEqual(wrong, [], '(point, copied, frozen)')

    def pasted_png(self):
        """The image/png on the clipboard, decoded."""
        with tempfile.NamedTemporaryFile(suffix='.png') as f:
            def pasted():
                out = subprocess.run(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-o'],
                                     capture_output=True, timeout=10).stdout
                if out.startswith(b'\x89PNG'):
                    f.write(out)
                    f.flush()
                    return True
                return False
            wait_for(pasted, 'a PNG on the clipboard')
            return read_png(f.name)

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
        save_shot('6-pin', pins[0])
        xdotool('click', 4)
        wait_for(lambda: geometry(pins[0])[0] > 400, 'the wheel to zoom the pin')
        w, h = geometry(pins[0])
        self.assertAlmostEqual(w / h, 400 / 300, delta=0.02)
        self.assertEqual(self.js('return document.querySelector(".pin-zoom")?.textContent'), '108%')
        save_shot('7-pin-zoomed', pins[0])
        # Below the start size and back: the X window follows both ways.
        zoom = 1.08
        for _ in range(4):
            xdotool('click', 5)
            zoom /= 1.08
        smaller = pin_size(zoom)
        self.assertLess(smaller, (400, 300))
        wait_for(lambda: geometry(pins[0]) == smaller, f'the wheel to shrink the pin to {smaller}')
        save_shot('8-pin-zoomed-out', pins[0])
        for _ in range(3):
            xdotool('click', 4)
        wait_for(lambda: geometry(pins[0]) == (400, 300), 'the wheel to bring the pin back to its start size')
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
