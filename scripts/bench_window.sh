#!/usr/bin/env bash
# Window benchmark: a run of the game scene at 720 x 1280 under Xvfb with Mesa llvmpipe on two cores, measured by
# tests/window/window_bench (which pins itself to the cores given and sets LP_NUM_THREADS to their number). Prints
# each run's figures and, at the end, the median of each figure over the runs.
#
#     scripts/bench_window.sh [--runs N] [--frames N] [--cores A,B] [--latency N] [--bench-scene]
#       --cores        the two cores to pin to (default 0,1)
#       --latency N    also time N key presses to the first frame that shows the runner react
#       --bench-scene  the window test's small bench scene instead of a run of the game
#     BUILD_DIR        the CMake build folder holding tests/window/window_bench (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
frames=600
cores=0,1
latency=0
game=1
while [[ $# -gt 0 ]]; do
    case "$1" in
    --game) game=1; shift ;; # the default; kept for older callers
    --bench-scene) game=0; shift ;;
    --runs) runs="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --latency) latency="$2"; shift 2 ;;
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
for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n $display ]] || { echo "bench_window.sh: no free X display number" >&2; exit 2; }
Xvfb "$display" -screen 0 720x1280x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
game_log=$(mktemp)
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$game_log"' EXIT
for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X${display#:} ]] && break
    sleep 0.1
done

export DISPLAY="$display" SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start"
# One benchmark run. The game's own log lines (consent, ads) go to a file and are shown only when the run
# fails, so that the figures read plainly.
measure() {
    if ! TILT_BENCH_LAUNCH=$(date +%s.%N) "$bench" "$@" 2>"$game_log"; then
        cat "$game_log" >&2
        return 1
    fi
}
results=()
for r in $(seq "$runs"); do
    extra=()
    [[ $r == 1 && $latency -gt 0 ]] && extra=(--latency "$latency")
    out=$(measure "${args[@]}" --frames "$frames" --cores "$cores" "${extra[@]}")
    echo "run $r:"
    echo "$out" | sed 's/^/  /'
    results+=("$out")
done
if [[ $game == 1 ]]; then
    # A launch as tiltrun starts: the loading scene first.
    out=$(measure --data assets --scene loading --frames 30 --cores "$cores")
    echo "launch into the loading scene:"
    echo "$out" | sed 's/^/  /'
    launch=$(awk '$1 == "first_frame_ms" { print $2 }' <<<"$out")
fi
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"

echo "median of $runs runs (720x1280, llvmpipe, cores $cores):"
for key in frame_ms_median frame_ms_p90 frame_ms_p99 frame_ms_worst first_frame_ms peak_rss_mb \
    allocs_per_frame_game allocs_per_frame_driver draw_calls triangles cpu_ms_per_frame main_thread_cpu_ms_per_frame \
    latency_ms_median latency_ms_worst; do
    printf '%s\n' "${results[@]}" | awk -v k="$key" '$1 == k { print $2 }' | sort -n |
        awk -v k="$key" 'NR { v[NR] = $1 } END { if (NR) printf "  %-24s %s\n", k, v[int((NR + 1) / 2)] }'
done
[[ -n ${launch:-} ]] && printf '  %-24s %s\n' launch_first_frame_ms "$launch"
exit 0
