"""What the screenshot pages' end-to-end tests share: the second display of
scripts/test-env --two-monitors, real pointer and key events through
xdotool, reading images and the screen, and a session of the real program
whose second display's shot page the driver reads.
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shell'))
import e2e_automation  # noqa: E402

SCALE = int(os.environ.get('GDK_SCALE', '1') or 1)
SHOTS = os.environ.get('OMBREL_E2E_SHOTS', '')
# The second display (DUMMY1), in X pixels.
DX, DW, DH = 1920, 1280, 720

IPC = e2e_automation.IPC

wait_for = e2e_automation.wait_for


def xdotool(*args):
    subprocess.run(['xdotool', *[str(a) for a in args]], check=True, timeout=10)


def move(x, y):
    """Moves the pointer to a point of the second display (X pixels)."""
    # No --sync: it waits for a motion that never comes when the pointer is already there.
    xdotool('mousemove', DX + x, y)
    time.sleep(0.02)


def drag(x0, y0, x1, y1, steps=6, between=None):
    """A press, `steps` moves and a release; `between` runs before the release."""
    move(x0, y0)
    xdotool('mousedown', 1)
    for i in range(1, steps + 1):
        move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
    time.sleep(0.05)
    if between:
        between()
    xdotool('mouseup', 1)
    time.sleep(0.1)


def key(name):
    xdotool('key', '--clearmodifiers', name)
    time.sleep(0.15)


def visible_windows(title):
    return subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^' + title + '$'], capture_output=True,
                          text=True, timeout=10).stdout.split()


def read_png(path):
    """(width, height, rgb bytes) through ImageMagick."""
    size = subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True, check=True,
                          timeout=30).stdout.split()
    rgb = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True, check=True, timeout=30).stdout
    return int(size[0]), int(size[1]), rgb


def save_shot(name, window=None):
    """Keeps a picture of the second display, or of one window, for looking at."""
    if not SHOTS:
        return
    os.makedirs(SHOTS, exist_ok=True)
    time.sleep(0.3)
    path = os.path.join(SHOTS, f'{name}-scale{SCALE}.png')
    if window:
        subprocess.run(['import', '-window', window, path], check=True, timeout=30)
    else:
        subprocess.run(['import', '-window', 'root', '-crop', f'{DW}x{DH}+{DX}+0', '+repage', path], check=True,
                       timeout=30)


class ShotSession:
    """Mixed into a test case whose class set-up starts `d`, an
    e2e_automation.Driver, and keeps the main window's handle in `main`."""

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

    def wait_closed(self):
        wait_for(lambda: not visible_windows('Ombrel - 截图'), 'the shot windows to close')
