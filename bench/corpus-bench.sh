#!/usr/bin/env bash
# Lint throughput and peak memory over the real corpora, each corpus in its own
# process so the peak is that corpus's own. All 36 built-in rules, one thread.
#
#   bench/corpus-bench.sh [BUILD_DIR]     (default: build)
#
# BREVIX_CORPUS names the corpus folder (default ../shared/bench/corpus).
set -euo pipefail
build=${1:-build}
bench="$build/bench/core_bench"
if [[ ! -x $bench ]]; then
  echo "corpus-bench: $bench not found; build first (make build)" >&2
  exit 2
fi
printf '%-12s %10s %10s %12s\n' corpus "ms/run" "MB/s" "peak RSS MB"
for name in legal_10mb legal_1mb md_1mb legal_60kb md_60kb legal+legal_10mb legal+md_1mb; do
  filter="^BM_Lint(60k)?/${name}\$"
  # legal+NAME: the same corpus with the legal package's drafting checks.
  [[ $name == legal+* ]] && filter="^BM_LintLegal/${name#legal+}\$"
  "$bench" --benchmark_filter="$filter" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
name = sys.argv[1]
runs = {b["aggregate_name"]: b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name")}
m = runs.get("median")
if m is None:
    print("%-12s   not run (corpus missing?)" % name)
else:
    print("%-12s %10.1f %10.2f %12.0f" % (name, m["cpu_time"], m["bytes_per_second"] / 1e6, m["peak_rss_MB"]))
' "$name"
done
