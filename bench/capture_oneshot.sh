#!/usr/bin/env bash
# One-shot capture helper figures, each beside a reference tool doing the same
# work in the same run, with the goals they are held to:
#   - start-up: `displays` against `xrandr --listmonitors`;
#   - `screenshot` (grab every display, write BMP files) at 1920x1080,
#     3840x2160, and two displays of 3840x2160 and 1920x1080 side by side,
#     against `ffmpeg -f x11grab -frames:v 1` writing one BMP of the whole
#     screen (goal at 4K: at most 40 ms inside, at most 0.5x ffmpeg whole);
#   - `ocr` of a 1920x1080 UI screenshot against the `tesseract` program with
#     the same languages (chi_sim+eng, OMP_THREAD_LIMIT=1: the helper runs
#     several single-threaded engines of its own), time and character error
#     rate against the text drawn (goal: faster than the CLI, reading at
#     least as well).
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
start_server 1920x1080
ours=$(time_median "$helper" displays)
if command -v xrandr >/dev/null; then reference=$(time_median xrandr --listmonitors); else reference=0; fi
printf 'start-up (displays)   qelvar-capture %8.2f ms   xrandr --listmonitors %8.2f ms   ratio %s\n' \
  "$ours" "$reference" "$(ratio "$ours" "$reference")"
stop_server

# The displays are read at once, each on a thread of its own over the one
# connection that holds the server grab (the grab keeps them at one instant;
# a reader on another connection would wait for the grab to end). Measured
# here, 31 runs each, old and new alternately, load average 3-5 on 15 cores:
#   3840x2160 + 1920x1080 (Xvfb):  one after another 27.4 ms inside,
#                                  34.7 whole; at once 24.0 / 32.0 ms
#   1920x1080 + 1280x720 (Xorg dummy): 11.8 / 18.5 ms; at once 9.0 / 15.3 ms
#   3840x2160 alone: 19.5 / 25.9 ms; 17.6 / 24.7 ms (no change: one reader)
# Without the grab, reading on one connection per display is no faster than
# on one shared connection (12.9 against 12.3 ms for the reads alone).
for layout in 1920x1080 3840x2160 3840x2160+1920x1080; do
  case "$layout" in
    *+*) size=5760x2160 ;;
    *) size=$layout ;;
  esac
  start_server "$size"
  if [ "$layout" != "$size" ]; then
    xrandr --setmonitor big 3840/1000x2160/560+0+0 screen >/dev/null &&
      xrandr --setmonitor small 1920/500x1080/280+3840+0 none >/dev/null ||
      { echo "capture_oneshot: xrandr --setmonitor failed" >&2; exit 1; }
  fi
  # Each run writes into a folder of its own, as every screenshot session
  # does (replacing a file of the last run would be timed too), and so
  # does ffmpeg.
  ours=$(for ((n = 0; n < runs; n++)); do
    time_once "$helper" screenshot "$work/shots/$n"
    rm -rf "$work/shots"
  done | median)
  internal=$(for ((n = 0; n < runs; n++)); do
    "$helper" screenshot "$work/shots/$n" | awk -F': ' '/"elapsed"/ { gsub(/,/, "", $2); printf "%.2f\n", $2 * 1000 }'
    rm -rf "$work/shots"
  done | median)
  if command -v ffmpeg >/dev/null; then
    reference=$(for ((n = 0; n < runs; n++)); do
      time_once ffmpeg -loglevel error -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 -y "$work/ref-$n.bmp"
      rm -f "$work/ref-$n.bmp"
    done | median)
  else
    reference=0
  fi
  printf 'screenshot %-19s  qelvar-capture %8.2f ms (inside: %.2f ms)   ffmpeg x11grab %8.2f ms   ratio %s\n' \
    "$layout" "$ours" "$internal" "$reference" "$(ratio "$ours" "$reference")"
  [ "$layout" = 3840x2160 ] && printf '  goal at 4K: inside <= 40 ms, ratio <= 0.50\n'
  rm -rf "$work/shots"
  stop_server
done

# UI screens of Chinese and English text, 24 lines in three columns: NAME
# SIZE LINE-SPACING FOREGROUND BACKGROUND. The first (1920x1080, 16 px) is
# timed; all are read for the error rate.
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
draw_ui() {
  local name=$1 size=$2 step=$3 fg=$4 bg=$5 args=() i text
  : >"$work/$name.txt"
  for i in $(seq 1 24); do
    text="第${i}项 设置 录制 Record item $i 保存截图"
    args+=(-annotate "+$((40 + (i % 3) * 600))+$((step * i))" "$text")
    printf '%s\n' "$text" >>"$work/$name.txt"
  done
  convert -size 1920x1080 xc:"$bg" -font "$font" -fill "$fg" -pointsize "$size" "${args[@]}" "$work/$name.png"
}
draw_ui ui 16 40 '#202020' '#f0f0f0'
draw_ui small 12 30 '#303030' '#ffffff'
draw_ui dark 14 35 '#e0e0e0' '#2b2b2b'
draw_ui large 24 42 '#101010' '#f5f5f5'

# Character error rate of a reading against the drawn text: the edit
# distance over all characters but white space, per drawn character, with
# the lines sorted (the CLI reads the three columns one after the other).
cer() {
  python3 - "$1" "$2" <<'PY'
import sys
def squeeze(path):
    lines = ["".join(l.split()) for l in open(path, encoding="utf-8").read().splitlines()]
    return "".join(sorted(l for l in lines if l))
got = squeeze(sys.argv[1])
want = squeeze(sys.argv[2])
prev = list(range(len(want) + 1))
for i, a in enumerate(got, 1):
    cur = [i]
    for j, b in enumerate(want, 1):
        cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a != b)))
    prev = cur
print(f"{100.0 * prev[-1] / max(1, len(want)):.1f}")
PY
}

# The mean error rate over the four screens of one reader ("ours" or "cli").
mean_cer() {
  local name total=0
  for name in ui small dark large; do
    if [ "$1" = ours ]; then
      "$helper" ocr "$work/$name.png" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("text", ""))' \
        >"$work/$name.$1"
    else
      OMP_THREAD_LIMIT=1 tesseract "$work/$name.png" - -l chi_sim+eng >"$work/$name.$1" 2>/dev/null
    fi
    total=$(awk -v a="$total" -v b="$(cer "$work/$name.$1" "$work/$name.txt")" 'BEGIN { print a + b }')
  done
  awk -v t="$total" 'BEGIN { printf "%.1f", t / 4 }'
}

# The helper finds the lines by layout analysis alone while its engines load
# their models, starts one engine per line (at most 4), reads the longest
# lines first, and loads each engine without the legacy engine's table of
# universal character ambiguities, which was 60-70 % of a load. Measured
# here, old, new and the CLI in turn, load average 6-9 on 15 cores: 640x300
# selection 428 -> 229 ms (CLI 414 ms, median of 21); 1920x1080 screen
# 863 -> 541 ms (CLI 1416 ms, median of 9); the same answers byte for byte.
# Eight engines instead of four read the screen in 569 ms instead of 707
# (same run) but hold 424 MB instead of 228 MB at their peak.
ocr_runs=$(( runs < 5 ? runs : 5 ))
runs=$ocr_runs
ours=$(OMP_THREAD_LIMIT=1 time_median "$helper" ocr "$work/ui.png")
if command -v tesseract >/dev/null; then
  reference=$(OMP_THREAD_LIMIT=1 time_median tesseract "$work/ui.png" - -l chi_sim+eng)
  printf 'ocr 1920x1080 UI      qelvar-capture %8.2f ms   tesseract CLI %8.2f ms   ratio %s   (median of %d)\n' \
    "$ours" "$reference" "$(ratio "$ours" "$reference")" "$runs"
  convert "$work/ui.png" -crop 640x300+0+0 +repage "$work/selection.png"
  # A selection is read in a quarter of a second: more runs for a steady median.
  runs=$((3 * ocr_runs))
  ours_sel=$(OMP_THREAD_LIMIT=1 time_median "$helper" ocr "$work/selection.png")
  reference_sel=$(OMP_THREAD_LIMIT=1 time_median tesseract "$work/selection.png" - -l chi_sim+eng)
  printf 'ocr 640x300 selection qelvar-capture %8.2f ms   tesseract CLI %8.2f ms   ratio %s   (median of %d)\n' \
    "$ours_sel" "$reference_sel" "$(ratio "$ours_sel" "$reference_sel")" "$runs"
  printf 'ocr character errors  qelvar-capture %5s %%   tesseract CLI %5s %%   (mean over 4 UI screens: 12, 14 light on dark, 16, 24 px)\n' \
    "$(mean_cer ours)" "$(mean_cer cli)"
  printf '  goal: ratio < 1.00 with no more character errors than the CLI\n'
else
  printf 'ocr 1920x1080 UI      qelvar-capture %8.2f ms (%s%% character errors)   tesseract CLI not installed (package tesseract-ocr)\n' \
    "$ours" "$(mean_cer ours)"
fi
