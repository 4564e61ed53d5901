#!/usr/bin/env bash
# Runs every fuzz_* binary in DIR for SECONDS each, starting from the seed
# corpus in fuzz/seeds/NAME when there is one; JOBS targets at a time
# (default: the number of cores). Fails when any target finds a problem.
set -euo pipefail
dir=$1
seconds=${2:-60}
jobs=${JOBS:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
  local bin=$1 name work seeds=()
  name=$(basename "$bin")
  work="$logs/$name"
  mkdir -p "$work/corpus"
  [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
  if "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="$work/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1; then
    echo ok >"$work/status"
  else
    echo failed >"$work/status"
  fi
}

bins=()
for bin in "$dir"/fuzz_*; do [ -x "$bin" ] && bins+=("$bin"); done
echo "fuzz: ${#bins[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for bin in "${bins[@]}"; do
  run_one "$bin" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  if [ "$(cat "$logs/$name/status" 2>/dev/null)" = ok ]; then
    echo "fuzz: $name $(grep -E '^#[0-9]+.*DONE' "$logs/$name/log" | tail -1 || true)"
  else
    echo "fuzz: $name found a problem:"
    tail -40 "$logs/$name/log"
    for f in "$logs/$name"/crash-* "$logs/$name"/timeout-* "$logs/$name"/leak-* "$logs/$name"/oom-*; do
      [ -e "$f" ] && echo "fuzz: input $(basename "$f") (base64): $(base64 -w0 "$f")"
    done
    status=1
  fi
done
exit $status
