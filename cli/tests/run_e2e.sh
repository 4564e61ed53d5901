#!/usr/bin/env bash
# End-to-end tests of the real brevix binary.
#
#   run_e2e.sh BREVIX TESTS_DIR [CASE...]
#
# Each folder in cases/ holds `cmd` (one shell line, run from that folder with
# $BREVIX naming the binary; `stdin` is fed when present) and the expected
# `stdout`, `stderr` and `status` (a missing `stderr` means standard error
# must stay empty; a missing `status` means 0). Shared inputs live in
# fixtures/: the `fixture` rule package (rules/) and a folder to lint (tree/).
# CASE names (shell patterns) choose cases, and "!PATTERN" leaves cases out;
# all run by default. Set UPDATE=1
# to write the expected files from the current output, then read every one.
set -uo pipefail
BREVIX=$(realpath "$1")
dir=$(realpath "$2")
shift 2
include=()
exclude=()
for p in "$@"; do
  if [[ $p == !* ]]; then exclude+=("${p#!}"); else include+=("$p"); fi
done
[ ${#include[@]} -eq 0 ] && include=("*")
export BREVIX NO_COLOR=1 LC_ALL=C.UTF-8

# brevix lint reads the nearest .brevix.yaml above the folder it runs in; one
# above the tests would change every result.
d=$(dirname "$dir")
while :; do
  if [ -f "$d/.brevix.yaml" ]; then
    echo "e2e: $d/.brevix.yaml is read by every test run below it; move it away" >&2
    exit 1
  fi
  [ "$d" = / ] && break
  d=$(dirname "$d")
done

fail=0
pass=0
for case in "$dir"/cases/*/; do
  name=$(basename "$case")
  chosen=0
  # shellcheck disable=SC2053
  for p in "${include[@]}"; do [[ $name == $p ]] && chosen=1; done
  # shellcheck disable=SC2053
  for p in "${exclude[@]}"; do [[ $name == $p ]] && chosen=0; done
  [ $chosen = 1 ] || continue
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
  diff -u "$case/stdout" "$out" >/dev/null || { echo "FAIL $name: stdout differs"; diff -u "$case/stdout" "$out" | head -40; ok=0; }
  if [ -f "$case/stderr" ]; then
    diff -u "$case/stderr" "$err" >/dev/null || { echo "FAIL $name: stderr differs"; diff -u "$case/stderr" "$err" | head -40; ok=0; }
  elif [ -s "$err" ]; then
    echo "FAIL $name: unexpected standard error:"; head -20 "$err"; ok=0
  fi
  rm -f "$out" "$err"
  if [ $ok = 1 ]; then pass=$((pass+1)); else fail=$((fail+1)); fi
done
echo "e2e: $pass passed, $fail failed"
[ $pass -gt 0 ] && [ $fail = 0 ]
