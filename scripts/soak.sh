#!/usr/bin/env bash
# The long soak: builds the normal build in build/ and plays RUNS seeded runs of the real game with random input
# (default 10000, seed 1), checking the coin ledger, the best score, the lifetime statistics, the upgrade store,
# the missions and the consent flag after every run and reopening the store every 100 runs. Prints the soak's
# figures; exits non-zero when a check failed (the first failure says how to repeat it).
#
#   scripts/soak.sh [RUNS] [SEED] [more soak flags, e.g. --keep-going]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000}
seed=${2:-1}
shift $(($# < 2 ? $# : 2))
if ! [[ $runs =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ ]] || [ "$runs" -lt 1 ]; then
  echo "usage: scripts/soak.sh [RUNS] [SEED] [soak flags]  (whole numbers, RUNS at least 1)" >&2
  exit 2
fi
jobs=$(bash scripts/jobs.sh)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target soak
exec build/tests/soak/soak --runs "$runs" --seed "$seed" "$@"
