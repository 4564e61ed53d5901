#!/usr/bin/env bash
# Byte-for-byte comparison of what two brevix binaries print when linting the
# real corpora: a baseline built before a change and the binary after it.
# Every report format, the exit status and standard error must be identical.
#
#   bench/output-identity.sh BASELINE [NEW]     (NEW defaults to build/cli/brevix)
#
# Build the baseline from the commit before the change, for example:
#   git worktree add /tmp/base HEAD && cmake -S /tmp/base -B /tmp/base/build -G Ninja \
#     && cmake --build /tmp/base/build --target brevix && cp /tmp/base/build/cli/brevix /tmp/brevix-baseline
#
# BREVIX_CORPUS names the corpus folder (default ../shared/bench/corpus).
# Exit 0 when every output is identical, 1 when any differs, 2 on bad usage.
set -uo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: bench/output-identity.sh BASELINE [NEW]" >&2
  exit 2
fi
base=$1
new=${2:-build/cli/brevix}
corpus=${BREVIX_CORPUS:-$(dirname "$0")/../../shared/bench/corpus}
for bin in "$base" "$new"; do
  if [[ ! -x $bin ]]; then
    echo "output-identity: $bin is not an executable; build it first" >&2
    exit 2
  fi
done
for f in legal-10mb.txt legal-1mb.txt md-1mb.md legal-2kb.txt; do
  if [[ ! -r $corpus/$f ]]; then
    echo "output-identity: $corpus/$f not found; set BREVIX_CORPUS to the corpus folder" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
checked=0

# One comparison: the same arguments to both binaries, from the corpus folder
# so that paths in the reports are the same relative names.
compare() {
  local label=$1
  shift
  local b="$work/base" n="$work/new"
  (cd "$corpus" && "$base" "$@" >"$b.out" 2>"$b.err"; echo $? >"$b.status")
  (cd "$corpus" && "$new" "$@" >"$n.out" 2>"$n.err"; echo $? >"$n.status")
  checked=$((checked + 1))
  local what
  for what in out err status; do
    if ! cmp -s "$b.$what" "$n.$what"; then
      echo "DIFFERS: $label ($what): $(cmp "$b.$what" "$n.$what" 2>&1 | head -1)"
      failed=1
      return
    fi
  done
  echo "same:    $label ($(wc -c <"$n.out") bytes)"
}

base=$(realpath "$base")
new=$(realpath "$new")

for f in legal-10mb.txt legal-1mb.txt md-1mb.md; do
  compare "json $f" lint --format json "$f"
done
compare "json legal package legal-1mb.txt" lint --format json --package legal legal-1mb.txt
compare "json all findings legal-1mb.txt" lint --format json --max-findings 0 legal-1mb.txt
compare "json as Markdown legal-1mb.txt" lint --format json --markdown legal-1mb.txt
for fmt in text jsonl sarif github checkstyle; do
  for f in legal-1mb.txt md-1mb.md; do
    compare "$fmt $f" lint --format "$fmt" --color never "$f"
  done
done
compare "text several files" lint --color never legal-2kb.txt md-1mb.md legal-1mb.txt
# Standard input is read by another path than files.
compare_stdin() {
  local b="$work/base" n="$work/new"
  (cd "$corpus" && "$base" lint --format json - <legal-1mb.txt >"$b.out" 2>"$b.err"; echo $? >"$b.status")
  (cd "$corpus" && "$new" lint --format json - <legal-1mb.txt >"$n.out" 2>"$n.err"; echo $? >"$n.status")
  checked=$((checked + 1))
  for what in out err status; do
    if ! cmp -s "$b.$what" "$n.$what"; then
      echo "DIFFERS: json from standard input ($what)"
      failed=1
      return
    fi
  done
  echo "same:    json from standard input legal-1mb.txt ($(wc -c <"$n.out") bytes)"
}
compare_stdin

if [[ $failed -ne 0 ]]; then
  echo "output-identity: outputs differ from the baseline"
  exit 1
fi
echo "output-identity: all $checked outputs identical"
