#!/usr/bin/env python3
"""The update dialog in the real program, driven through WebKitWebDriver.

The program runs from an install tree (<prefix>/versions/0.1.0, <prefix>/current)
against an update server on the loopback address that offers 0.2.0, signed
with a minisign key the test makes. The dialog shows the offer, downloads it
with progress, is ready, installs, and the program becomes the new version's
program (its bin/qelvar notes that it was started, with the old arguments).
Screenshots of each state land in $OMBREL_E2E_SHOTS.

  update_dialog_e2e.py PATH_TO_QELVAR
"""
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'shell'))
import e2e_automation  # noqa: E402

QELVAR = sys.argv[1] if len(sys.argv) > 1 else e2e_automation.QELVAR
SHOTS = os.environ.get('OMBREL_E2E_SHOTS') or os.path.join(os.environ['HOME'], 'update-shots')
IMPORT = next((p for p in ('/usr/bin/import-im6.q16', '/usr/bin/import') if os.path.exists(p)), 'import')


wait_for = e2e_automation.wait_for


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def make_handler(routes):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            route = routes.get(self.path)
            if route is None:
                self.send_response(404)
                self.end_headers()
                return
            body, kind, pace = route
            self.send_response(200)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            # The package arrives slowly enough for the dialog to show it.
            step = max(1, len(body) // 40) if pace else len(body)
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
                if pace:
                    time.sleep(pace)
    return Handler


class UpdateDialogTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='ombrel-update-e2e-')
        w = self.work
        # The install tree the program runs from.
        self.prefix = os.path.join(w, 'Ombrel')
        bin_dir = os.path.join(self.prefix, 'versions', '0.1.0', 'bin')
        os.makedirs(bin_dir)
        for name in ('qelvar', 'qelvar-capture'):
            shutil.copy2(os.path.join(os.path.dirname(QELVAR), name), bin_dir)
        os.symlink('versions/0.1.0', os.path.join(self.prefix, 'current'))
        # The new version: its program notes how it was started.
        tree = os.path.join(w, 'tree')
        os.makedirs(os.path.join(tree, 'bin'))
        self.marker = os.path.join(w, 'marker')
        with open(os.path.join(tree, 'bin', 'qelvar'), 'w') as f:
            f.write('#!/bin/sh\necho "0.2.0 $*" > "$QELVAR_TEST_MARKER"\n')
        os.chmod(os.path.join(tree, 'bin', 'qelvar'), 0o755)
        with open(os.path.join(tree, 'bin', 'payload'), 'wb') as f:
            f.write(os.urandom(1 << 20))
        package = os.path.join(w, 'package.tar.gz')
        subprocess.run(['tar', 'czf', package, '-C', tree, 'bin'], check=True)
        subprocess.run(['minisign', '-G', '-W', '-f', '-p', os.path.join(w, 'key.pub'), '-s', os.path.join(w, 'key.sec')],
                       check=True, capture_output=True)
        subprocess.run(['minisign', '-S', '-s', os.path.join(w, 'key.sec'), '-m', package, '-t', 'version:0.2.0'],
                       check=True, capture_output=True)
        with open(package + '.minisig', 'rb') as f:
            signature = base64.b64encode(f.read()).decode()
        with open(package, 'rb') as f:
            package_bytes = f.read()
        routes = {}
        self.server = Server(('127.0.0.1', 0), make_handler(routes))
        base = f'http://127.0.0.1:{self.server.server_address[1]}'
        manifest = {'version': '0.2.0', 'notes': 'English notes', 'notes_zh': '# 新功能\n- 窗口录制\n- 更快的截图\n\n修复若干问题',
                    'pub_date': '2025-03-01T09:30:00Z', 'url': base + '/pkg.tar.gz', 'signature': signature}
        routes['/qelvar/stable/latest.json'] = (json.dumps(manifest).encode(), 'application/json', 0)
        routes['/pkg.tar.gz'] = (package_bytes, 'application/octet-stream', 0.08)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        with open(os.path.join(w, 'key.pub')) as f:
            os.environ['QELVAR_TEST_UPDATE_PUBLIC_KEY'] = f.read()
        os.environ['QELVAR_TEST_UPDATE_ENDPOINTS'] = base + '/gone/{channel}/latest.json ' + base + '/qelvar/{channel}/latest.json'
        os.environ['QELVAR_TEST_MARKER'] = self.marker
        # Downloads start from the dialog here, not by themselves.
        config = os.path.join(os.environ['XDG_CONFIG_HOME'], 'com.qelvar.recorder')
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, 'settings.json'), 'w') as f:
            json.dump({'autoCheckUpdate': False, 'autoDownloadUpdate': False, 'onboarded': True}, f)
        e2e_automation.QELVAR = os.path.join(self.prefix, 'current', 'bin', 'qelvar')
        self.d = e2e_automation.Driver()
        try:
            self.d.start()
        except Exception:
            self.d.stop()
            raise

    def tearDown(self):
        self.d.stop()
        self.server.shutdown()
        shutil.rmtree(self.work, ignore_errors=True)

    def text(self, selector):
        return self.d.run('return document.querySelector(arguments[0])?.textContent ?? null', selector)

    def click_button(self, label):
        self.d.run('''for (const b of document.querySelectorAll('.up-buttons button'))
                        if (b.textContent.trim() === arguments[0]) { b.click(); return; }
                      throw new Error('no button ' + arguments[0]);''', label)

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        time.sleep(0.3)
        window = subprocess.run(['xdotool', 'search', '--name', '^Ombrel$'], capture_output=True, text=True,
                                timeout=10).stdout.split()
        for w in window:
            if subprocess.run([IMPORT, '-frame', '-window', w, os.path.join(SHOTS, name + '.png')], timeout=30,
                              capture_output=True).returncode == 0:
                break

    def test_offer_download_ready_install_restart(self):
        d = self.d
        d.s('POST', '/window/rect', {'width': 460, 'height': 560})
        d.s('POST', '/url', {'url': 'app://localhost/index.html?view=update'})
        wait_for(lambda: (self.text('.up-head h1') or '').strip() == 'Ombrel 0.2.0 可用', 'the offer')
        self.assertEqual(self.text('.up-head p'), '当前 0.1.0 · 发布于 2025-03-01')
        self.assertEqual(d.run("return [...document.querySelectorAll('.up-notes h4, .up-notes li, .up-notes p')]"
                               ".map(e => e.textContent)"), ['新功能', '窗口录制', '更快的截图', '修复若干问题'])
        self.assertEqual(d.run("return [...document.querySelectorAll('.up-buttons button')].map(b => b.textContent.trim())"),
                         ['跳过此版本', '稍后', '立即更新'])
        self.shot('update-available')

        # Watch the page from inside: every progress caption it shows.
        d.run("""window.__captions = [];
                 new MutationObserver(() => {
                   const t = document.querySelector('.up-progress span')?.textContent;
                   if (t && window.__captions.at(-1) !== t) window.__captions.push(t);
                 }).observe(document.body, {subtree: true, childList: true, characterData: true});""")
        self.click_button('立即更新')
        seen = wait_for(lambda: self.text('.up-progress span'), 'the download progress')
        self.assertRegex(seen, r'^正在下载 \d+%$')
        self.shot('update-downloading')
        wait_for(lambda: (self.text('.up-head h1') or '').strip() == 'Ombrel 0.2.0 已准备好', 'the ready state', 60)
        captions = d.run('return window.__captions')
        self.assertGreater(len(captions), 3, captions)
        percents = [int(c[len('正在下载 '):-1]) for c in captions]
        self.assertEqual(percents, sorted(percents), captions)
        self.assertEqual(d.run("return [...document.querySelectorAll('.up-buttons button')].map(b => b.textContent.trim())"),
                         ['稍后', '安装更新'])
        self.shot('update-ready')

        # The program is replaced while the click is answered.
        try:
            self.click_button('安装更新')
        except AssertionError:
            pass
        wait_for(lambda: os.path.exists(self.marker), 'the new version to start', 30)
        with open(self.marker) as f:
            self.assertEqual(f.read().strip(), '0.2.0 --automation')
        self.assertEqual(os.readlink(os.path.join(self.prefix, 'current')), 'versions/0.2.0')
        self.assertTrue(os.path.exists(os.path.join(self.prefix, 'versions', '0.1.0', 'bin', 'qelvar')))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
