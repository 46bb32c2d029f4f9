#!/usr/bin/env bash
# Recording figures of `qelvar-capture record`, each beside `ffmpeg -f x11grab`
# with libx264 at the same size, frame rate, preset, bit rate, rate limits
# and key-frame interval, in the same run, three ways: given the helper's own
# x264 options and threads (the same encoder work); with x264's own
# lookahead and B-frames for the preset, the threads still the helper's; and
# with x264's own threads as well, as `ffmpeg -f x11grab ... -c:v libx264`
# records unless told otherwise. On an animated screen
# (a page scrolling under a moving box, the whole picture changing every
# frame): 1920x1080 at 60 and 30 fps, 3840x2160 at 30 fps; 1920x1080 at
# 60 fps with the motion kept to a 1280x720 window ("win"), the usual case;
# and 1920x1080 at 60 fps of a still desktop whose only change is a text
# field's blinking cursor ("blink"), where only what changes is encoded.
#
# Per case: achieved fps, dropped frames, CPU seconds per recorded second,
# peak memory, start latency (spawn → `started`) and stop latency (`stop` →
# `stopped`; for ffmpeg `q` → exit). Then the picture quality (SSIM against a
# lossless capture) of the x264 options of the helper's hold-back table, at
# 1080p60, 1080p30, 1080p10 and 4K30, against the options before it (and
# against ffmpeg's, which differ only in where the lookahead runs), and at
# 4K30 against the table before it took sliced threads there; and the x264
# preset sweep that chose the preset: CPU, drops and SSIM for each preset at the
# recording's bit rate.
#
#   bench/record_bench.sh BUILD_DIR
#
# Each case is run RECORD_BENCH_ROUNDS times (default 3), the two tools
# taking turns; the figures are medians, the ratios medians of each turn's.
#
# Environment: RECORD_BENCH_SECONDS (default 20) per run;
# RECORD_BENCH_PRESETS=0 skips the preset sweep; RECORD_BENCH_CASES picks
# the cases (e.g. "3840x2160@30,1920x1080@60").
set -euo pipefail

build=${1:?usage: record_bench.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/record_bench.py" "$build"
