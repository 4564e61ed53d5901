#!/usr/bin/env bash
# Hostile inputs: each row builds an input that once made brevix run for
# minutes, exhaust memory or abort, runs the real binary on it, and checks the
# outcome (exit status and a line of standard error) and a generous bound on
# the whole process's time and peak memory, so that a return of quadratic
# time or unbounded memory fails here. Bounds are for a loaded 2-core
# machine; the inputs take well under a second each when idle.
#
#   run.sh BREVIX
set -uo pipefail
BREVIX=$(realpath "$1")
# The real corpora, beside the repository as in the benchmarks.
CORPUS=${BREVIX_CORPUS:-$(dirname "$0")/../../../../shared/bench/corpus}
CORPUS=$(realpath "$CORPUS" 2>/dev/null || echo "$CORPUS")
GEN_DOCX=$(realpath "$(dirname "$0")/../../../bench/gen-docx.py")
SERVE_FLOOD=$(realpath "$(dirname "$0")/serve_flood.py")
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"
export NO_COLOR=1 LC_ALL=C.UTF-8

# A rule package of one rule with the given pattern.
package() {  # DIR PATTERN
  mkdir -p "$1/rules"
  printf 'name: hostile\nversion: "1"\n' >"$1/style.yaml"
  printf -- "---\nid: r\nengine: phrase\nseverity: warning\nmessage: m\npatterns:\n  - '%s'\n---\n" "$2" >"$1/rules/r.md"
}

setup_zero_rule() { package zr 'x'; ln -sf /dev/zero zr/rules/z.md; }
setup_zero_manifest() { package zm 'x'; ln -sf /dev/zero zm/style.yaml; }
setup_fifo() { mkfifo fifo.txt; }
setup_wide_table() {
  python3 -c "
cols = 10000
print('|' + '|'.join(['h'] * cols) + '|')
print('|' + '|'.join(['-'] * cols) + '|')
for _ in range(90): print('|' + '|'.join(['c'] * cols) + '|')" >wide.md
}
setup_wide_row() { python3 -c "print('| a | b |'); print('|---|---|'); print('|' + 'x|' * 60000)" >row.md; }
setup_nested_pattern() {
  package slow '(.*a){12}$'
  python3 -c "
for _ in range(30000): print('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa b\n')" >slow.txt
}
setup_deep_config() {
  mkdir -p deepcfg
  python3 -c "print('rule_dirs: ' + '[' * 100000 + ']' * 100000)" >deepcfg/.brevix.yaml
  echo "A short note." >deepcfg/a.txt
}
setup_deep_rule() { package dr 'x'; python3 -c "print('---\nid: d\nengine: phrase\npatterns: ' + '[' * 100000 + ']' * 100000 + '\n---')" >dr/rules/d.md; }
setup_deep_docx() {
  python3 - <<'PY'
import zipfile
ct = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="xml" ContentType="application/xml"/></Types>')
doc = '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + '<w:p>' * 3000000
with zipfile.ZipFile('deep.docx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', ct)
    z.writestr('word/document.xml', doc)
PY
}
setup_semicolons() { python3 -c "print(';' * 1000000)" >semi.txt; }
# A language server session: initialize, then MESSAGE (a JSON body, or raw
# bytes after "raw:"), then shutdown and exit.
lsp_session() {  # FILE MESSAGE-SCRIPT
  python3 - "$1" "$2" <<'PY'
import json, sys
def frame(m):
    b = json.dumps(m).encode()
    return b"Content-Length: %d\r\n\r\n" % len(b) + b
with open(sys.argv[1], "wb") as out:
    out.write(frame({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}}))
    exec(sys.argv[2])
    out.write(frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"}) + frame({"jsonrpc": "2.0", "method": "exit"}))
PY
}
setup_lsp_oversize() {
  lsp_session oversize.bin 'out.write(b"Content-Length: 100000000\r\n\r\n" + b"x" * 100000000)'
}
setup_lsp_deep_json() {
  lsp_session deep.bin 'b = b"[" * 1000000 + b"]" * 1000000; out.write(b"Content-Length: %d\r\n\r\n" % len(b) + b)'
}
setup_lsp_big_document() {
  lsp_session bigdoc.bin 'out.write(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": "file:///big.txt", "languageId": "plaintext", "version": 1, "text": "We utilize the data. " * 3000000}}}))'
}
# A Word file whose main document part is 40 MB of real text in formatted
# runs, with list numbering.
setup_big_docx() { python3 "$GEN_DOCX" "$CORPUS/legal-10mb.txt" 40 big.docx; }
setup_big_text() { for _ in 1 2 3 4 5 6 7 8; do cat "$CORPUS/legal-10mb.txt"; done >big.txt; }


# name | setup | command | exit | a line standard error must hold | max s | max MB
rows=(
  "dev-zero||lint /dev/zero|2|cannot read /dev/zero: larger than 256 MiB, the limit for a text file|30|700"
  "dev-urandom||lint /dev/urandom|2|/dev/urandom is not valid UTF-8|10|100"
  "fifo-without-writer|setup_fifo|lint fifo.txt|0||10|100"
  "rule-file-to-dev-zero|setup_zero_rule|lint --rules zr /dev/null|2|zr/rules/z.md: larger than 8 MiB, the limit for a rule file|10|200"
  "manifest-to-dev-zero|setup_zero_manifest|lint --rules zm /dev/null|2|zm/style.yaml: larger than 1 MiB, the limit for a package manifest|10|100"
  "markdown-table-10000-columns|setup_wide_table|lint wide.md|0||10|400"
  "markdown-row-60000-cells|setup_wide_row|lint row.md|0||10|300"
  "nested-repetition-pattern|setup_nested_pattern|lint --rules slow slow.txt|0|This rule stopped here after|30|300"
  "config-nested-100000-deep|setup_deep_config|@cd deepcfg && BREVIX lint a.txt|2|collections nested more than 64 levels deep|10|100"
  "rule-nested-100000-deep|setup_deep_rule|lint --rules dr /dev/null|2|collections nested more than 64 levels deep|10|100"
)
rows+=(
  "docx-nested-3-million-deep-extract|setup_deep_docx|extract deep.docx|2|elements nested more than 1000 levels deep|10|200"
  "docx-nested-3-million-deep-fix||fix deep.docx|2|elements nested more than 1000 levels deep|10|200"
  "a-million-findings-json|setup_semicolons|lint --format json semi.txt|1|990000 more findings of core/no-semicolons left out|20|120"
  "lsp-message-over-64-MiB|setup_lsp_oversize|@BREVIX lsp <oversize.bin|0|message of 100000000 bytes is larger than the 64 MiB limit|20|100"
  "lsp-json-nested-a-million-deep|setup_lsp_deep_json|@BREVIX lsp <deep.bin|0|JSON nested deeper than 512 levels|10|100"
  "lsp-out-of-memory|setup_lsp_big_document|@prlimit --as=250000000 BREVIX lsp <bigdoc.bin|0|out of memory|60|300"
)
if [ -f "$CORPUS/legal-10mb.txt" ]; then
  # 150 MB of address space is well under what linting 80 MB of text needs
  # (about 250 MB), so an allocation fails and must end in one line.
  rows+=("out-of-memory|setup_big_text|@prlimit --as=150000000 BREVIX lint --format json big.txt|2|out of memory|60|450")
  # The main document part is read as it is inflated and never held twice:
  # extracting takes about the text's size (47 MB), linting about 160 MB, a
  # revision about 200 MB (the bounds sit under what holding several copies
  # took: 172, 256 and 475 MB).
  rows+=(
    "docx-40MB-part-extract|setup_big_docx|extract big.docx|0||20|120"
    "docx-40MB-part-lint||lint big.docx|1||60|230"
    "docx-40MB-part-fix||fix big.docx|0|wrote big.tracked.docx|90|300"
  )
fi

setup_invoke_semicolons() { python3 -c "import json; print(json.dumps({'text': ';' * 300000}))" >semi300k.json; }
# The page's server and the application commands: floods of findings, clients
# that stop reading, connections that come and go (serve_flood.py prints the
# server's peak memory and the ordinary requests' p50 and p99). The answer of
# invoke-lint is 400 MB, written as it is made.
rows+=(
  "serve-lint-1MB-of-semicolons||@python3 $SERVE_FLOOD BREVIX flood|0|990000 more of core/no-semicolons|30|400"
  "serve-70-clients-not-reading||@python3 $SERVE_FLOOD BREVIX stalled|0|180 of 180 ordinary requests answered 200|60|400"
  "serve-connect-close-churn||@python3 $SERVE_FLOOD BREVIX churn|0|150 of 150 ordinary requests answered 200|60|100"
  "invoke-lint-300KB-of-semicolons|setup_invoke_semicolons|@BREVIX invoke lint - <semi300k.json >/dev/null|0||30|250"
)

pass=0 fail=0
for row in "${rows[@]}"; do
  IFS='|' read -r name setup cmd want_status want_err max_s max_mb <<<"$row"
  [ -n "$setup" ] && $setup
  if [[ $cmd == @* ]]; then
    cmd=${cmd#@}
    cmd=${cmd//BREVIX/$BREVIX}
  else
    cmd="$BREVIX $cmd"
  fi
  # nested-repetition reports on standard output; everything goes to one file.
  /usr/bin/time -f '%e %M' -o time.txt bash -c "$cmd" >out.txt 2>&1 </dev/null
  status=$?
  read -r secs kb < <(tail -n 1 time.txt)
  mb=$((kb / 1024))
  ok=1
  [ "$status" = "$want_status" ] || { echo "FAIL $name: exit $status, want $want_status"; ok=0; }
  if [ -n "$want_err" ] && ! grep -qF -- "$want_err" out.txt; then
    echo "FAIL $name: output lacks: $want_err"; head -c 600 out.txt; echo; ok=0
  fi
  awk -v s="$secs" -v m="$max_s" 'BEGIN { exit !(s <= m) }' || { echo "FAIL $name: ${secs} s, bound ${max_s} s"; ok=0; }
  [ "$mb" -le "$max_mb" ] || { echo "FAIL $name: ${mb} MB, bound ${max_mb} MB"; ok=0; }
  [ $ok = 1 ] && echo "ok   $name: ${secs} s, ${mb} MB"
  if [ $ok = 1 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi
done
echo "hostile inputs: $pass passed, $fail failed"
[ "$fail" = 0 ]
