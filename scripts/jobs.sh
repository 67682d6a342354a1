#!/usr/bin/env bash
# Prints how many jobs the build and ctest should run at once on this machine: TILT_JOBS when set, otherwise
# the processors this process may use (nproc follows taskset and the CPU affinity a CI runner gives), lowered
# so that every job has 1.5 GB of the memory available (a sanitizer build of the larger sources takes about
# that much per compiler). Used by every script that builds or runs tests:
#
#     jobs=$(bash scripts/jobs.sh)
set -euo pipefail
if [[ -n ${TILT_JOBS:-} ]]; then
  if ! [[ $TILT_JOBS =~ ^[0-9]+$ ]] || [ "$TILT_JOBS" -lt 1 ]; then
    echo "jobs.sh: TILT_JOBS must be a whole number of at least 1, not \"$TILT_JOBS\"" >&2
    exit 2
  fi
  echo "$TILT_JOBS"
  exit 0
fi
jobs=$(nproc 2>/dev/null || echo 2)
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
if [[ -n $available_kb ]]; then
  by_memory=$((available_kb / (1536 * 1024)))
  [ "$by_memory" -lt 1 ] && by_memory=1
  [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
fi
echo "$jobs"
