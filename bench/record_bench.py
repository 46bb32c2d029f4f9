#!/usr/bin/env python3
"""Recording benchmark of `qelvar-capture record` beside ffmpeg's x11grab.

Run through bench/record_bench.sh BUILD_DIR (see there for what it prints).
Every case gets a private Xvfb of its size with the test painter animating
the whole screen; both tools record the same screen one after the other.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BUILD = sys.argv[1]
HELPER = os.path.join(BUILD, "bin", "qelvar-capture")
PAINTER = os.path.join(BUILD, "capture-helper", "tests", "record", "record_pattern_painter")
SECONDS = float(os.environ.get("RECORD_BENCH_SECONDS", "20"))
SWEEP = os.environ.get("RECORD_BENCH_PRESETS", "1") != "0"
ROUNDS = max(1, int(os.environ.get("RECORD_BENCH_ROUNDS", "3")))
PRESET = "veryfast"  # the helper's x264 preset


def x264_tuning(width, height, fps):
    """The helper's x264 threads and x264-params (record/video_encoder.cpp's
    encoder_tuning): the encoder holds back at most half a second."""
    above = width * height * fps > 1920 * 1080 * 60 * 1.1
    threads = 8 if above else 6
    budget = max(fps, 1) // 2
    params = []
    if budget >= 24 and above:
        params += ["lookahead-threads=4", "rc-lookahead=4", "sync-lookahead=1", "bframes=3"]
    elif budget >= 24:
        threads = 3
        params += ["lookahead-threads=2", "rc-lookahead=6", "sync-lookahead=1", "bframes=1", "subme=1"]
    elif budget >= 12 and above:
        threads = 5
        params += ["sliced-threads=1", "rc-lookahead=8", "sync-lookahead=0", "bframes=0", "subme=1"]
    elif budget >= 12:
        threads = 3
        params += ["rc-lookahead=%d" % min(budget - (threads - 1) - 1 - 1, 8), "sync-lookahead=1", "bframes=0",
                   "subme=1"]
    else:
        rc = min(max(budget - (0 if budget < 1 else 1), 0), 10)
        params += ["sliced-threads=1", "rc-lookahead=%d" % rc, "sync-lookahead=0", "bframes=%d" % min(3, rc)]
        if budget < 1:
            params.append("force-cfr=1")
    return threads, ":".join(params)


def x264_tuning_reference(width, height, fps):
    """The helper's tuning as ffmpeg is given it: with the lookahead on a
    thread of its own (sync-lookahead=1) where the helper runs it on its
    encoding thread. ffmpeg grabs, converts and calls the encoder on one
    thread, where the lookahead would cost it frames; the encoding work is
    the same (SSIM 0.9830 either way at 1080p60)."""
    threads, params = x264_tuning(width, height, fps)
    return threads, params.replace("sync-lookahead=0", "sync-lookahead=1")


def x264_tuning_before(width, height, fps):
    """The threading the helper used before the hold-back table."""
    above = width * height * fps > 1920 * 1080 * 60 * 1.1
    return (8, "lookahead-threads=4") if above else (6, "")


def x264_tuning_previous(width, height, fps):
    """The hold-back table before sliced threads at 24 to 47 fps above
    1080p60's pixel rate (4K30): five frame threads there, with four
    lookahead threads."""
    above = width * height * fps > 1920 * 1080 * 60 * 1.1
    budget = max(fps, 1) // 2
    if 12 <= budget < 24 and above:
        return 5, "lookahead-threads=4:rc-lookahead=8:sync-lookahead=1:bframes=0:subme=1"
    return x264_tuning(width, height, fps)


def x264_tuning_defaults(width, height, fps):
    """Nothing but the common options: x264's own threads, lookahead and
    B-frames, as `ffmpeg -f x11grab ... -c:v libx264` records."""
    return None, ""


# (width, height, fps, scene): "full" moves the whole screen, "window" a
# 1280x720 window on a still desktop, "blink" a still desktop whose only
# change is a text field's blinking cursor.
CASES = [(1920, 1080, 60, "full"), (1920, 1080, 30, "full"), (3840, 2160, 30, "full"), (1920, 1080, 60, "window"),
         (1920, 1080, 60, "blink")]
if os.environ.get("RECORD_BENCH_CASES"):  # e.g. "3840x2160@30,1920x1080@60/window"
    CASES = []
    for item in os.environ["RECORD_BENCH_CASES"].split(","):
        size, _, scene = item.partition("/")
        w, h, f = (int(n) for n in re.split("[x@]", size))
        CASES.append((w, h, f, scene or "full"))
SWEEP_PRESETS = ["ultrafast", "superfast", "veryfast", "faster"]


def fail(message):
    print("record_bench: " + message, file=sys.stderr)
    sys.exit(1)


class XServer:
    """A private Xvfb of the given size, with the painter animating it as
    often as the recording grabs (a new picture for every frame)."""

    def __init__(self, width, height, scene_fps=60, scene="full"):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", f"{width}x{height}x24"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            fail("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        if scene == "blink":
            args = [PAINTER, "--blink"]
        else:
            args = [PAINTER, "--animated", "--scene-fps", str(scene_fps)] + (["--partial"] if scene == "window" else [])
        self.painter = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        if self.painter.stdout.readline().strip() != b"ready":
            fail("the painter did not start")
        time.sleep(0.5)

    def close(self):
        for p in (self.painter, self.server):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def read_time_file(path):
    """user s, system s, max RSS MB from GNU time's "%U %S %M"."""
    with open(path) as f:
        fields = f.read().split()[-3:]
    return float(fields[0]), float(fields[1]), int(fields[2]) / 1024.0


def run_ours(server, work, width, height, fps, seconds, preset=None):
    output = os.path.join(work, "ours.mov")
    timing = os.path.join(work, "ours.time")
    config = {"output": output, "fps": fps}
    env = dict(server.env)
    if preset:
        env["QELVAR_X264_PRESET"] = preset
    spawned = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M", "-o", timing, HELPER, "record", json.dumps(config)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    events = {}
    arrived = {}
    done = threading.Event()

    def reader():
        for line in proc.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            name = event.get("event")
            if name not in arrived:
                arrived[name] = time.monotonic()
                events[name] = event
            if name in ("stopped", "error", "cancelled"):
                done.set()
        done.set()

    errors = []
    threading.Thread(target=reader, daemon=True).start()
    threading.Thread(target=lambda: errors.append(proc.stderr.read()), daemon=True).start()
    deadline = time.monotonic() + 10
    while "started" not in arrived and not done.is_set() and time.monotonic() < deadline:
        time.sleep(0.001)
    if "started" not in arrived:
        proc.kill()
        fail(f"no started event: {events} {errors}")
    time.sleep(seconds)
    asked = time.monotonic()
    proc.stdin.write(b"stop\n")
    proc.stdin.flush()
    done.wait(30)
    proc.wait(30)
    if "stopped" not in events:
        fail(f"no stopped event: {events} {errors}")
    stopped = events["stopped"]
    user, system, rss = read_time_file(timing)
    duration = stopped["duration"]
    return {
        "fps": stopped["frames"] / duration,
        "dropped": stopped["dropped"],
        "cpu": (user + system) / duration,
        "rss": rss,
        "start": (arrived["started"] - spawned) * 1000,
        "stop": (arrived["stopped"] - asked) * 1000,
        "bitrate": events["started"]["bitrate"],
        "duration": duration,
    }


def x264_options(preset, bitrate, width, height, fps, tuning=x264_tuning):
    threads, params = tuning(width, height, fps)
    options = ["-c:v", "libx264", "-preset", preset, "-profile:v", "high", "-pix_fmt", "yuv420p",
               "-b:v", str(bitrate), "-maxrate", str(2 * bitrate), "-bufsize", str(2 * bitrate),
               "-g", str(2 * fps)]
    if threads is not None:
        options += ["-threads", str(threads)]
    if params:
        options += ["-x264-params", params]
    return options


def probe_video(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_packets:format=duration", "-of", "json", path],
                         capture_output=True, text=True).stdout
    data = json.loads(out)
    return int(data["streams"][0]["nb_read_packets"]), float(data["format"]["duration"])


def run_ffmpeg(server, work, width, height, fps, seconds, bitrate, tuning=x264_tuning_reference):
    output = os.path.join(work, "ffmpeg.mov")
    timing = os.path.join(work, "ffmpeg.time")
    cmd = (["/usr/bin/time", "-f", "%U %S %M", "-o", timing, "ffmpeg", "-hide_banner", "-loglevel", "error",
            "-stats", "-f", "x11grab", "-framerate", str(fps), "-video_size", f"{width}x{height}",
            "-i", server.env["DISPLAY"]] + x264_options(PRESET, bitrate, width, height, fps, tuning)
           + ["-y", output])
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=server.env)
    errors = []
    threading.Thread(target=lambda: errors.append(proc.stderr.read().decode(errors="replace")), daemon=True).start()
    time.sleep(seconds + 0.5)  # x11grab starts grabbing after its set-up
    asked = time.monotonic()
    proc.stdin.write(b"q")
    proc.stdin.flush()
    proc.wait(60)
    stop_ms = (time.monotonic() - asked) * 1000
    time.sleep(0.1)
    stats = errors[0] if errors else ""
    frames, duration = probe_video(output)
    dup = re.findall(r"dup=\s*(\d+)", stats)
    drop = re.findall(r"drop=\s*(\d+)", stats)
    duplicated = int(dup[-1]) if dup else 0
    user, system, rss = read_time_file(timing)
    return {
        "fps": (frames - duplicated) / duration,
        "dropped": (int(drop[-1]) if drop else 0) + duplicated,
        "cpu": (user + system) / duration,
        "rss": rss,
        "start": None,
        "stop": stop_ms,
        "duration": duration,
    }


def row(case, tool, r):
    start = f"{r['start']:8.0f}" if r["start"] is not None else "       —"
    print(f"{case:<16} {tool:<16} {r['fps']:7.2f} {r['dropped']:8d} {r['cpu']:8.2f} {r['rss']:9.0f} "
          f"{start} {r['stop']:8.0f}")


def median_of(runs):
    """Each figure's median over the runs (None stays None)."""
    out = {}
    for key in runs[0]:
        values = [r[key] for r in runs if r[key] is not None]
        out[key] = statistics.median(values) if values else None
    if "dropped" in out:
        out["dropped"] = int(out["dropped"])
    return out


# The references ffmpeg is run as, each turn: given the helper's own x264
# options (the same encoder work), and with x264's own lookahead and B-frames
# for the preset (the threads still the helper's), as ffmpeg records unless
# told otherwise and as this benchmark ran it before the hold-back table;
# and with nothing but the common options (x264's own threads as well), the
# command line a user of ffmpeg would type.
REFERENCES = [("ffmpeg x11grab", "ours / ffmpeg", x264_tuning_reference),
              ("ffmpeg, x264's", "ours / x264's", x264_tuning_before),
              ("ffmpeg defaults", "ours / defaults", x264_tuning_defaults)]


def main_cases(work):
    print(f"== qelvar-capture record vs ffmpeg -f x11grab + libx264 (both {PRESET}, High, the same bit rate, "
          f"rate limits and key frames; the helper's threads but for the defaults), {SECONDS:g} s each, "
          f"{'median of %d turns, ' % ROUNDS if ROUNDS > 1 else ''}{os.cpu_count()} cores, "
          f"load {os.getloadavg()[0]:.1f}")
    print("   ffmpeg x11grab: given the helper's x264 options; ffmpeg, x264's: x264's own lookahead and B-frames "
          "for the preset; ffmpeg defaults: x264's own threads too")
    print(f"{'case':<16} {'tool':<16} {'fps':>7} {'dropped':>8} {'cpu/s':>8} {'peak MB':>9} {'start ms':>8} "
          f"{'stop ms':>8}")
    for width, height, fps, scene in CASES:
        server = XServer(width, height, fps, scene)
        ours_runs = []
        ref_runs = [[] for _ in REFERENCES]
        ratios = [[] for _ in REFERENCES]
        try:
            # The tools take turns, so that a change of the machine's load
            # falls on all; each ratio is of one turn.
            for _ in range(ROUNDS):
                ours = run_ours(server, work, width, height, fps, SECONDS)
                ours_runs.append(ours)
                for i, (_, _, tuning) in enumerate(REFERENCES):
                    ref = run_ffmpeg(server, work, width, height, fps, SECONDS, ours["bitrate"], tuning)
                    ref_runs[i].append(ref)
                    ratios[i].append({"fps": ours["fps"] / ref["fps"], "cpu": ours["cpu"] / ref["cpu"],
                                      "rss": ours["rss"] / ref["rss"]})
        finally:
            server.close()
        case = f"{width}x{height}@{fps}" + {"window": " win", "blink": " blink"}.get(scene, "")
        row(case, "qelvar-capture", median_of(ours_runs))
        for (tool, _, _), runs in zip(REFERENCES, ref_runs):
            row("", tool, median_of(runs))
        for (_, label, _), turns in zip(REFERENCES, ratios):
            ratio = median_of(turns)
            print(f"{'':<16} {label:<16} {ratio['fps']:7.2f} {'':>8} "
                  f"{ratio['cpu']:8.2f} {ratio['rss']:9.2f}   "
                  + (("cpu ratios " + " ".join(f"{r['cpu']:.2f}" for r in turns)) if ROUNDS > 1 else ""))
        print(f"{'':<16} bit rate {ours_runs[0]['bitrate']} b/s, load {os.getloadavg()[0]:.1f}")


def ssim_of(encoded, reference):
    # Frame by frame, in order (the capture's timestamps are not evenly spaced).
    err = subprocess.run(["ffmpeg", "-hide_banner", "-i", encoded, "-i", reference, "-lavfi",
                          "[0:v]setpts=N[a];[1:v]setpts=N[b];[a][b]ssim", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    m = re.search(r"All:([0-9.]+) \(([0-9.inf]+)\)", err)
    return (float(m.group(1)), m.group(2)) if m else (0.0, "?")


def preset_sweep(work):
    width, height, fps = 1920, 1080, 60
    seconds = min(SECONDS, 10.0)
    print(f"== x264 preset sweep at {width}x{height}@{fps}: live recording ({seconds:g} s) and quality "
          f"(SSIM of the same {5} s of screen, lossless capture as reference, encoded at the recording's bit rate)")
    server = XServer(width, height, fps)
    try:
        reference = os.path.join(work, "lossless.mkv")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-framerate", str(fps),
                        "-video_size", f"{width}x{height}", "-i", server.env["DISPLAY"], "-t", "5",
                        "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-y",
                        reference], check=True, env=server.env)
        print(f"{'preset':<10} {'fps':>7} {'dropped':>8} {'cpu/s':>8} {'peak MB':>9} {'SSIM':>8} {'SSIM dB':>8}")
        for preset in SWEEP_PRESETS:
            live = run_ours(server, work, width, height, fps, seconds, preset)
            encoded = os.path.join(work, f"sweep-{preset}.mkv")
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", reference, "-fps_mode", "passthrough"]
                           + x264_options(preset, live["bitrate"], width, height, fps) + ["-y", encoded], check=True)
            ssim, ssim_db = ssim_of(encoded, reference)
            print(f"{preset:<10} {live['fps']:7.2f} {live['dropped']:8d} {live['cpu']:8.2f} {live['rss']:9.0f} "
                  f"{ssim:8.4f} {ssim_db:>8}")
    finally:
        server.close()


def tuning_check(work):
    """SSIM of the hold-back table's x264 options against the ones before it,
    on the same lossless capture, at the frame rates where they differ."""
    print("== x264 options of the hold-back table vs before (SSIM against a lossless capture, same bit rate)")
    print(f"{'case':<16} {'options':<92} {'SSIM':>8} {'SSIM dB':>8}")
    for width, height, fps in ((1920, 1080, 60), (1920, 1080, 30), (1920, 1080, 10), (3840, 2160, 30)):
        case = f"{width}x{height}@{fps}"
        server = XServer(width, height, fps)
        try:
            reference = os.path.join(work, f"lossless-{case}.mkv")
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-framerate", str(fps),
                            "-video_size", f"{width}x{height}", "-i", server.env["DISPLAY"], "-t", "5",
                            "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-y",
                            reference], check=True, env=server.env)
        finally:
            server.close()
        bitrate = max(3_000_000, int(0.08 * width * height * fps))
        tunings = [("before", x264_tuning_before)]
        if x264_tuning_previous(width, height, fps) != x264_tuning(width, height, fps):
            tunings.append(("previous table", x264_tuning_previous))
        tunings.append(("table", x264_tuning))
        if x264_tuning_reference(width, height, fps) != x264_tuning(width, height, fps):
            tunings.append(("ffmpeg's", x264_tuning_reference))
        for name, tuning in tunings:
            encoded = os.path.join(work, f"tuning-{case}-{name.replace(' ', '-')}.mkv")
            options = x264_options(PRESET, bitrate, width, height, fps, tuning)
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", reference, "-fps_mode", "passthrough"]
                           + options + ["-y", encoded], check=True)
            ssim, ssim_db = ssim_of(encoded, reference)
            threads, params = tuning(width, height, fps)
            print(f"{case:<16} {name + ': threads=' + str(threads) + ' ' + params:<92} {ssim:8.4f} {ssim_db:>8}")
        os.remove(reference)


def main():
    for tool in (HELPER, PAINTER):
        if not os.access(tool, os.X_OK):
            fail(f"{tool} is not built")
    for tool in ("Xvfb", "ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            fail(f"{tool} is not installed")
    work = tempfile.mkdtemp(prefix="record-bench.")
    try:
        main_cases(work)
        if SWEEP:
            tuning_check(work)
            preset_sweep(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
