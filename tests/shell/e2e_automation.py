#!/usr/bin/env python3
"""The whole program, driven the way a test driver drives a browser.

Starts WebKitWebDriver, which starts `qelvar --automation`; then drives the
main window's page: reads it, calls commands (answers and rejections), hears
an event, is refused a foreign page and a file outside the asset scope, sends
a raw PNG body with headers that must arrive intact, and checks that a second
launch hands over to the first. Every request has a client time-out.

  e2e_automation.py PATH_TO_QELVAR
"""
import base64
import hashlib
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zlib

QELVAR = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.environ.get('OMBREL_BIN_DIR', ''), 'qelvar')
TIMEOUT = 30


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def make_png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    rows = b''.join(b'\0' + bytes((x * 7 + y * 13) & 255 for x in range(width * 3)) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def wait_for(check, what, timeout=20):
    """Polls `check` until it gives a true value, which it answers; fails after `timeout` seconds."""
    deadline = time.time() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError(f'timed out waiting for {what}')
        time.sleep(0.1)


def children(pid):
    try:
        with open(f'/proc/{pid}/task/{pid}/children') as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def end_process(proc, timeout=5):
    """Asks a child of the test to end, kills it after `timeout` s, reaps it."""
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Driver:
    def __init__(self):
        self.port = free_port()
        self.proc = subprocess.Popen(['WebKitWebDriver', f'--port={self.port}'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while True:
            try:
                socket.create_connection(('127.0.0.1', self.port), 0.2).close()
                break
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError('WebKitWebDriver did not start')
                time.sleep(0.05)
        self.session = None
        self.app_pids = []

    def request(self, method, path, body=None, timeout=TIMEOUT):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f'http://127.0.0.1:{self.port}{path}', data=data, method=method,
                                     headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b'null')['value']
        except urllib.error.HTTPError as e:
            raise AssertionError(f'{method} {path}: {e.code} {e.read()[:500]!r}')

    def start(self):
        caps = {'capabilities': {'alwaysMatch': {
            'webkitgtk:browserOptions': {'binary': QELVAR, 'args': ['--automation']}}}}
        self.session = self.request('POST', '/session', caps)['sessionId']
        self.app_pids = children(self.proc.pid)
        # The view's module loads after the page: let element look-ups wait for it.
        self.s('POST', '/timeouts', {'implicit': 5000, 'script': TIMEOUT * 1000})

    def s(self, method, path, body=None, timeout=TIMEOUT):
        return self.request(method, f'/session/{self.session}{path}', body, timeout)

    def run(self, script, *args):
        return self.s('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def run_async(self, script, *args):
        """`script` gets `done` as its last argument."""
        body = 'const done = arguments[arguments.length - 1];\n' + script
        return self.s('POST', '/execute/async', {'script': body, 'args': list(args)})

    def stop(self):
        if self.session:
            try:
                self.s('DELETE', '', timeout=10)
            except Exception:
                pass
        for pid in self.app_pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        end_process(self.proc)
        for pid in self.app_pids:
            for _ in range(50):
                if not os.path.exists(f'/proc/{pid}') or open(f'/proc/{pid}/stat').read().split()[2] == 'Z':
                    break
                time.sleep(0.1)
            else:
                os.kill(pid, signal.SIGKILL)


# Runs one command from the page with JSON arguments (run_async(IPC, command,
# args)); answers [status, body text], or ['failed', why].
IPC = '''
const [command, args] = arguments;
fetch('app://localhost/__ipc__/' + encodeURIComponent(command), {method: 'POST', body: JSON.stringify(args || {}),
  headers: {'Content-Type': 'application/json'}})
  .then(async (r) => done([r.status, await r.text()]), (e) => done(['failed', String(e)]));
'''


# fetch() the IPC endpoint from the page; answers [status, content type, body text].
IPC_FETCH = '''
const [command, body, headers] = arguments;
fetch('app://localhost/__ipc__/' + encodeURIComponent(command), {method: 'POST', body, headers})
  .then(async (r) => done([r.status, r.headers.get('content-type'), await r.text()]))
  .catch((e) => done(['failed', String(e)]));
'''


class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = Driver()
        try:
            cls.d.start()
        except Exception:
            cls.d.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()

    def call(self, command, body='{}', headers=None):
        return self.d.run_async(IPC_FETCH, command, body, headers or {'Content-Type': 'application/json'})

    def test_1_the_main_window_shows_the_main_view(self):
        self.assertEqual(self.d.s('GET', '/url'), 'app://localhost/index.html?view=main')
        self.assertEqual(self.d.s('GET', '/title'), 'Ombrel')
        heading = self.d.s('POST', '/element', {'using': 'css selector', 'value': '.main-window .brand-name'})
        element = next(iter(heading.values()))
        self.assertEqual(self.d.s('GET', f'/element/{element}/text'), 'Ombrel')
        self.assertEqual(self.d.run('return document.documentElement.dataset.view'), 'main')

    def test_2_commands_reach_the_core_and_answer(self):
        # The window exists only once set-up has built the state, so the
        # core itself answers.
        status, kind, text = self.call('app_info')
        self.assertEqual((status, kind), (200, 'application/json'), text)
        self.assertEqual(json.loads(text)['version'], '0.1.0')

    def test_3_unknown_and_forbidden_commands_are_rejected(self):
        status, kind, text = self.call('x')
        self.assertEqual((status, kind, json.loads(text)), (400, 'application/json', 'Command x not found'))
        status, _, text = self.call('updater.check')
        self.assertEqual(status, 403)
        self.assertIn('not allowed', json.loads(text))

    def test_4_events_from_the_shell_reach_the_page(self):
        payload = {'n': 1, 's': "'</script>\"\u2028 录屏"}
        heard = self.d.run_async('''
            const [payload] = arguments;
            const bridge = window.__qelvarShell;
            const id = bridge.listen('e2e://ping', (e) => { bridge.unlisten(id); done(e.payload); });
            fetch('app://localhost/__ipc__/automation.emit', {method: 'POST',
                body: JSON.stringify({event: 'e2e://ping', payload, label: 'main'})});
        ''', payload)
        self.assertEqual(heard, payload)

    def test_5_foreign_pages_are_refused(self):
        self.d.run("location.href = 'https://example.com/'; return null;")
        time.sleep(0.5)
        self.assertEqual(self.d.s('GET', '/url'), 'app://localhost/index.html?view=main')
        self.assertEqual(self.d.run('return typeof window.__qelvarShell'), 'object')

    def test_6_files_outside_the_asset_scope_are_refused(self):
        with tempfile.NamedTemporaryFile(suffix='.png', delete=False) as f:
            f.write(make_png(4, 4))
        try:
            outcome = self.d.run_async('''
                const img = new Image();
                img.onload = () => done('loaded');
                img.onerror = () => done('refused');
                img.src = 'asset://localhost/' + encodeURIComponent(arguments[0]);
            ''', f.name)
            self.assertEqual(outcome, 'refused')
        finally:
            os.unlink(f.name)

    def test_7_a_raw_png_body_arrives_intact_with_its_headers(self):
        png = make_png(320, 200)
        monitor = '显示器 A@1920,0'
        headers_js = '''{'Content-Type': 'application/octet-stream', 'x-action': 'save',
                         'x-monitor': encodeURIComponent(arguments[1]), 'x-rect': '1.00,2.50,100.00,50.25'}'''
        summary = self.d.run_async('''
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            fetch('app://localhost/__ipc__/automation.echo', {method: 'POST', body: bytes.buffer,
                headers: ''' + headers_js + '''}).then((r) => r.json()).then(done, (e) => done(String(e)));
        ''', base64.b64encode(png).decode(), monitor)
        self.assertEqual(summary['size'], len(png))
        self.assertEqual(summary['sha256'], hashlib.sha256(png).hexdigest())
        self.assertTrue(summary['raw'])
        self.assertEqual(summary['headers'], {'x-action': 'save', 'x-monitor': urllib.request.quote(monitor, safe=''),
                                              'x-rect': '1.00,2.50,100.00,50.25'})
        # And back again as bytes.
        echoed = self.d.run_async('''
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            fetch('app://localhost/__ipc__/automation.echo', {method: 'POST', body: bytes.buffer,
                headers: {'Content-Type': 'application/octet-stream', 'x-echo-body': '1'}})
              .then((r) => r.arrayBuffer())
              .then((b) => done(btoa(String.fromCharCode(...new Uint8Array(b)))), (e) => done(String(e)));
        ''', base64.b64encode(png).decode())
        self.assertEqual(base64.b64decode(echoed), png)

    def test_8_a_second_launch_hands_over_and_ends(self):
        second = subprocess.run([QELVAR], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(self.d.s('GET', '/url'), 'app://localhost/index.html?view=main')


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]], verbosity=2)
