#!/usr/bin/env bash
# The recording pages: the selection shortcut until every display's overlay
# has painted, with and without a compositor (beside a plain X client's
# start-to-mapped time), and the web process's CPU while the bar follows a
# recording (beside the same process with every window hidden, the bar page's
# share being the difference, and idle), and its memory before and after
# those recordings, on two monitors.
#
#   bench/recording_pages_bench.sh BUILD_DIR
#
# Environment: PAGES_BENCH_RUNS (default 5) selections per start, the first
# one after start-up reported apart; PAGES_BENCH_STARTS (default 3) starts of
# each kind; PAGES_BENCH_CPU_SECONDS (default 20) per CPU figure and
# PAGES_BENCH_CPU_RUNS (default 3) recordings with the bar alone.
set -euo pipefail

build=${1:?usage: recording_pages_bench.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../scripts/test-env" --two-monitors -- python3 "$here/recording_pages_bench.py" "$build"
