#!/usr/bin/env bash
# End-to-end tests of the real brevix binary.
#
# Each folder in cases/ holds `cmd` (arguments, one shell line, run from that
# folder with $BREVIX naming the binary; `stdin` is fed when present) and the
# expected `stdout`, `stderr` (optional) and `status`. Set UPDATE=1 to write
# the expected files from the current output.
set -uo pipefail
BREVIX=$(realpath "$1")
dir=$2
export BREVIX NO_COLOR=1
fail=0
pass=0
for case in "$dir"/cases/*/; do
  name=$(basename "$case")
  out=$(mktemp) err=$(mktemp)
  if [ -f "$case/stdin" ]; then
    (cd "$case" && bash -c "$(cat cmd)" <stdin >"$out" 2>"$err")
  else
    (cd "$case" && bash -c "$(cat cmd)" </dev/null >"$out" 2>"$err")
  fi
  status=$?
  if [ "${UPDATE:-}" = 1 ]; then
    cp "$out" "$case/stdout"; echo "$status" >"$case/status"
    if [ -s "$err" ]; then cp "$err" "$case/stderr"; else rm -f "$case/stderr"; fi
  fi
  ok=1
  want_status=$(cat "$case/status" 2>/dev/null || echo 0)
  [ "$status" = "$want_status" ] || { echo "FAIL $name: exit $status, want $want_status"; ok=0; }
  diff -u "$case/stdout" "$out" >/dev/null || { echo "FAIL $name: stdout differs"; diff -u "$case/stdout" "$out" | head -20; ok=0; }
  if [ -f "$case/stderr" ]; then
    diff -u "$case/stderr" "$err" >/dev/null || { echo "FAIL $name: stderr differs"; diff -u "$case/stderr" "$err" | head -20; ok=0; }
  fi
  rm -f "$out" "$err"
  if [ $ok = 1 ]; then pass=$((pass+1)); else fail=$((fail+1)); fi
done
echo "e2e: $pass passed, $fail failed"
[ $fail = 0 ]
