#!/usr/bin/env bash
# Runs one scenario script and checks what it declares about its own run:
#   #! args ARGS...   the command line (default below); @SCRIPT@, @DATA@ and @PREFS@ are filled in
#   #! stdin          the script goes to standard input as well
#   #! exit N         the expected exit code (default 0)
#   #> LINE           the expected standard output, line by line (all of it)
#   #! stdout TEXT    standard output must contain TEXT
#   #! stderr TEXT    standard error must contain TEXT
# usage: run_scenario.sh TILTRUN SCRIPT DATA_DIR WORK_DIR   (TILT_DEFAULT_SCENE: the scene when no args line is given)
set -u
tiltrun=$1 script=$2 data=$3 work=$4
name=$(basename "$script" .scn)
mkdir -p "$work"
prefs="$work/$name.sqlite"
rm -f "$prefs" "$prefs"-* "$prefs".corrupt-*

line=$(sed -n 's/^#! args //p' "$script" | head -n 1)
[ -n "$line" ] || line="--headless --script @SCRIPT@ --data @DATA@ --prefs @PREFS@ --scene ${TILT_DEFAULT_SCENE:-scenario_main}"
read -r -a words <<<"$line"
argv=()
for w in "${words[@]}"; do
  w=${w//@SCRIPT@/$script}
  w=${w//@DATA@/$data}
  w=${w//@PREFS@/$prefs}
  argv+=("$w")
done

want_code=$(sed -n 's/^#! exit //p' "$script" | head -n 1)
want_code=${want_code:-0}

out="$work/$name.out" err="$work/$name.err"
if grep -q '^#! stdin' "$script"; then
  "$tiltrun" "${argv[@]}" <"$script" >"$out" 2>"$err"
else
  "$tiltrun" "${argv[@]}" </dev/null >"$out" 2>"$err"
fi
code=$?

ok=1
if [ "$code" != "$want_code" ]; then
  echo "exit code $code, expected $want_code"
  ok=0
fi
if grep -q '^#>' "$script"; then
  if ! diff -u <(sed -n 's/^#> //p; s/^#>$//p' "$script") "$out" >"$work/$name.diff"; then
    echo "standard output differs from the #> lines (- expected, + got):"
    cat "$work/$name.diff"
    ok=0
  fi
fi
while IFS= read -r text; do
  if ! grep -qF -- "$text" "$err"; then
    echo "standard error lacks: $text"
    ok=0
  fi
done < <(sed -n 's/^#! stderr //p' "$script")
while IFS= read -r text; do
  if ! grep -qF -- "$text" "$out"; then
    echo "standard output lacks: $text"
    ok=0
  fi
done < <(sed -n 's/^#! stdout //p' "$script")

if [ $ok = 0 ]; then
  echo "--- command: $tiltrun ${argv[*]}"
  echo "--- standard output:"; cat "$out"
  echo "--- standard error:"; cat "$err"
  exit 1
fi
exit 0
