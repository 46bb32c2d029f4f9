#!/usr/bin/env python3
"""The screenshot editor's recognition and pin modes, and moving and resizing
a selection with the pointer, in the real program on two displays, driven by
real pointer and key events (xdotool) while WebKitWebDriver reads the pages.

A fixture window on the second display shows two lines of known text above a
pattern in which every pixel's colour depends on its position, so a copied or
pinned image shows exactly which screen pixels it was taken from. The
recognition mode reads the text once per rectangle and copies it; the pin mode
pins a dragged selection, or a clicked window, without a key; a drag inside
the selection moves it, a handle resizes it, down to 6 points.

  shot_modes_e2e.py PATH_TO_QELVAR
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from shot_e2e import (DH, DW, DX, IPC, SCALE, ShotSession, drag, e2e_automation, key, move, read_png, save_shot,
                      visible_windows, wait_for, xdotool)

# The fixture: its size, where it is asked to sit on the second display, the
# height of its text band and the text in it.
FW, FH, BAND = 1000, 560, 170
FONT = '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc'
LINES = ('截图识别 Ombrel 2026', 'Frozen text 4096')

# Counts the page's recognition calls from here on.
COUNT_RECOGNITIONS = '''
if (window.__recognitions === undefined) {
  window.__recognitions = 0;
  const f = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).endsWith('/shot_ocr')) window.__recognitions++;
    return f(url, init);
  };
}
return window.__recognitions;
'''


def pattern(x, y):
    """The fixture's colour at (x, y) below its text band."""
    return ((x * 37) % 256, (y * 53) % 256, ((x // 7) * 29 + (y // 7) * 17) % 256)


def make_fixture(folder):
    rows = b''.join(bytes(c for x in range(FW) for c in pattern(x, y)) for y in range(FH))
    ppm = os.path.join(folder, 'pattern.ppm')
    with open(ppm, 'wb') as f:
        f.write(b'P6 %d %d 255\n' % (FW, FH) + rows)
    png = os.path.join(folder, 'fixture.png')
    subprocess.run(['convert', ppm, '-fill', 'white', '-draw', f'rectangle 0,0 {FW - 1},{BAND - 1}', '-font', FONT,
                    '-fill', '#202020', '-pointsize', '24', '-annotate', '+40+60', LINES[0],
                    '-annotate', '+40+110', LINES[1], png], check=True, timeout=60)
    return png


def window_box(window):
    """(x, y, width, height) of a window's inside, in root coordinates."""
    info = subprocess.run(['xwininfo', '-id', window], capture_output=True, text=True, check=True, timeout=10).stdout
    v = {}
    for line in info.splitlines():
        name, _, value = line.strip().partition(':')
        v[name] = value.strip()
    return (int(v['Absolute upper-left X']), int(v['Absolute upper-left Y']), int(v['Width']), int(v['Height']))


def clipboard(target):
    return subprocess.run(['xclip', '-selection', 'clipboard', '-t', target, '-o'], capture_output=True,
                          timeout=10).stdout


class ShotModes(ShotSession, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        png = make_fixture(cls.tmp.name)
        cls.fixture = subprocess.Popen(['display', '-title', 'shot-fixture', '-geometry', f'+{DX + 100}+40', png],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.d = e2e_automation.Driver()
        try:
            win = wait_for(lambda: visible_windows('shot-fixture'), 'the fixture window')[0]
            box = wait_for(lambda: (lambda b: b if b[2] == FW else None)(window_box(win)), 'the fixture at its size')
            cls.fx, cls.fy = box[0] - DX, box[1]
            assert 0 <= cls.fx and cls.fx + FW <= DW and cls.fy + FH <= DH, f'the fixture is off the display: {box}'
            cls.d.start()
            cls.main = cls.d.s('GET', '/window')
            wait_for(lambda: cls.d.run('return !!document.querySelector(".main-window")'), 'the main window')
            # The main window stays on the first display, off the fixture.
            cls.call('window.set_position', {'x': 100 // SCALE, 'y': 100 // SCALE})
            time.sleep(0.3)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()
        e2e_automation.end_process(cls.fixture)
        cls.tmp.cleanup()

    def tearDown(self):
        # What a failed test left open would cover the next one's fixture.
        if visible_windows('Ombrel - 截图'):
            self.call('shot_cancel')
        for h in self.d.s('GET', '/window/handles'):
            self.d.s('POST', '/window', {'handle': h})
            if 'view=pin' in self.js('return location.href'):
                self.d.run_async(IPC, 'window.close', {})
        wait_for(lambda: not visible_windows('Ombrel - 截图') and not visible_windows('Ombrel - 钉图'),
                 'every shot and pin window to close')

    def on_pattern(self, x, y):
        """About the point (x, y) of the fixture's pattern, in X pixels of the second display, on a whole point."""
        px, py = self.fx + x, self.fy + BAND + y
        return px - px % SCALE, py - py % SCALE

    def pattern_at(self, px, py):
        """The pattern's coordinates of a point of the second display (X pixels)."""
        return px - self.fx, py - self.fy

    def state(self):
        return self.js('''const r = document.querySelector('.shot'); const s = document.querySelector('.shot-sel');
            const p = document.querySelector('.shot-ocr');
            return {cls: r ? r.className : null, sel: s ? [s.offsetLeft, s.offsetTop, s.offsetWidth, s.offsetHeight] : null,
                    hint: document.querySelector('.shot-hint')?.textContent ?? null,
                    panel: !p ? null : p.querySelector('.shot-ocr-loading') ? 'loading'
                         : (p.querySelector('.shot-ocr-text')?.value ?? p.textContent),
                    notice: document.querySelector('.shot-notice')?.textContent ?? null}''')

    def handle(self, name):
        """The centre of a resize handle, in X pixels of the second display."""
        x, y = self.js(f'''const r = document.querySelector('.shot-handle.h-{name}').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]''')
        return round(x * SCALE), round(y * SCALE)

    def assert_taken_from(self, img, x0, y0, what):
        """Every pixel of img is the pattern's pixel at (x0, y0) plus its position."""
        w, h, rgb = img
        wrong = []
        for y in range(h):
            for x in range(w):
                i = (y * w + x) * 3
                got, want = tuple(rgb[i:i + 3]), pattern(x0 + x, y0 + y)
                if max(abs(a - b) for a, b in zip(got, want)) > 2:
                    wrong.append((x, y, got, want))
        self.assertEqual(wrong[:5], [], f'{what}: {len(wrong)} of {w * h} pixels are not the pattern at +{x0}+{y0}')

    # ------------------------------------------------------------------ tests

    def test_1_recognition_mode(self):
        subprocess.run(['xclip', '-selection', 'clipboard', '-i', '/dev/null'], timeout=10)
        self.open_shot('ocr')
        self.assertIn('框选要识别的文字', self.state()['hint'])
        self.assertEqual(self.js(COUNT_RECOGNITIONS), 0)
        # Narrow enough for the panel to open beside it at either scale.
        drag(self.fx + 20, self.fy + 15, self.fx + 320, self.fy + 150)
        text = wait_for(lambda: (lambda p: p if p not in (None, 'loading') else None)(self.state()['panel']),
                        'the recognised text in the panel')
        self.assertIn(LINES[0], text)
        self.assertIn(LINES[1], text)
        # The notice follows the copy and shows for about two seconds: wait for it
        # first, then read the clipboard, which is slow under load.
        wait_for(lambda: self.state()['notice'] == '文字已复制，可以直接粘贴', 'the copied notice')
        self.assertEqual(wait_for(lambda: clipboard('UTF8_STRING').decode(), 'the text on the clipboard'), text)
        self.assertEqual(self.js('return window.__recognitions'), 1)
        save_shot('8-recognition-mode')

        # The same rectangle again: a press and release inside without moving, pointer moves.
        move(self.fx + 200, self.fy + 80)
        xdotool('click', 1)
        move(self.fx + 220, self.fy + 90)
        time.sleep(1)
        self.assertEqual(self.js('return window.__recognitions'), 1)
        self.assertIn('stage-edit', self.state()['cls'])

        # A rectangle moved by a key is recognised anew.
        key('Right')
        wait_for(lambda: self.js('return window.__recognitions') == 2, 'a second recognition')
        wait_for(lambda: self.state()['panel'] not in (None, 'loading'), 'its answer in the panel')
        key('Escape')
        self.assertIsNone(self.state()['panel'])
        self.assertEqual(len(visible_windows('Ombrel - 截图')), 2)
        key('Escape')
        self.wait_closed()

    def test_2_pin_mode_pins_at_once(self):
        self.open_shot('pin')
        self.assertIn('框选后直接钉在屏幕上', self.state()['hint'])
        x0, y0 = self.on_pattern(100, 40)
        drag(x0, y0, x0 + 400, y0 + 300)
        self.wait_closed()
        pin = wait_for(lambda: visible_windows('Ombrel - 钉图'), 'the pin window')[0]
        for h in self.d.s('GET', '/window/handles'):
            self.d.s('POST', '/window', {'handle': h})
            if 'view=pin' in self.js('return location.href'):
                break
        wait_for(lambda: self.js('return !!document.querySelector(".pin-image")?.complete'), 'the pinned image')
        self.assertEqual(window_box(pin)[2:], (400, 300))
        # Away from the pin, whose hover outline then fades out.
        move(DW - 20, DH - 20)
        time.sleep(0.4)
        save_shot('9-pin-mode', pin)
        with tempfile.NamedTemporaryFile(suffix='.png') as f:
            subprocess.run(['import', '-window', pin, f.name], check=True, timeout=30)
            w, h, rgb = read_png(f.name)
        self.assertEqual((w, h), (400, 300))
        # Inside a 2-pixel margin (its hover outline) the pin shows the selection's pixels one to one.
        inner = bytearray()
        for y in range(2, h - 2):
            inner += rgb[(y * w + 2) * 3:(y * w + w - 2) * 3]
        px, py = self.pattern_at(x0, y0)
        self.assert_taken_from((w - 4, h - 4, bytes(inner)), px + 2, py + 2, 'the pin')
        box = window_box(pin)
        xdotool('mousemove', box[0] + 200, box[1] + 150)
        time.sleep(0.3)
        xdotool('click', '--repeat', 2, '--delay', 80, 1)
        wait_for(lambda: not visible_windows('Ombrel - 钉图'), 'a double click to close the pin')

        # A click on a window pins that window, also at once.
        self.open_shot('pin')
        move(*self.on_pattern(300, 200))
        hover = wait_for(lambda: self.js('''const w = document.querySelector('.shot-win');
            return w && [w.offsetLeft, w.offsetTop, w.offsetWidth, w.offsetHeight]'''), 'the window highlight')
        xdotool('click', 1)
        self.wait_closed()
        pin = wait_for(lambda: visible_windows('Ombrel - 钉图'), 'the pin of the window')[0]
        # Where the window was, at its size, shrunk to 80 % of the display's height.
        x, y, w, h = (v * SCALE for v in hover)
        f = min(1, 0.8 * DW / w, 0.8 * DH / h)
        px, py, pw, ph = window_box(pin)
        for got, want in ((px - DX, x), (py, y), (pw, f * w), (ph, f * h)):
            self.assertLessEqual(abs(got - want), SCALE + 1, f'pin {window_box(pin)}, window {hover} points, F {f}')

    def test_3_move_and_resize_with_the_pointer(self):
        self.open_shot()
        x0, y0 = self.on_pattern(100, 40)
        drag(x0, y0, x0 + 400, y0 + 250)
        s = SCALE
        self.assertEqual(self.state()['sel'], [x0 // s, y0 // s, 400 // s, 250 // s])

        # A drag inside moves it, keeping its size, also pressed right after the
        # drag that made it (that press was no click: this is no double click).
        drag(x0 + 200, y0 + 100, x0 + 260, y0 + 130)
        self.assertEqual(self.state()['sel'], [(x0 + 60) // s, (y0 + 30) // s, 400 // s, 250 // s])

        # A corner handle resizes it, with the magnifier shown during the drag.
        seen = {}
        hx, hy = self.handle('se')
        drag(hx, hy, hx + 40, hy + 20, between=lambda: seen.update(
            mag=self.js('return getComputedStyle(document.querySelector(".shot-mag")).display')))
        self.assertEqual(seen['mag'], 'block')
        self.assertEqual(self.state()['sel'], [(x0 + 60) // s, (y0 + 30) // s, 440 // s, 270 // s])

        # The left handle dragged past the right edge stops 6 points short of it.
        hx, hy = self.handle('w')
        drag(hx, hy, hx + 500, hy)
        right = (x0 + 60 + 440) // s
        self.assertEqual(self.state()['sel'], [right - 6, (y0 + 30) // s, 6, 270 // s])
        self.assertEqual(self.js('return document.querySelector(".shot-size").textContent'), f'{6 * s} × 270')
        save_shot('10-resized-to-the-floor')

        subprocess.run(['xclip', '-selection', 'clipboard', '-i', '/dev/null'], timeout=10)
        key('Return')
        self.wait_closed()
        png = wait_for(lambda: (lambda b: b if b.startswith(b'\x89PNG') else None)(clipboard('image/png')),
                       'a PNG on the clipboard')
        with tempfile.NamedTemporaryFile(suffix='.png') as f:
            f.write(png)
            f.flush()
            img = read_png(f.name)
        self.assertEqual(img[:2], (6 * s, 270))
        self.assert_taken_from(img, *self.pattern_at((right - 6) * s, y0 + 30), 'the copy')


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v', *sys.argv[2:]])
