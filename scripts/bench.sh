#!/usr/bin/env bash
# Every performance figure of the project, each beside its target. Builds an optimised tree in build-bench/ first.
#
#     scripts/bench.sh            headless figures, then the window figures under Xvfb (llvmpipe, 2 cores)
#     scripts/bench.sh --quick    shorter benchmark runs
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[[ ${1:-} == --quick ]] && quick=1
bash scripts/setup.sh >/dev/null
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(bash scripts/jobs.sh)" --target world_bench game_bench prefs_bench physics_bench window_bench >/dev/null

min_time=0.5
[[ $quick == 1 ]] && min_time=0.1
b() { # benchmark binary, filter
    "$build/tests/bench/$1" --benchmark_filter="$2" --benchmark_min_time="$min_time" --benchmark_format=json 2>/dev/null
}
field() { # json, benchmark name, field
    python3 -c 'import json,sys; d=json.load(sys.stdin); print([x for x in d["benchmarks"] if x["name"].startswith(sys.argv[1])][0][sys.argv[2]])' "$2" "$3" <<<"$1"
}
row() { printf '%-58s %14s   target %s\n' "$1" "$2" "$3"; }

echo "== headless (one core)"
j=$(b game_bench 'BM_GameFrameMidRun/')
ours=$(field "$j" BM_GameFrameMidRun/0 cpu_time)
tree=$(field "$j" BM_GameFrameMidRun/1 cpu_time)
row "game scene, frame CPU time mid-run" "$(printf '%.1f us' "$ours")" "< 30 us"
row "  measured: runner alive, stream speed, segments recycled" "$(field "$j" BM_GameFrameMidRun/0 runner_alive), $(printf '%.2f' "$(field "$j" BM_GameFrameMidRun/0 stream_speed)"), $(printf '%.0f' "$(field "$j" BM_GameFrameMidRun/0 segments_recycled)")" "1, > 0, > 0"
row "  same scene on Bullet's btDbvtBroadphase" "$(printf '%.1f us' "$tree")" "ours kept unless Bullet's is within 1.5 x"
row "  Bullet's tree / our sort-and-sweep" "$(python3 -c 'import sys; print("%.2f x" % (float(sys.argv[2]) / float(sys.argv[1])))' "$ours" "$tree")" "> 1.5 x keeps ours"
j=$(b game_bench 'BM_GameAllocationsPerFrame')
row "game scene, heap allocations per frame without a recycle" "$(printf '%.3f' "$(field "$j" BM_GameAllocationsPerFrame allocs_per_frame_without_recycle)")" "0"
row "game scene, heap allocations per segment recycle" "$(printf '%.0f' "$(field "$j" BM_GameAllocationsPerFrame allocs_per_recycle)")" "0"
j=$(taskset -c 0 "$build/tests/bench/game_bench" --benchmark_filter=BM_HourRun --benchmark_format=json 2>/dev/null)
h() { field "$j" BM_HourRun "$1"; }
row "game scene, game-seconds per wall-second (60-minute run)" "$(printf '%.0f x' "$(h game_seconds_per_wall_second)")" ">= 500 x"
for m in 1 10 60; do
    row "  minute $m: frame median / mean" "$(printf '%.1f / %.1f us' "$(h frame_us_median_min$m)" "$(h frame_us_mean_min$m)")" "< 30 us"
    row "  minute $m: heap in use / resident" "$(printf '%.2f / %.1f MB' "$(h heap_mb_min$m)" "$(h resident_mb_min$m)")" "< 30 MB resident"
    row "  minute $m: heap allocations a frame, recycles included" "$(printf '%.4f' "$(h allocs_per_frame_min$m)")" "0"
done
row "  growth from minute 10 to 60 (resident)" "$(python3 -c 'import sys; print("%+.2f MB" % (float(sys.argv[2]) - float(sys.argv[1])))' "$(h resident_mb_min10)" "$(h resident_mb_min60)")" "none"
row "  peak resident memory; runner alive at the end" "$(printf '%.1f MB; %s' "$(h peak_resident_mb)" "$(h runner_alive)")" "< 30 MB; 1"
j=$(b world_bench 'BM_FrameWith1000Components')
row "runtime, cost per component update (1000 components)" "$(python3 -c 'import sys; print("%.1f ns" % (float(sys.argv[1]) / 1000))' "$(field "$j" BM_FrameWith1000Components cpu_time)")" "(no budget; lower is better)"
j=$(b world_bench 'BM_AllocationsPerSteadyFrame')
row "runtime, heap allocations in a steady frame" "$(field "$j" BM_AllocationsPerSteadyFrame allocations_per_frame)" "0"
"$build/tests/bench/physics_bench" --benchmark_min_time="$min_time" 2>/dev/null | grep -E "^BM_" | sed 's/^/physics: /'
row "physics step with 300 triggers" "(see physics: lines above)" "(no budget; part of the frame)"
"$build/tests/bench/prefs_bench" --benchmark_min_time="$min_time" 2>/dev/null | grep -E "^BM_" | sed 's/^/prefs: /'
row "preference read" "(see prefs: lines above)" "served from memory (ns)"

cores=${BENCH_CORES:-0,1}
echo "== window (Xvfb, Mesa llvmpipe, 720x1280, pinned to cores $cores with LP_NUM_THREADS=2; BENCH_CORES picks them)"
runs=3
[[ $quick == 1 ]] && runs=1
w=$(BUILD_DIR=$build bash scripts/bench_window.sh --runs "$runs" --latency 20 --cores "$cores")
grep -E '^machine|^  (gl|screen|world) ' <<<"$w" | sort -u | sed 's/^ *//'
wf() { awk -v k="$1" '$1 == k { print $2 }' <<<"$(sed -n '/^median of/,$p' <<<"$w")"; }
row "run frame, median (median of $runs runs)" "$(wf frame_ms_median) ms" "< 8 ms"
row "run frame, 90th percentile" "$(wf frame_ms_p90) ms" "(no budget)"
row "run frame, 99th percentile" "$(wf frame_ms_p99) ms" "< 16 ms"
row "run frame, worst" "$(wf frame_ms_worst) ms" "(no budget; no slow frame wanted)"
row "launch to first presented frame (loading scene, as tiltrun starts)" "$(wf launch_first_frame_ms) ms" "< 500 ms"
row "launch to first presented frame straight into the game scene" "$(wf first_frame_ms) ms" "(< 500 ms wanted too)"
row "peak memory" "$(wf peak_rss_mb) MB" "< 150 MB"
row "heap allocations per run frame, game (C++ and physics)" "$(wf allocs_per_frame_game)" "(no budget; lower is better)"
row "heap allocations per run frame, driver and C libraries" "$(wf allocs_per_frame_driver)" "(no budget; lower is better)"
row "draw calls per run frame" "$(wf draw_calls)" "< 120"
row "triangles per run frame" "$(wf triangles)" "< 25000"
row "CPU a run frame, all threads (the driver's rasterisers too)" "$(wf cpu_ms_per_frame) ms" "(no budget; 2 cores x the frame)"
row "  of which the main thread (game, drawing calls, vertex work)" "$(wf main_thread_cpu_ms_per_frame) ms" "(no budget)"
row "key to first frame showing the runner react, median of 20" "$(wf latency_ms_median) ms" "<= 35 ms"
row "key to first frame showing the runner react, worst of 20" "$(wf latency_ms_worst) ms" "<= 35 ms"
