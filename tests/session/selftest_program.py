#!/usr/bin/env python3
"""The recording self-test of the real program in the test desktop.

`qelvar --selftest-record 3` records three seconds of the primary display with
the real helper, waits for the finished item and writes selftest.json
(keys in byte order) before it exits with 0; with the helper gone it exits
with 2 and a two-key failure report.

Usage: selftest_program.py QELVAR
"""
import glob
import json
import os
import subprocess
import sys

def run(program, seconds, env_extra):
    env = dict(os.environ, **env_extra)
    for old in glob.glob(os.path.join(env["XDG_DATA_HOME"], "*", "selftest.json")):
        os.remove(old)
    proc = subprocess.run([program, "--selftest-record", str(seconds)], env=env, capture_output=True, text=True,
                          timeout=150)
    reports = glob.glob(os.path.join(env["XDG_DATA_HOME"], "*", "selftest.json"))
    if len(reports) != 1:
        sys.exit("no selftest.json was written; output:\n" + proc.stdout + proc.stderr)
    with open(reports[0], encoding="utf-8") as f:
        text = f.read()
    return proc, text, json.loads(text)


def check(condition, what, proc):
    if not condition:
        sys.exit("FAILED: " + what + "\n" + proc.stdout[-4000:] + proc.stderr[-2000:])


def main():
    program = sys.argv[1]

    proc, text, report = run(program, 1, {"QELVAR_TEST_CAPTURE_HELPER": "/nonexistent/qelvar-capture"})
    check(proc.returncode == 2, "exit code %d without a helper" % proc.returncode, proc)
    check(list(report) == ["error", "ok"] and report["ok"] is False, "failure report: " + text, proc)
    check(report["error"] in ("无法启动录制助手", "找不到显示器，请重新选择"), "failure text: " + text, proc)
    check(text.startswith('{\n  "error": '), "pretty-printed with two spaces: " + text, proc)

    proc, text, report = run(program, 3, {})
    check(proc.returncode == 0, "exit code %d: %s" % (proc.returncode, text), proc)
    check(list(report) == ["item", "ok", "startLatency", "stopToSaved"], "report keys: " + text, proc)
    check(report["ok"] is True, "ok: " + text, proc)
    item = report["item"]
    check(list(item) == sorted(item) and len(item) == 14, "item keys in byte order: " + text, proc)
    check(2.0 < item["duration"] < 4.5, "a clip of about 3 s: " + text, proc)
    check(os.path.isfile(item["output"]), "the finished file exists", proc)
    check(report["startLatency"] > 0 and report["stopToSaved"] > 0, "latencies", proc)
    print(text)


if __name__ == "__main__":
    main()
