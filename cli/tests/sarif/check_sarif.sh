#!/usr/bin/env bash
# Checks brevix's SARIF output against the SARIF 2.1.0 schema.
#
#   check_sarif.sh BREVIX TESTS_DIR WORK_DIR
#
# Installs the pinned checker (package-lock.json) into WORK_DIR with `npm ci`,
# keeping npm's cache there too so that later runs work offline, then writes
# SARIF logs of several runs (findings with fixes, Markdown, Word, standard
# input, an unreadable file, severity overrides, the built-in rules, a clean
# file) and validates each one.
set -euo pipefail
BREVIX=$(realpath "$1")
tests=$(realpath "$2")
mkdir -p "$3"
work=$(realpath "$3")

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "sarif: node and npm are needed to check the SARIF output (scripts/install-deps.sh installs them)"
  exit 77
fi

cp "$tests/sarif/package.json" "$tests/sarif/package-lock.json" "$tests/sarif/validate.js" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --prefer-offline --cache "$work/npm-cache" --loglevel=error)

logs="$work/logs"
rm -rf "$logs" && mkdir -p "$logs"
rules="$tests/fixtures/rules"
fixture="--rules $rules --enable fixture/wordy,fixture/filler,fixture/said,fixture/dashes"
# Lints with the SARIF format; exit codes 0 to 2 are all expected here.
sarif() {
  local name=$1
  shift
  local status=0
  "$BREVIX" lint --no-config --format sarif "$@" >"$logs/$name.sarif" || status=$?
  if [ "$status" -gt 2 ] || [ ! -s "$logs/$name.sarif" ]; then
    echo "sarif: brevix lint $* exited $status without a SARIF log"
    exit 1
  fi
}

cd "$tests/fixtures/tree"
sarif tree $fixture .
sarif tree-overrides $fixture --severity fixture/filler=error --disable fixture/dashes .
sarif tree-markdown $fixture --markdown notes.txt brief.md
sarif absolute $fixture "$tests/fixtures/tree/notes.txt" "$tests/fixtures/tree/sub"
sarif stdin $fixture - <notes.txt
sarif clean $fixture sub/clean.txt
sarif built-in-rules --rules "$rules" brief.md notes.txt memo.docx sub
sarif built-in-rules-samples "$tests/../../samples"
# A file whose name needs percent-encoding, and one that is not UTF-8.
odd="$work/odd names"
rm -rf "$odd" && mkdir -p "$odd"
cp notes.txt "$odd/50% café #1.txt"
cp latin1.txt "$odd/latin1.txt"
sarif odd-names $fixture "$odd"
# Fixes applied in place: the log describes what is left.
cp brief.md "$odd/fixed.md"
sarif after-fix $fixture --fix "$odd/fixed.md"

cd "$work"
node validate.js "$logs"/*.sarif
