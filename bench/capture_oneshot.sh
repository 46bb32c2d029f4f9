#!/usr/bin/env bash
# One-shot capture helper figures, each beside a reference tool doing the same
# work in the same run:
#   - `screenshot` (grab every display, write BMP files) at 1920x1080 and
#     3840x2160, against `ffmpeg -f x11grab -frames:v 1` writing one BMP;
#   - `ocr` of a 1920x1080 UI screenshot against the `tesseract` program with
#     the same languages (chi_sim+eng), both with OMP_THREAD_LIMIT=1.
# Whole process times (start to exit), medians.
#
#   bench/capture_oneshot.sh BUILD_DIR [RUNS]
set -euo pipefail

build=${1:?usage: capture_oneshot.sh BUILD_DIR [RUNS]}
runs=${2:-15}
helper=$(cd "$build" && pwd)/bin/qelvar-capture
[ -x "$helper" ] || { echo "capture_oneshot: $helper not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/capture-bench.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%N | awk '{ printf "%.3f", $1 / 1e6 }'; }

# Milliseconds of one run of the command.
time_once() {
  local start end
  start=$(now_ms)
  "$@" >/dev/null 2>&1
  end=$(now_ms)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median of $runs runs of the command.
time_median() {
  local n
  for ((n = 0; n < runs; n++)); do time_once "$@"; done | median
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Starts a private Xvfb of the given size; sets DISPLAY and server_pid.
start_server() {
  local fifo=$work/displayfd number
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$1x24" 3>"$fifo" >/dev/null 2>&1 &
  server_pid=$!
  read -r -t 20 number <"$fifo" || { echo "capture_oneshot: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$number
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

echo "== qelvar-capture one-shot operations (median of $runs runs, whole process)"
for size in 1920x1080 3840x2160; do
  start_server "$size"
  ours=$(time_median "$helper" screenshot "$work/shots")
  internal=$(for ((n = 0; n < runs; n++)); do
    "$helper" screenshot "$work/shots" | awk -F': ' '/"elapsed"/ { gsub(/,/, "", $2); printf "%.2f\n", $2 * 1000 }'
  done | median)
  if command -v ffmpeg >/dev/null; then
    reference=$(time_median ffmpeg -loglevel error -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 -y "$work/ref.bmp")
  else
    reference=0
  fi
  printf 'screenshot %-9s  qelvar-capture %8.2f ms (inside: %.2f ms)   ffmpeg x11grab %8.2f ms   ratio %s\n' \
    "$size" "$ours" "$internal" "$reference" "$(ratio "$ours" "$reference")"
  stop_server
done

# A 1920x1080 screen of Chinese and English UI text at 16 px.
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
args=()
for i in $(seq 1 24); do
  args+=(-annotate "+$((40 + (i % 3) * 600))+$((40 * i))" "第${i}项 设置 录制 Record item $i 保存截图")
done
convert -size 1920x1080 xc:'#f0f0f0' -font "$font" -fill '#202020' -pointsize 16 "${args[@]}" "$work/ui.png"

ocr_runs=$(( runs < 5 ? runs : 5 ))
runs=$ocr_runs
ours=$(OMP_THREAD_LIMIT=1 time_median "$helper" ocr "$work/ui.png")
if command -v tesseract >/dev/null; then
  reference=$(OMP_THREAD_LIMIT=1 time_median tesseract "$work/ui.png" - -l chi_sim+eng)
  printf 'ocr 1920x1080 UI      qelvar-capture %8.2f ms   tesseract CLI %8.2f ms   ratio %s   (median of %d; ours also reads barcodes and upscales 2x)\n' \
    "$ours" "$reference" "$(ratio "$ours" "$reference")" "$runs"
else
  printf 'ocr 1920x1080 UI      qelvar-capture %8.2f ms   tesseract CLI not installed (package tesseract-ocr)\n' "$ours"
fi
