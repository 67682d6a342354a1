#!/usr/bin/env bash
# Window benchmark: frame times of a run at 720 x 1280 under Xvfb with Mesa llvmpipe on two cores
# (taskset -c 0,1), the time from launch to the first drawn frame, and peak memory. Prints each run's figures
# and, at the end, the median over the runs. Budgets: docs in DESIGN.md (median frame under 8 ms, 99th
# percentile under 33 ms, first frame under 0.5 s, peak memory under 150 MB).
#
#     scripts/bench_window.sh [--game] [--runs N] [--frames N]
#       --game     bench the game scene (assets/scenes/game.json, a run started by tests/window/bench_game.scn)
#                  instead of the window test's bench scene
#     BUILD_DIR    the CMake build folder holding tests/window/window_bench (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
frames=600
game=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --game) game=1; shift ;;
    --runs) runs="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    *) echo "bench_window.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

bench="${BUILD_DIR:-build}/tests/window/window_bench"
if [[ ! -x "$bench" ]]; then
    echo "bench_window.sh: $bench not found; build it first: cmake --build ${BUILD_DIR:-build} --target window_bench" >&2
    exit 2
fi
if [[ $game == 1 ]]; then
    args=(--data assets --scene game --script tests/window/bench_game.scn)
else
    args=(--data tests/window/data --scene bench)
fi

# Our own X server, started once, so that its start-up is not counted as the game's.
display=""
for n in $(seq 90 120); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n $display ]] || { echo "bench_window.sh: no free X display number" >&2; exit 2; }
Xvfb "$display" -screen 0 720x1280x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X${display#:} ]] && break
    sleep 0.1
done

export DISPLAY="$display" SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
results=()
for r in $(seq "$runs"); do
    out=$(TILT_BENCH_LAUNCH=$(date +%s.%N) taskset -c 0,1 "$bench" "${args[@]}" --frames "$frames")
    echo "run $r:"
    echo "$out" | sed 's/^/  /'
    results+=("$out")
done

echo "median of $runs runs (720x1280, llvmpipe, taskset -c 0,1):"
for key in frame_ms_median frame_ms_p90 frame_ms_p99 first_frame_ms peak_rss_mb; do
    printf '%s\n' "${results[@]}" | awk -v k="$key" '$1 == k { print $2 }' | sort -n |
        awk -v k="$key" '{ v[NR] = $1 } END { printf "  %-16s %s\n", k, v[int((NR + 1) / 2)] }'
done
