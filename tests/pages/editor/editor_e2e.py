#!/usr/bin/env python3
"""The editor window in the real program, driven through WebKitWebDriver.

Real H.264 (MP4) and HEVC (MOV) recordings play in the page's <video>
through the shell's loopback media server (readyState, time advancing, a
seek landing); the server refuses requests without its token, outside the
asset scope, other methods and folders; the I/O keys set the range; an MP4
export has the trimmed duration, a GIF the 1280-pixel cap and the chosen
rate; a cancelled export leaves no file and an existing target untouched;
the library records the export. Screenshots (playing, trimming, exporting)
land in $OMBREL_E2E_SHOTS.

  editor_e2e.py PATH_TO_QELVAR
"""
import json
import os
import re
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shell'))
import e2e_automation  # noqa: E402

QELVAR = sys.argv[1] if len(sys.argv) > 1 else e2e_automation.QELVAR
e2e_automation.QELVAR = QELVAR
APP_ID = 'com.qelvar.recorder'
DATA = os.path.join(os.environ['XDG_DATA_HOME'], APP_ID)
VIDEOS = os.path.join(os.environ['HOME'], 'Videos', 'Ombrel')
SHOTS = os.environ.get('OMBREL_E2E_SHOTS') or os.path.join(os.environ['HOME'], 'editor-shots')
IMPORT = next((p for p in ('/usr/bin/import-im6.q16', '/usr/bin/import') if os.path.exists(p)), 'import')
FPS = 30

IPC = e2e_automation.IPC


wait_for = e2e_automation.wait_for


def probe(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-print_format', 'json', '-show_format',
                          '-show_streams', path],
                         capture_output=True, text=True, timeout=30, check=True).stdout
    return json.loads(out)


def make_movie(path, size, seconds, codec):
    video = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', str(FPS)]
    if codec == 'hevc':
        video = ['-c:v', 'libx265', '-preset', 'ultrafast', '-x265-params', 'log-level=error', '-pix_fmt', 'yuv420p',
                 '-tag:v', 'hvc1']
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', f'testsrc2=size={size}:rate={FPS}:duration={seconds}',
                    '-f', 'lavfi', '-i', f'sine=frequency=440:duration={seconds}', *video, '-c:a', 'aac',
                    '-shortest', path], check=True, timeout=120)


def make_library():
    os.makedirs(VIDEOS, exist_ok=True)
    os.makedirs(DATA, exist_ok=True)
    items = []
    now = int(time.time() * 1000)
    for name, ext, size, seconds, codec in (('编辑器 H264', 'mp4', '1600x900', 12, 'h264'),
                                             ('编辑器 HEVC', 'mov', '640x360', 4, 'hevc')):
        path = os.path.join(VIDEOS, f'{name}.{ext}')
        make_movie(path, size, seconds, codec)
        w, h = (int(v) for v in size.split('x'))
        items.append({'id': str(uuid.uuid4()), 'name': name, 'path': path, 'output': path, 'createdAt': now,
                      'duration': float(seconds), 'width': w, 'height': h, 'fps': FPS, 'size': os.path.getsize(path),
                      'thumb': '', 'hasAudio': True, 'codec': codec, 'exports': []})
    with open(os.path.join(DATA, 'library.json'), 'w') as f:
        json.dump(items, f, ensure_ascii=False, indent=2)
    return items


class EditorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.items = make_library()
        cls.d = e2e_automation.Driver()
        try:
            cls.d.start()
            wait_for(lambda: cls.d.run("return !!document.querySelector('.main-window')"), 'the main window')
            main = cls.d.s('GET', '/window')
            cls.call_('open_editor', {'id': cls.items[0]['id']})

            def editor_handle():
                for handle in cls.d.s('GET', '/window/handles'):
                    if handle == main:
                        continue
                    cls.d.s('POST', '/window', {'handle': handle})
                    if cls.d.run('return location.search').find('view=editor') >= 0:
                        return handle
                cls.d.s('POST', '/window', {'handle': main})
                return None
            cls.editor = wait_for(editor_handle, 'the editor window')
        except Exception:
            cls.d.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()

    @classmethod
    def call_(cls, command, args=None):
        status, text = cls.d.run_async(IPC, command, args or {})
        return status, (json.loads(text) if text else None)

    def js(self, script, *args):
        return self.d.run(script, *args)

    def wait_css(self, selector, timeout=20):
        return wait_for(lambda: self.js('return !!document.querySelector(arguments[0])', selector),
                        f'{selector} to appear', timeout)

    def click(self, selector):
        el = self.d.s('POST', '/element', {'using': 'css selector', 'value': selector})
        self.d.s('POST', f'/element/{next(iter(el.values()))}/click', {})

    def key(self, value):
        self.d.s('POST', '/actions', {'actions': [{'type': 'key', 'id': 'keyboard', 'actions': [
            {'type': 'keyDown', 'value': value}, {'type': 'keyUp', 'value': value}]}]})

    def choose_format(self, label):
        self.js('[...document.querySelectorAll(".segmented button")].find(b => b.textContent === arguments[0]).click()',
                label)
        wait_for(lambda: self.text('.segmented button.active') == label, f'{label} chosen')

    def reset_trim(self):
        self.js('document.querySelector(".ed-reset")?.click()')
        wait_for(lambda: not self.js('return !!document.querySelector(".ed-reset")'), 'the whole recording')

    def export_and_wait(self, timeout):
        out = self.js('return document.querySelector(".ed-output").title')
        self.assertFalse(os.path.exists(out))
        self.click('.ed-export')
        wait_for(lambda: os.path.exists(out) and self.js('return !!document.querySelector(".ed-done")'),
                 f'the export to {out}', timeout)
        return out

    def text(self, selector):
        return self.js('return document.querySelector(arguments[0])?.textContent ?? null', selector)

    def video(self, expr):
        return self.js(f'const v = document.querySelector(".ed-video video"); return v ? ({expr}) : null')

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        time.sleep(0.4)
        window = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '编辑与导出'], capture_output=True,
                                text=True, timeout=10).stdout.split()[0]
        subprocess.run([IMPORT, '-frame', '-window', window, os.path.join(SHOTS, name + '.png')], check=True,
                       timeout=30)

    def open_recording(self, item):
        self.call_('open_editor', {'id': item['id']})
        wait_for(lambda: self.text('.ed-title') == item['name'], f'the editor on {item["name"]}')
        wait_for(lambda: self.text('.ed-meta'), 'the probe')
        wait_for(lambda: (self.video('v.src') or '').startswith('http://127.0.0.1:'), 'the media address')

    def assert_plays(self, item):
        wait_for(lambda: (self.video('v.readyState') or 0) >= 2, f'{item["codec"]} to have a frame', 30)
        self.assertIsNone(self.video('v.error && v.error.code'))
        self.js('document.querySelector(".ed-video video").muted = true')
        t0 = self.video('v.currentTime')
        self.click('.ed-play')
        wait_for(lambda: self.video('v.currentTime') > t0 + 0.3, f'{item["codec"]} playback to advance', 30)
        self.assertTrue(self.js('return !!document.querySelector(".ed-play svg")'))
        return t0

    def seek_lands(self, t):
        self.video('v.pause()')
        self.d.run_async('const v = document.querySelector(".ed-video video");'
                         'v.addEventListener("seeked", () => done(v.currentTime), {once: true});'
                         f'v.currentTime = {t};')
        wait_for(lambda: abs(self.video('v.currentTime') - t) < 0.05 and self.video('v.readyState') >= 2,
                 f'the seek to {t}', 20)

    def test_1_h264_plays_and_seeks(self):
        item = self.items[0]
        self.open_recording(item)
        self.assertIn('1600×900', self.text('.ed-meta'))
        self.assertIn('H264', self.text('.ed-meta'))
        self.assert_plays(item)
        time.sleep(0.6)
        self.shot('editor-playing')
        self.seek_lands(5.0)
        self.assertEqual(self.text('.ed-playhead-time'), '00:05.00')

    def test_2_media_server_refuses_what_it_must(self):
        base = self.js('return window.__qelvarMediaBase')
        self.assertRegex(base, r'^http://127\.0\.0\.1:\d+/[0-9a-f]{64}/$')
        port = base.split(':')[2].split('/')[0]
        path = self.items[0]['path']
        src = self.video('v.src')

        def get(url, method='GET', headers=None):
            req = urllib.request.Request(url, method=method, headers=headers or {})
            try:
                with urllib.request.urlopen(req, timeout=10) as r:
                    return r.status, dict(r.headers), r.read()
            except urllib.error.HTTPError as e:
                return e.code, dict(e.headers), e.read()

        status, headers, body = get(src, headers={'Range': 'bytes=4-11'})
        self.assertEqual(status, 206)
        self.assertEqual(headers['Content-Range'], f'bytes 4-11/{os.path.getsize(path)}')
        with open(path, 'rb') as f:
            self.assertEqual(body, f.read()[4:12])
        self.assertEqual(get(src, headers={'Range': f'bytes={os.path.getsize(path)}-'})[0], 416)
        status, headers, body = get(src, 'HEAD')
        self.assertEqual((status, int(headers['Content-Length']), body), (200, os.path.getsize(path), b''))

        rest = src[len(base):]
        outside = os.path.join(os.environ['HOME'], 'outside.mp4')
        with open(outside, 'wb') as f:
            f.write(b'\0' * 64)
        link = os.path.join(VIDEOS, 'link.mp4')
        if not os.path.lexists(link):
            os.symlink(outside, link)
        for what, url, method, code in (
                ('no token', f'http://127.0.0.1:{port}/{rest}', 'GET', 403),
                ('a wrong token', f'http://127.0.0.1:{port}/{"0" * 64}/{rest}', 'GET', 403),
                ('a file outside the scope', base + outside.lstrip('/'), 'GET', 403),
                ('a link out of the scope', base + link.lstrip('/'), 'GET', 403),
                ('a system file', base + 'etc/passwd', 'GET', 403),
                ('a folder in the scope', base + VIDEOS.lstrip('/'), 'GET', 403),
                ('dot segments out', base + VIDEOS.lstrip('/') + '/../../outside.mp4', 'GET', 403),
                ('another method', src, 'POST', 405)):
            with self.subTest(what):
                status, _, body = get(url, method)
                self.assertEqual(status, code)
                self.assertNotIn(b'\0' * 16, body)

    def test_2b_a_dragged_start_grip_stops_short_of_the_end(self):
        gx, gy = self.js('const r = document.querySelector(".ed-handle.left").getBoundingClientRect();'
                         'return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]')
        right = self.js('return Math.round(document.querySelector(".ed-track").getBoundingClientRect().right + 40)')
        y = self.js('const r = document.querySelector(".ed-track").getBoundingClientRect();'
                    'return Math.round(r.top + r.height / 2)')
        self.d.s('POST', '/actions', {'actions': [{'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
                                                   'actions': [
            {'type': 'pointerMove', 'origin': 'viewport', 'x': gx, 'y': gy},
            {'type': 'pointerDown', 'button': 0},
            {'type': 'pointerMove', 'origin': 'viewport', 'x': right // 2, 'y': y, 'duration': 100},
            {'type': 'pointerMove', 'origin': 'viewport', 'x': right, 'y': y, 'duration': 100},
            {'type': 'pointerUp', 'button': 0}]}]})
        self.d.s('DELETE', '/actions')
        wait_for(lambda: self.text('.ed-clip') == '00:00.20', 'a range of 0.2 s')
        self.assertTrue(self.video('v.paused'))
        self.reset_trim()
        self.assertEqual(self.text('.ed-clip'), '00:12.00')

    def test_3_in_out_keys_and_mp4_export_duration(self):
        item = self.items[0]
        self.seek_lands(1.0)
        self.key('i')
        self.seek_lands(3.5)
        self.key('o')
        wait_for(lambda: self.text('.ed-clip') == '00:02.50', 'the clip of 2.5 s')
        self.assertTrue(self.js('return !!document.querySelector(".ed-reset")'))
        wait_for(lambda: '剪辑' in (self.js('return document.querySelector(".ed-output").title') or ''),
                 'the trimmed suggestion')
        self.shot('editor-trimming')
        # Re-encoded at 1280 wide, so the cut is frame-exact.
        self.js('''const s = [...document.querySelectorAll(".ed-row select")][0];
                   s.value = "1280"; s.dispatchEvent(new Event("change", {bubbles: true}));''')
        wait_for(lambda: self.js('return !!document.querySelector(".ed-mode:not(.fast)")'), 'the encode mode')
        out = self.export_and_wait(90)
        info = probe(out)
        duration = float(info['format']['duration'])
        self.assertLessEqual(abs(duration - 2.5), 1 / FPS + 0.001, duration)
        video = next(s for s in info['streams'] if s['codec_type'] == 'video')
        self.assertEqual((video['width'], video['height']), (1280, 720))
        status, rec = self.call_('get_recording', {'id': item['id']})
        self.assertEqual(status, 200)
        self.assertIn(out, [e if isinstance(e, str) else e.get('path') for e in rec.get('exports', [])])

    def test_4_gif_cap_and_rate(self):
        self.reset_trim()
        self.choose_format('GIF')
        self.assertIsNone(self.js('return [...document.querySelectorAll(".ed-row label")].find(l => l.textContent === "去掉声音") ?? null'))
        # The source size (0): the core caps it at 1280; 12 frames a second.
        self.js('''const [size, rate] = [...document.querySelectorAll(".ed-row select")];
                   size.value = "0"; size.dispatchEvent(new Event("change", {bubbles: true}));
                   rate.value = "12"; rate.dispatchEvent(new Event("change", {bubbles: true}));''')
        self.seek_lands(0.0)
        self.key('i')
        self.seek_lands(1.0)
        self.key('o')
        wait_for(lambda: self.text('.ed-clip') == '00:01.00', 'the clip of 1 s')
        wait_for(lambda: (self.js('return document.querySelector(".ed-output").title') or '').endswith('.gif'),
                 'a GIF suggestion')
        out = self.export_and_wait(120)
        self.shot('editor-done')
        video = probe(out)['streams'][0]
        self.assertEqual(video['codec_name'], 'gif')
        self.assertEqual(video['width'], 1280)
        # GIF delays are in hundredths of a second: 12 frames a second is
        # 12000/1001 to ffprobe; the frame count is exact.
        num, den = (int(v) for v in video['r_frame_rate'].split('/'))
        self.assertAlmostEqual(num / den, 12, delta=0.1)
        self.assertEqual(int(video['nb_read_frames']), 12)

    def test_5_cancel_leaves_no_file_and_the_target_untouched(self):
        self.choose_format('MOV')
        self.reset_trim()
        self.js('''const s = [...document.querySelectorAll(".ed-row select")][1];
                   s.value = "24"; s.dispatchEvent(new Event("change", {bubbles: true}));''')
        wait_for(lambda: re.search(r'/编辑器 H264( \(\d+\))?\.mov$', self.js('return document.querySelector(".ed-output").title') or ''),
                 'an untrimmed MOV suggestion')
        out = self.js('return document.querySelector(".ed-output").title')
        with open(out, 'wb') as f:
            f.write(b'keep me')
        before = set(os.listdir(os.path.dirname(out)))
        self.click('.ed-export')
        self.wait_css('.ed-job')
        self.shot('editor-exporting')
        self.click('.ed-cancel')
        wait_for(lambda: not self.js('return !!document.querySelector(".ed-job")'), 'the job box to close', 30)
        self.assertFalse(self.js('return !!document.querySelector(".notice.error")'))
        with open(out, 'rb') as f:
            self.assertEqual(f.read(), b'keep me')
        wait_for(lambda: set(os.listdir(os.path.dirname(out))) == before, 'no file left behind', 10)

    def test_6_hevc_plays_in_the_retargeted_editor(self):
        item = self.items[1]
        self.open_recording(item)
        self.assertIn('HEVC', self.text('.ed-meta'))
        self.assertFalse(self.js('return !!document.querySelector(".ed-done, .ed-job")'))
        self.assert_plays(item)
        # Space with the play button focused (it was just clicked) toggles once.
        self.assertTrue(self.js('return document.activeElement?.classList.contains("ed-play")'))
        self.key('\ue00d')
        wait_for(lambda: self.video('v.paused'), 'Space to pause')
        time.sleep(0.3)
        self.assertTrue(self.video('v.paused'))
        self.seek_lands(2.0)
        self.assertEqual(self.text('.ed-playhead-time'), '00:02.00')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
