#!/usr/bin/env bash
# Sets everything up and runs every test: a normal build and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(bash scripts/jobs.sh)

run() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

# Line tables only (-g1): enough for every stack trace a failure prints, and a quarter less compile time
# than full debug information. The sanitizer build at -O1, as the sanitizers advise: half the compile time of
# -O2, and its tests run as fast.
echo "== normal build"
run build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
echo "== sanitizer build (ASan + UBSan)"
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run build-asan -DTILT_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
echo "== fuzzing (clang, libFuzzer, ASan + UBSan): the loader and the scenario reader, briefly"
bash scripts/fuzz.sh 20
echo "== all tests passed in both builds, and the fuzzers found nothing"
