#!/usr/bin/env bash
# Whole-process cost of `brevix lint`: wall time, CPU time and peak resident
# memory of the command, start-up and report included, on the real corpora and
# on a 2 KB file (cold start). Each figure is the median of RUNS runs, after
# one run that is not counted; the machine's noise shows as the spread
# between the fastest and slowest run, printed beside the median.
#
#   bench/cli-bench.sh [BREVIX] [RUNS]    (defaults: build/cli/brevix, 5)
#
# BREVIX_CORPUS names the corpus folder (default ../shared/bench/corpus).
# Needs GNU time (/usr/bin/time).
set -euo pipefail
brevix=${1:-build/cli/brevix}
runs=${2:-5}
corpus=${BREVIX_CORPUS:-$(dirname "$0")/../../shared/bench/corpus}
if [[ ! -x $brevix ]]; then
  echo "cli-bench: $brevix not found; build first (make build)" >&2
  exit 2
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "cli-bench: /usr/bin/time not found; install the Debian package 'time'" >&2
  exit 2
fi
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "cli-bench: RUNS must be a positive whole number, not '$runs'" >&2
  exit 2
fi
brevix=$(realpath "$brevix")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One row: the command run RUNS times (plus a warm-up), its figures' medians.
measure() {
  local label=$1 file=$2
  shift 2
  if [[ ! -r $corpus/$file ]]; then
    printf '%-34s not run (%s missing; set BREVIX_CORPUS)\n' "$label" "$file"
    return
  fi
  : >"$work/times"
  local i
  for ((i = 0; i <= runs; i++)); do
    # Exit 1 (findings over the gate) is a normal lint result here.
    (cd "$corpus" && /usr/bin/time -f '%e %U %S %M' -o "$work/one" \
      "$brevix" lint "$@" "$file" >/dev/null 2>&1) || true
    [[ $i -gt 0 ]] && cat "$work/one" >>"$work/times"
  done
  python3 - "$label" "$work/times" <<'EOF'
import statistics, sys
label, path = sys.argv[1], sys.argv[2]
rows = [line.split() for line in open(path) if line.strip() and line[0].isdigit()]
wall = [float(r[0]) for r in rows]
cpu = [float(r[1]) + float(r[2]) for r in rows]
peak = [int(r[3]) / 1024 for r in rows]
print("%-34s %9.0f %9.0f %9.0f %9.0f %9.1f" % (
    label, statistics.median(wall) * 1000, min(wall) * 1000, max(wall) * 1000,
    statistics.median(cpu) * 1000, statistics.median(peak)))
EOF
}

printf '%-34s %9s %9s %9s %9s %9s\n' "brevix lint ..." "wall ms" "min" "max" "cpu ms" "peak MB"
measure "--format json legal-10mb.txt" legal-10mb.txt --format json -j 1
measure "legal-10mb.txt (text)" legal-10mb.txt --color never -j 1
measure "--format json legal-1mb.txt" legal-1mb.txt --format json -j 1
measure "--format json md-1mb.md" md-1mb.md --format json -j 1
measure "legal-2kb.txt (cold start)" legal-2kb.txt --color never
