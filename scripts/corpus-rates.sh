#!/usr/bin/env bash
# False-alarm check of the built-in rules over real text that no one on this
# project wrote: lints the legal corpus (plain text) and the Markdown corpus
# with the built-in rule set and prints, for every rule, its findings per
# 1000 words in each.
#
#   scripts/corpus-rates.sh [BUILD_DIR]        (default: build)
#
# The phrase rules whose word lists are open-ended are held to a limit of
# LIMIT findings per 1000 words (default 0.2) in each corpus; the script
# marks any that exceed it with "!" and then exits 1. BREVIX_CORPUS overrides
# where the corpora are read from.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${BREVIX_CORPUS:-$root/../shared/bench/corpus}
limit=${LIMIT:-0.2}
brevix=$build/cli/brevix

held="no-ai-cliches no-binary-contrast no-dead-metaphors no-dramatic-fragment no-faux-insight
no-foreign-phrases no-importance-puffery no-marketing-language no-rhetorical-setups
no-weasel-attribution prefer-concise-phrases"

if [[ ! -x $brevix ]]; then
  echo "corpus-rates: $brevix not found; build first (cmake --build $build)" >&2
  exit 2
fi
for f in legal-10mb.txt md-1mb.md; do
  if [[ ! -r $corpus/$f ]]; then
    echo "corpus-rates: $corpus/$f not found; set BREVIX_CORPUS to the corpus folder" >&2
    exit 2
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Lints one file through the application's lint command, exactly as the
# desktop page would, and keeps the LintResult JSON.
lint_file() {
  local file=$1 markdown=$2 out=$3
  python3 - "$file" "$markdown" > "$tmp/args.json" <<'EOF'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
json.dump({"text": text, "options": {"markdown": sys.argv[2] == "true"}}, sys.stdout)
EOF
  "$brevix" invoke lint - < "$tmp/args.json" > "$out"
}

lint_file "$corpus/legal-10mb.txt" false "$tmp/legal.json"
lint_file "$corpus/md-1mb.md" true "$tmp/md.json"
"$brevix" rules --format json > "$tmp/rules.json"

python3 - "$tmp/legal.json" "$tmp/md.json" "$limit" "$held" "$tmp/rules.json" <<'EOF'
import collections, json, sys

legal, md, limit, held = sys.argv[1], sys.argv[2], float(sys.argv[3]), set(sys.argv[4].split())
with open(sys.argv[5], encoding="utf-8") as f:
    all_ids = {r["id"] for r in json.load(f)}
results = []
for path in (legal, md):
    with open(path, encoding="utf-8") as f:
        r = json.load(f)
    counts = collections.Counter(d["ruleId"] for d in r["diagnostics"])
    results.append((r["stats"]["wordCount"], counts))

ids = sorted(all_ids | set().union(*(c.keys() for _, c in results)))
print(f"{'rule':34} {'legal-10mb':>18} {'md-1mb':>18}")
print(f"{'':34} {'n':>8} {'/1000w':>9} {'n':>8} {'/1000w':>9}")
over = []
for rid in ids:
    bare = rid.split("/", 1)[1]
    row = f"{rid:34}"
    for words, counts in results:
        n = counts.get(rid, 0)
        rate = 1000.0 * n / max(words, 1)
        mark = "!" if bare in held and rate > limit else " "
        if mark == "!":
            over.append(rid)
        row += f" {n:8d} {rate:8.3f}{mark}"
    print(row + ("   (held to the limit)" if bare in held else ""))
print(f"words: legal-10mb {results[0][0]}, md-1mb {results[1][0]}; limit {limit} per 1000 words")
if over:
    print("over the limit: " + ", ".join(sorted(set(over))))
    sys.exit(1)
EOF
