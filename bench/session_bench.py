#!/usr/bin/env python3
"""Run by bench/session_bench.sh inside the test desktop (see there)."""
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
PROGRAM = os.path.join(BUILD, "bin", "qelvar")
HELPER = os.path.join(BUILD, "bin", "qelvar-capture")
RUNS = int(os.environ.get("SESSION_BENCH_RUNS", "3"))
SECONDS = 3


def median(values):
    return statistics.median(values) if values else float("nan")


def whole_program():
    """startLatency and stopToSaved of the self-test, and its finished item."""
    starts, saves, items = [], [], []
    for _ in range(RUNS):
        for old in glob.glob(os.path.join(os.environ["XDG_DATA_HOME"], "*", "selftest.json")):
            os.remove(old)
        proc = subprocess.run([PROGRAM, "--selftest-record", str(SECONDS)], capture_output=True, text=True,
                              timeout=180)
        reports = glob.glob(os.path.join(os.environ["XDG_DATA_HOME"], "*", "selftest.json"))
        if not reports:
            print("session_bench: no report", proc.stdout[-2000:], file=sys.stderr)
            continue
        report = json.load(open(reports[0], encoding="utf-8"))
        if "startLatency" in report:
            starts.append(report["startLatency"])
            saves.append(report["stopToSaved"])
        if report.get("ok") and report.get("item"):
            items.append(report["item"])
        elif proc.returncode != 0:
            print("session_bench: self-test failed: " + json.dumps(report, ensure_ascii=False), file=sys.stderr)
    return starts, saves, items


def helper_alone(displays):
    """spawn → started and stop → stopped of the helper on its own, and its raw movie."""
    starts, stops, raws = [], [], []
    primary = displays[0]["id"]
    for i in range(RUNS):
        out = os.path.join(tempfile.mkdtemp(), "raw%d.mov" % i)
        config = {"codec": "h264", "displayId": primary, "excludePids": [os.getpid()], "fps": 60,
                  "micDeviceId": "", "microphone": False, "output": out, "quality": "high", "showCursor": True,
                  "systemAudio": True}
        t0 = time.monotonic()
        proc = subprocess.Popen([HELPER, "record", json.dumps(config, sort_keys=True, separators=(",", ":"))],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        started = None
        for line in proc.stdout:
            if '"started"' in line:
                started = time.monotonic() - t0
                break
        if started is None:
            proc.kill()
            proc.wait()
            continue
        time.sleep(SECONDS)
        t1 = time.monotonic()
        proc.stdin.write("stop\n")
        proc.stdin.flush()
        for line in proc.stdout:
            if '"stopped"' in line:
                stops.append(time.monotonic() - t1)
                break
        proc.wait(timeout=30)
        starts.append(started)
        raws.append(out)
    return starts, stops, raws


def audio_streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=index",
                          "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def finishing_alone(raws):
    """What finishing runs on a raw movie, typed by hand: the remux into MP4 (one
    track copied, several mixed into one) and the thumbnail, plus the probe."""
    times = []
    for raw in raws:
        mp4 = raw[:-4] + ".mp4"
        thumb = raw[:-4] + ".jpg"
        t0 = time.monotonic()
        streams = audio_streams(raw)
        args = ["ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-i", raw, "-map", "0:v:0"]
        if len(streams) == 1:
            args += ["-map", "0:" + streams[0], "-c:a", "copy"]
        elif streams:
            inputs = "".join("[0:%s]" % s for s in streams)
            args += ["-filter_complex", "%samix=inputs=%d:duration=longest:normalize=0[aout]" % (inputs, len(streams)),
                     "-map", "[aout]", "-c:a", "aac", "-b:a", "192k"]
        args += ["-c:v", "copy", "-movflags", "+faststart", mp4]
        subprocess.run(args, check=True)
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-ss", "0.5", "-i", mp4,
                        "-frames:v", "1", "-vf", "scale=640:-2:flags=bicubic", "-q:v", "4", thumb], check=True)
        times.append(time.monotonic() - t0)
    return times


def main():
    displays = json.loads(subprocess.run([HELPER, "displays"], capture_output=True, text=True, check=True).stdout)
    h_start, h_stop, raws = helper_alone(displays)
    finish = finishing_alone(raws)
    a_start, a_save, items = whole_program()
    print("recording session, %d runs of %d s at 1920x1080@60 (medians, ms):" % (RUNS, SECONDS))
    print("  start   whole program (begin → recording)   %7.0f   helper alone (spawn → started) %7.0f   ratio %.2f"
          % (median(a_start) * 1000, median(h_start) * 1000, median(a_start) / median(h_start)))
    reference = median(h_stop) + median(finish)
    print("  save    whole program (stop → item saved)   %7.0f   helper stop + finishing alone  %7.0f   ratio %.2f"
          % (median(a_save) * 1000, reference * 1000, median(a_save) / reference))
    print("          (helper stop → stopped %.0f ms, finishing alone %.0f ms; goals: start ≤ 200 ms, save ≤ 1.1×)"
          % (median(h_stop) * 1000, median(finish) * 1000))
    if not items:
        print("  no finished item: finishing is not in this build, so the save figure is the failure's")


if __name__ == "__main__":
    main()
