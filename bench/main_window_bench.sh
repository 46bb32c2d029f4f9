#!/usr/bin/env bash
# The main window's page in the real program with a 500-recording library:
# window open -> first paint of the library tab, and one search keystroke ->
# repaint; each beside the same DOM built by hand in the same web view.
#
#   bench/main_window_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: main_window_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../scripts/test-env" --no-audio -- python3 "$here/main_window_bench.py" "$build/bin/qelvar"
