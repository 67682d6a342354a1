#!/usr/bin/env bash
# The long crash test: builds the normal build in build/ and kills the real game KILLS times (default 2000, seed
# 1) with SIGKILL while it writes preferences every frame, checking after every kill that the store opens whole
# and holds every frame the game reported committed. Prints the figures; exits non-zero on the first failure.
#
#   scripts/crash.sh [KILLS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-2000}
seed=${2:-1}
if ! [[ $kills =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ ]] || [ "$kills" -lt 1 ]; then
  echo "usage: scripts/crash.sh [KILLS] [SEED]  (whole numbers, KILLS at least 1)" >&2
  exit 2
fi
jobs=$(bash scripts/jobs.sh)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target crash_soak crash_child
exec build/tests/soak/crash_soak --kills "$kills" --seed "$seed" --child build/tests/soak/crash_child
