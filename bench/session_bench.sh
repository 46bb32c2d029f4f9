#!/usr/bin/env bash
# Start and save latency of a recording through the whole program (the
# self-test's own startLatency and stopToSaved), beside the capture helper
# alone (spawn → `started`, `stop` → `stopped`) and the finishing work alone
# (the same raw movie remuxed by ffmpeg and a thumbnail cut), in one run.
#
#   bench/session_bench.sh BUILD_DIR
#
# Environment: SESSION_BENCH_RUNS (default 3) runs of each.
set -euo pipefail

build=${1:?usage: session_bench.sh BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../scripts/test-env" -- python3 "$here/session_bench.py" "$build"
