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

# Word files of what Word shows: semicolons in one run (100,000 and a
# million findings; the million in a 2 KB file), a package whose
# relationships name word/main2.xml as the main part beside a clean decoy
# word/document.xml, and the same prose with and without 3,600 hidden words.
setup_word_shown() {
  python3 - <<'PY'
import zipfile
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
MAIN = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
def document(body):
    return '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W, body)
def docx(path, body, main="word/document.xml", extra=()):
    folder, name = main.rsplit("/", 1)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/%s" ContentType="%s"/></Types>' % (main, MAIN))
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships/officeDocument" Target="%s"/></Relationships>' % main)
        for n, d in extra:
            z.writestr(n, d)
        z.writestr(main, document(body))
        z.writestr("%s/_rels/%s.rels" % (folder, name),
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>')
docx("semi100k.docx", "<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % (";" * 100000))
docx("semi1m.docx", "<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % (";" * 1000000))
bad = '<w:p><w:r><w:t xml:space="preserve">We utilize the data; it is very unique. </w:t></w:r></w:p>'
docx("decoy.docx", bad, main="word/main2.xml",
     extra=[("word/document.xml", document("<w:p><w:r><w:t>A clean note.</w:t></w:r></w:p>"))])
hidden = '<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % " ".join(["plain"] * 3600)
docx("shown.docx", bad)
docx("hidden.docx", bad + hidden)
PY
  # The revision's deletions in each part; whether two files lint to the
  # same summary line (score, words, findings).
  cat >deletions.py <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(", ".join("%s: %d w:del" % (n, z.read(n).decode().count("<w:del ")) for n in sys.argv[2:]))
PY
  cat >same-summary.py <<'PY'
import subprocess, sys
lines = [subprocess.run([sys.argv[1], "lint", f], capture_output=True, text=True).stdout.splitlines()[-1]
         for f in sys.argv[2:]]
summaries = {line.split(": ", 1)[1] for line in lines}
same = len(summaries) == 1
print("same summary: %s" % next(iter(summaries)) if same else "summaries differ: %s" % lines)
sys.exit(0 if same else 1)
PY
}

# A project whose .brevix.yaml names the rule folder style/, and a token
# file named like a package manifest outside the project.
project() {  # DIR
  mkdir -p "$1/style/rules" secrets
  printf 'rule_dirs: [style]\n' >"$1/.brevix.yaml"
  echo "We utilize the data." >"$1/a.txt"
  printf 'ghp_%s\n' 0123456789abcdefghijklmnopqrstuvwxyzAB >secrets/style.yaml
}
setup_project_stdin() { project pstdin; ln -s /proc/self/fd/0 pstdin/style/style.yaml; }
setup_project_passwd() { project ppasswd; ln -s /etc/passwd ppasswd/style/style.yaml; }
setup_project_token() { project ptoken; rm -r ptoken/style; ln -s ../secrets ptoken/style; }
# An editor session in such a project: open a.txt, then shutdown and exit.
setup_lsp_project_stdin() {
  project lstdin
  ln -s /proc/self/fd/0 lstdin/style/style.yaml
  python3 - "$PWD/lstdin" <<'PY'
import json, sys
def frame(m):
    b = json.dumps(m).encode()
    return b"Content-Length: %d\r\n\r\n" % len(b) + b
root = "file://" + sys.argv[1]
with open("lspstdin.bin", "wb") as out:
    out.write(frame({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}, "rootUri": root}}))
    out.write(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": root + "/a.txt", "languageId": "plaintext", "version": 1, "text": "We utilize the data."}}}))
    out.write(frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"}) + frame({"jsonrpc": "2.0", "method": "exit"}))
PY
}
# A folder where zz.txt links to own.md, whose code block --fix as plain
# text would rewrite.
setup_fix_link() {
  mkdir -p fixlink
  printf '# Own\n\nWe utilize the data.\n\n```text\nWe utilize the data.\n```\n' >fixlink/own.md
  ln -s own.md fixlink/zz.txt
}
# An editor that opens a 20 MB document and asks for code actions, then
# cancels them while the server is still linting: the cancellation reaches
# the waiting request (the message thread never lints).
setup_lsp_cancel_code_action() {
  cat >slowsession.py <<'PY'
import json, sys, time
def send(m):
    b = json.dumps(m).encode()
    sys.stdout.buffer.write(b"Content-Length: %d\r\n\r\n" % len(b) + b)
    sys.stdout.flush()
doc = {"uri": "file:///big.txt", "version": 1}
send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
send({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": dict(doc, languageId="plaintext", text="The cat sat on the mat. " * 850000)}})
send({"jsonrpc": "2.0", "id": 2, "method": "textDocument/codeAction", "params": {"textDocument": doc, "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 3}}, "context": {"diagnostics": []}}})
time.sleep(0.3)
send({"jsonrpc": "2.0", "method": "$/cancelRequest", "params": {"id": 2}})
time.sleep(0.3)
send({"jsonrpc": "2.0", "id": 3, "method": "shutdown"})
send({"jsonrpc": "2.0", "method": "exit"})
PY
}
setup_lsp_endless_length() {
  lsp_session endless.bin 'out.write(b"Content-Length: 999999999999999999\r\n\r\n{}")'
}
setup_lsp_two_lengths() {
  lsp_session twolengths.bin 'b = json.dumps({"jsonrpc": "2.0", "id": 9, "method": "shutdown"}).encode(); out.write(b"Content-Length: 2\r\nContent-Length: %d\r\n\r\n" % len(b) + b)'
}

# A Word file with a numbering and a styles part chosen by SHAPE: the label
# floods (a letter format from 999,999,999 with nine numbers in the label;
# a label format of 100,000 numbers on 2,000 paragraphs), a part nested a
# million deep, or one with a document type declaration.
word_numbering() {  # SHAPE OUT.docx
  python3 - "$1" "$2" <<'PY'
import sys, zipfile
shape, out = sys.argv[1:]
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
def lvl(start, fmt, text):
    return ('<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="%d"/><w:numFmt w:val="%s"/>'
            '<w:lvlText w:val="%s"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>'
            % (start, fmt, text))
numbering, styles, paragraphs = lvl(1, "decimal", "%1."), "", 20
if shape == "letters":
    numbering, paragraphs = lvl(999999999, "lowerLetter", "%1" * 9), 200
elif shape == "level-text":
    numbering, paragraphs = lvl(1, "decimal", "%1" * 100000), 2000
elif shape == "deep-numbering":
    numbering = "<w:abstractNum>" * 1000000
elif shape == "deep-styles":
    styles = "<w:style>" * 1000000
doctype = "<!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'>]>"
numbering = '<w:numbering xmlns:w="%s">%s</w:numbering>' % (W, numbering)
styles = '<w:styles xmlns:w="%s">%s</w:styles>' % (W, styles)
if shape == "doctype-numbering": numbering = doctype + numbering
if shape == "doctype-styles": styles = doctype + styles
para = '<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>We utilize it.</w:t></w:r></w:p>'
doc = '<w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W, para * paragraphs)
ct = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" '
      'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" Target="%s"/></Relationships>')
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("[Content_Types].xml", ct)
    z.writestr("_rels/.rels", rels % ("officeDocument", "word/document.xml"))
    z.writestr("word/document.xml", doc)
    z.writestr("word/_rels/document.xml.rels", rels % ("styles", "styles.xml"))
    z.writestr("word/numbering.xml", numbering)
    z.writestr("word/styles.xml", styles)
PY
}
setup_label_floods() {
  word_numbering letters letters.docx
  word_numbering level-text level-text.docx
}
setup_bad_numbering() {
  for shape in deep-numbering deep-styles doctype-numbering doctype-styles; do word_numbering "$shape" "$shape.docx"; done
}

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

# Lint what Word shows: fix linear in the findings of one run; the main
# part named by the package relationships; hidden text never counted.
rows+=(
  "docx-fix-100000-findings-in-one-run|setup_word_shown|fix semi100k.docx|0|100000 comments without a change|10|250"
  "docx-fix-a-million-findings-in-a-2KB-file||fix semi1m.docx|0|1000000 comments without a change|60|1000"
  "docx-decoy-main-part-lint||lint decoy.docx|1|decoy.docx: score 2/100 · 8 words|5|100"
  "docx-decoy-main-part-fix||@BREVIX fix decoy.docx >/dev/null && python3 deletions.py decoy.tracked.docx word/main2.xml word/document.xml|0|word/main2.xml: 1 w:del, word/document.xml: 0 w:del|5|100"
  "docx-hidden-words-never-count||@python3 same-summary.py BREVIX shown.docx hidden.docx|0|same summary: score 2/100 · 8 words|10|100"
)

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

# Word list numbers: labels bounded whatever the numbering says (files of a
# few KB, each well under a second and 100 MB), and a bad numbering or
# styles part named in the error.
rows+=(
  "docx-label-letters-999999999-lint|setup_label_floods|lint letters.docx|0||5|150"
  "docx-label-letters-999999999-fix||fix letters.docx|0|wrote letters.tracked.docx|5|150"
  "docx-label-letters-999999999-extract||extract letters.docx|0||5|150"
  "docx-label-format-100000-numbers-lint||lint level-text.docx|0||5|150"
  "docx-label-format-100000-numbers-fix||fix level-text.docx|0|wrote level-text.tracked.docx|5|150"
  "docx-label-format-100000-numbers-extract||extract level-text.docx|0||5|150"
  "docx-numbering-nested-a-million-deep|setup_bad_numbering|lint deep-numbering.docx|2|word/numbering.xml: elements nested more than 1000 levels deep|10|200"
  "docx-styles-nested-a-million-deep||fix deep-styles.docx|2|word/styles.xml: elements nested more than 1000 levels deep|10|200"
  "docx-numbering-doctype||lint doctype-numbering.docx|2|word/numbering.xml: document type declarations are not allowed|5|100"
  "docx-styles-doctype||fix doctype-styles.docx|2|word/styles.xml: document type declarations are not allowed|5|100"
)

# Rule folders named by a project, --fix through links, the editor server's
# inputs: no secret, no /etc/passwd and no standard input is ever read as a
# rule file or shown (the command fails with 99 when one is).
rows+=(
  "project-rule-file-is-stdin|setup_project_stdin|@cd pstdin && BREVIX lint a.txt < <(echo SECRET-ON-STDIN) >o 2>&1; s=\$?; cat o; grep -q SECRET o && exit 99; exit \$s|2|style/style.yaml: it is this program's standard input, which is never read as a rule file|10|100"
  "project-rule-file-is-passwd|setup_project_passwd|@cd ppasswd && BREVIX lint a.txt >o 2>&1; s=\$?; cat o; grep -q root: o && exit 99; exit \$s|2|style/style.yaml: reached through a symbolic link that leads outside|10|100"
  "project-rule-folder-is-a-link-out|setup_project_token|@cd ptoken && BREVIX lint a.txt >o 2>&1; s=\$?; cat o; grep -q ghp_ o && exit 99; exit \$s|2|style: reached through a symbolic link that leads outside|10|100"
  "lsp-project-rule-file-is-stdin|setup_lsp_project_stdin|@BREVIX lsp < <(cat lspstdin.bin)|0|it is this program's standard input, which is never read as a rule file|10|100"
  "fix-never-writes-through-a-found-link|setup_fix_link|@BREVIX lint --fix fixlink; s=\$?; if ! grep -q 'utilize' fixlink/own.md; then exit 98; fi; if [ ! -L fixlink/zz.txt ]; then exit 97; fi; exit \$s|0|fixlink/zz.txt: left as it is: a symbolic link found in a folder|10|100"
  "lsp-cancel-code-action-on-20MB|setup_lsp_cancel_code_action|@BREVIX lsp < <(python3 slowsession.py)|0|{\"error\":{\"code\":-32800,\"message\":\"request cancelled\"},\"id\":2|30|400"
  "lsp-content-length-never-arrives|setup_lsp_endless_length|@BREVIX lsp <endless.bin|0|message of 999999999999999999 bytes is larger than the 64 MiB limit|10|100"
  "lsp-two-content-lengths|setup_lsp_two_lengths|@BREVIX lsp <twolengths.bin|0|two different Content-Length headers|10|100"
)


# The legal package's analyses. FILE from the Python expression EXPR, where
# repeat(UNIT, MB, SEP) joins UNIT(0), UNIT(1), … up to MB megabytes.
py_text() {  # FILE EXPR
  python3 -c "
import sys
def repeat(unit, mb, sep='\n\n'):
    out, size, k = [], 0, 0
    while size < mb * 1e6:
        u = unit(k) + sep
        out.append(u); size += len(u); k += 1
    return ''.join(out)
sys.stdout.write($2)" >"$1"
}
# Headings numbered 1 to LEVELS levels deep ("1.1.1… Heading"), one per
# depth, and one reference: a number deeper than 32 levels numbers nothing.
setup_deep_numbering() {  # LEVELS FILE
  py_text "$2" "''.join('.'.join(['1'] * k) + ' Heading\n\n' for k in range(1, $1 + 1)) + 'See Section 1.1.\n'"
}
setup_deep_numbering_1mb() { setup_deep_numbering 1000 deep1.txt; }
setup_deep_numbering_2mb() { setup_deep_numbering 1500 deep2.txt; }
# 100,000 terms sharing their first word, each defined and never used.
setup_defined_terms() {
  py_text terms.txt '"".join("\"Defined Term %d\" means the item numbered %d in the list of defined items.\n\n" % (k, k) for k in range(100000))'
}
setup_open_quotes() { py_text quotes.txt '"\"Ab\" means x.\n\n" + repeat(lambda k: "\u201cAb", 1, " ")'; }
setup_inline_paragraph() { py_text inline.txt 'repeat(lambda k: "(the \"Tx%d\")" % k, 1, " ")'; }
# Runs of 20,000 quoted terms defined together, all alike: every term of
# every run after the first is defined again.
setup_quoted_runs() {
  py_text runs.txt 'repeat(lambda k: ",".join("\"Q%d\"" % j for j in range(20000)) + " means x.", 2)'
}
setup_word_chain() { py_text chain.txt '"\"A\" means x.\n\n" + repeat(lambda k: "A", 1, "/")'; }
setup_early_uses() {
  py_text early.md 'repeat(lambda k: "# Heading %d\n\nThe Licensee %d may act. Acme (the \"Licensee %d\") agrees." % (k, k, k), 4)'
}
setup_schedules() {
  py_text schedules.md 'repeat(lambda k: "## Schedule %d\n\nSee Schedule %d and Exhibit %d." % (k % 9999, k % 9999, k % 500), 4)'
}
# Lower-case uses of a term among many definitions, then lines without a
# parenthesis.
setup_lower_case() {
  py_text lower.txt 'repeat(lambda k: "\"Other Term %d\" means y." % k, 1) + "\"Secret Item\" means x. Keep the Secret Item.\n\n" + repeat(lambda k: "Return the secret item now.", 3)'
}

# The legal package: deep numbering, floods of terms, definitions and references.
rows+=(
  "legal-numbering-1000-levels-1MB|setup_deep_numbering_1mb|lint --package legal --format json deep1.txt|0||5|25"
  "legal-numbering-1500-levels-2.3MB|setup_deep_numbering_2mb|lint --package legal --format json deep2.txt|0||5|30"
  "legal-100000-defined-terms-8MB|setup_defined_terms|lint --package legal --format json terms.txt|0||15|250"
  "legal-open-quotes-1MB|setup_open_quotes|lint --package legal --format json quotes.txt|0||10|150"
  "legal-inline-definitions-one-paragraph-1MB|setup_inline_paragraph|lint --package legal --format json inline.txt|0||10|150"
  "legal-quoted-term-runs-defined-again-2MB|setup_quoted_runs|lint --package legal --format json runs.txt|0||10|150"
  "legal-word-chain-1MB|setup_word_chain|lint --package legal --format json chain.txt|0||10|150"
  "legal-early-uses-under-headings-4MB|setup_early_uses|lint --package legal --format json early.md|0||10|150"
  "legal-schedules-4MB|setup_schedules|lint --package legal --format json schedules.md|0||10|150"
  "legal-lower-case-uses-4MB|setup_lower_case|lint --package legal --format json lower.txt|0||10|150"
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
