#!/usr/bin/env bash
# False-alarm check of the legal package (drafting checks) over real text no
# one on this project wrote. The legal corpus is a concatenation of separate
# licences and copyright files and the Markdown corpus of separate READMEs;
# definitions and numbering belong to one document, so every piece (by the
# corpus manifests) is linted as its own document. Prints each legal rule's
# findings per 1000 words in each corpus and in both together, and exits 1
# when a rule exceeds LIMIT (default 0.05) in both together.
#
#   scripts/legal-rates.sh [BUILD_DIR]        (default: build)
#
# BREVIX_CORPUS overrides where the corpora are read from; FINDINGS=FILE
# writes every finding there for reading.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${BREVIX_CORPUS:-$root/../shared/bench/corpus}
limit=${LIMIT:-0.05}
brevix=$build/cli/brevix
if [[ ! -x $brevix ]]; then
  echo "legal-rates: $brevix not found; build first (cmake --build $build)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$brevix" "$corpus" "$tmp" "$limit" "${FINDINGS:-}" <<'PY'
import collections, csv, json, os, subprocess, sys

brevix, corpus, tmp, limit, findings = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5]
rules = json.loads(subprocess.run([brevix, "rules", "--package", "legal", "--format", "json"],
                                  capture_output=True, text=True, check=True).stdout)
legal = [r["id"] for r in rules if r["id"].startswith("legal/")]
total_words, total = 0, collections.Counter()
listing = []
for name, ext in (("legal-10mb.txt", ".txt"), ("md-1mb.md", ".md")):
    path = os.path.join(corpus, name)
    if not os.path.exists(path):
        sys.exit("legal-rates: %s not found; set BREVIX_CORPUS to the corpus folder" % path)
    data = open(path, "rb").read()
    folder = os.path.join(tmp, name)
    os.makedirs(folder)
    with open(path + ".manifest.tsv", newline="") as f:
        rows = list(csv.reader(f, delimiter="\t"))[1:]
    for i, (offset, size, _source, _id) in enumerate(rows):
        with open(os.path.join(folder, "%05d%s" % (i, ext)), "wb") as out:
            out.write(data[int(offset):int(offset) + int(size)])
    run = subprocess.run([brevix, "lint", "--no-config", "--package", "legal", "--enable", ",".join(legal),
                          "--format", "jsonl", "--fail-on", "never", folder],
                         capture_output=True, text=True)
    words, counts = 0, collections.Counter()
    for line in run.stdout.splitlines():
        report = json.loads(line)
        result = report.get("result", report)
        words += result["stats"]["wordCount"]
        for d in result["diagnostics"]:
            counts[d["ruleId"]] += 1
            piece = os.path.basename(report.get("path", "?"))
            listing.append("%s %s:%d %s %s" % (name, piece, d["line"], d["ruleId"], d["message"]))
    print("%s: %d pieces, %d words" % (name, len(rows), words))
    for r in legal:
        print("  %-32s %5d  %.4f per 1000 words" % (r, counts[r], counts[r] * 1000 / max(words, 1)))
    total_words += words
    total.update(counts)
print("both: %d words" % total_words)
failed = False
for r in legal:
    rate = total[r] * 1000 / max(total_words, 1)
    mark = " !" if rate > limit else ""
    failed = failed or rate > limit
    print("  %-32s %5d  %.4f per 1000 words%s" % (r, total[r], rate, mark))
if findings:
    with open(findings, "w") as f:
        f.write("\n".join(listing) + "\n")
sys.exit(1 if failed else 0)
PY
