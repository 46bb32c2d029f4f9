#!/usr/bin/env bash
# The screenshot editor's page on a 3840x2160 display: the magnifier's update
# per pointer move beside a whole-image read per move in the same page, and a
# copy of the full display (Enter → PNG on the clipboard), plain and with a
# rectangle drawn on it, beside xclip offering a PNG of the same size.
#
#   bench/shot_pages_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: shot_pages_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
OMBREL_TEST_SCREEN=3840x2160x24 exec "$here/../scripts/test-env" --no-audio -- \
  python3 "$here/shot_pages_bench.py" "$build/bin/qelvar"
