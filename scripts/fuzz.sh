#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs each for SECONDS (default 30):
#   fuzz_scene     the scene and template loader, seeded with assets/scenes, assets/templates and tests/data
#   fuzz_scenario  the scenario script reader, seeded with tests/scenarios
# Inputs kept from earlier runs (build-fuzz/corpus/NAME) and the reproducers in tests/fuzz/regressions/NAME are
# replayed first. Exits non-zero on the first crash, sanitizer report, leak, hang or failed check; the input is
# left in build-fuzz/artifacts/ and its path printed.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS]  (a whole number of seconds per target, at least 1)" >&2
  exit 2
fi
jobs=$(bash scripts/jobs.sh)

build=$root/build-fuzz
echo "== fuzz: building in build-fuzz/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTILT_SANITIZE=ON -DTILT_FUZZ=ON >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  exit 1
}
if [ ! -d "$build/tests/fuzz/CMakeFiles" ]; then
  echo "fuzz: no fuzz targets; the top-level CMakeLists.txt must add tests/fuzz when TILT_FUZZ is on" >&2
  exit 1
fi
cmake --build "$build" -j "$jobs" --target fuzz_scene fuzz_scenario

# Seeds are copied from the shipped files on every run, so they follow the tree; one flat folder per target.
seed() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  local f
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$dir/$(echo "${f#"$root"/}" | tr '/' '_')"
  done
}
shopt -s nullglob globstar
seed "$build/seeds/scene" "$root"/assets/scenes/*.json "$root"/assets/templates/*.json "$root"/tests/data/**/*.json
seed "$build/seeds/scenario" "$root"/tests/scenarios/**/*.scn

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"

status=0
for name in scene scenario; do
  program=$build/fuzz_$name
  corpus=$build/corpus/$name
  log=$build/fuzz_$name.log
  mkdir -p "$corpus"
  regressions=("$root"/tests/fuzz/regressions/$name/*)
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== fuzz: $name: replaying ${#regressions[@]} reproducer(s) of tests/fuzz/regressions/$name"
    if ! "$program" -timeout=10 -rss_limit_mb=2048 "${regressions[@]}" >"$log" 2>&1; then
      tail -n 60 "$log" >&2
      echo "fuzz: $name: a reproducer of tests/fuzz/regressions/$name fails again (log: $log)" >&2
      status=1
      continue
    fi
  fi
  echo "== fuzz: $name for ${seconds} s ($(ls "$build/seeds/$name" | wc -l) seeds, $(ls "$corpus" | wc -l) kept inputs)"
  if "$program" "$corpus" "$build/seeds/$name" -dict="$root/tests/fuzz/$name.dict" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    echo "fuzz: $name: ${runs:-?} inputs in ${seconds} s, coverage ${cov:-?} edges, $(ls "$corpus" | wc -l) kept inputs, no finding"
  else
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|scene_fuzz|scenario_fuzz|ALARM|    #[0-9]+ )' "$log" | head -n 60 >&2 || true
    artifact=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    echo "fuzz: $name: FINDING, input ${artifact:-(none written)}, full log $log" >&2
    status=1
  fi
done
exit $status
