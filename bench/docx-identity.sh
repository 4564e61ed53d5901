#!/usr/bin/env bash
# Byte-for-byte comparison of what two brevix binaries do with Word files: a
# baseline built before a change and the binary after it. For each document
# `brevix extract`, `brevix lint` in every report format and `brevix fix`
# must print the same standard output and error and exit the same way, and
# the revised .docx files must be identical byte for byte (both runs see the
# same clock, so the dates on the tracked changes agree).
#
#   bench/docx-identity.sh BASELINE [NEW]     (NEW defaults to build/cli/brevix)
#
# The documents: generated ones of 1 and 8 MB (bench/gen-docx.py, with and
# without list numbering), the contracts of the corpus saved as .docx by
# LibreOffice (when soffice is installed), and small broken ones whose errors
# must read the same (bad XML early and late, invalid UTF-8 before and after
# bad XML, a cut-off part, no main part, a deflate stream that fails its
# checksum). BREVIX_CORPUS names the corpus folder (default
# ../shared/bench/corpus). Exit 0 when all is identical, 1 when anything
# differs, 2 on bad usage.
set -uo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: bench/docx-identity.sh BASELINE [NEW]" >&2
  exit 2
fi
here=$(realpath "$(dirname "$0")")
base=$1
new=${2:-build/cli/brevix}
corpus=$(realpath "${BREVIX_CORPUS:-$here/../../shared/bench/corpus}")
for bin in "$base" "$new"; do
  if [[ ! -x $bin ]]; then
    echo "docx-identity: $bin is not an executable; build it first" >&2
    exit 2
  fi
done
if [[ ! -r $corpus/legal-10mb.txt ]]; then
  echo "docx-identity: $corpus/legal-10mb.txt not found; set BREVIX_CORPUS to the corpus folder" >&2
  exit 2
fi
base=$(realpath "$base")
new=$(realpath "$new")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
docs="$work/docs"
mkdir -p "$docs"

# A fixed wall clock for both binaries: the date brevix fix writes on each
# tracked change comes from it.
cat >"$work/clock.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
int clock_gettime(clockid_t id, struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*);
  if (id == CLOCK_REALTIME) {
    ts->tv_sec = 1800000000;
    ts->tv_nsec = 0;
    return 0;
  }
  if (!real) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  return real(id, ts);
}
C
if ! cc -shared -fPIC -O2 "$work/clock.c" -o "$work/clock.so" -ldl; then
  echo "docx-identity: cannot build the fixed clock (cc)" >&2
  exit 2
fi

python3 "$here/gen-docx.py" "$corpus/legal-10mb.txt" 1 "$docs/gen-1mb.docx"
python3 "$here/gen-docx.py" "$corpus/legal-10mb.txt" 8 "$docs/gen-8mb.docx"
python3 "$here/gen-docx.py" "$corpus/legal-1mb.txt" 1 "$docs/gen-plain-1mb.docx" --no-numbering
if command -v soffice >/dev/null && [[ -d $corpus/contracts ]]; then
  mkdir -p "$work/office"
  for md in "$corpus"/contracts/*.md; do
    cp "$md" "$work/office/$(basename "${md%.md}").txt"
  done
  (cd "$work/office" && HOME="$work/office" timeout 300 soffice --headless --convert-to docx:"MS Word 2007 XML" \
    --outdir "$docs" ./*.txt >/dev/null 2>&1) || echo "docx-identity: LibreOffice failed; its documents are left out"
fi
python3 - "$docs" <<'PY'
import sys, zipfile, zlib
out = sys.argv[1]
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
         'content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
        '2006/relationships"></Relationships>')
para = '<w:p><w:r><w:t xml:space="preserve">We utilize the data; it is very unique. </w:t></w:r></w:p>'
def doc(body):
    return ('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="%s"><w:body>' % W).encode() + body + b"</w:body></w:document>"
def write(name, parts):
    with zipfile.ZipFile("%s/%s.docx" % (out, name), "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts:
            z.writestr(n, data)
many = para.encode() * 20000
cases = {
    "bad-xml-early": doc(b"<w:p><w:r></w:p>" + many),
    "bad-xml-late": doc(many + b"<w:p><w:r></w:p>"),
    "utf8-then-bad-xml": doc(many[:1000] + b"\xff" + many + b"<w:p></w:r>"),
    "bad-xml-then-utf8": doc(b"<w:p></w:r>" + many + b"\xc3"),
    "cut-off": doc(many)[:-30],
    "cut-in-a-character": doc(many).replace(b"</w:body></w:document>", b"") + "é".encode()[:1],
    "cdata-and-entities": doc(b'<w:p><w:r><w:t><![CDATA[a < b & c]]> &amp; &#233;</w:t></w:r></w:p>' + many),
    "deep": doc(b"<w:p>" * 1200 + b"</w:p>" * 1200),
    "doctype": b'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aa">]><d>&a;</d>',
}
for name, body in cases.items():
    write(name, [("[Content_Types].xml", types), ("word/_rels/document.xml.rels", rels), ("word/document.xml", body)])
write("no-main-part", [("[Content_Types].xml", types), ("word/styles.xml", "<w:styles xmlns:w='%s'/>" % W)])
# A deflate stream whose checksum fails: one byte of the stored CRC changed.
write("bad-crc", [("[Content_Types].xml", types), ("word/document.xml", doc(many))])
data = bytearray(open("%s/bad-crc.docx" % out, "rb").read())
at = data.find(b"PK\x03\x04", 1)  # the second entry's local header
data[at + 14] ^= 0xFF
cd = data.rfind(b"PK\x01\x02")   # and its central directory record
data[cd + 16] ^= 0xFF
open("%s/bad-crc.docx" % out, "wb").write(bytes(data))
PY

failed=0
checked=0
# One comparison: the same arguments to both binaries, run in a copy of the
# documents each, so that the files brevix fix writes can be compared too.
compare() {
  local label=$1
  shift
  local run
  for run in base new; do
    local bin=$base
    [[ $run == new ]] && bin=$new
    rm -rf "$work/$run" && cp -r "$docs" "$work/$run"
    (cd "$work/$run" && LD_PRELOAD="$work/clock.so" "$bin" "$@" >"$work/$run.out" 2>"$work/$run.err"
     echo $? >"$work/$run.status")
  done
  checked=$((checked + 1))
  local what
  for what in out err status; do
    if ! cmp -s "$work/base.$what" "$work/new.$what"; then
      echo "DIFFERS: $label ($what): $(cmp "$work/base.$what" "$work/new.$what" 2>&1 | head -1)"
      failed=1
      return
    fi
  done
  local f
  for f in "$work"/base/*.tracked.docx; do
    [[ -e $f ]] || continue
    if ! cmp -s "$f" "$work/new/$(basename "$f")"; then
      echo "DIFFERS: $label ($(basename "$f"))"
      failed=1
      return
    fi
  done
  if compgen -G "$work/new/*.tracked.docx" >/dev/null && ! compgen -G "$work/base/*.tracked.docx" >/dev/null; then
    echo "DIFFERS: $label (only the new binary wrote a revision)"
    failed=1
    return
  fi
  echo "same:    $label ($(wc -c <"$work/new.out") bytes)"
}

for d in "$docs"/*.docx; do
  name=$(basename "$d")
  compare "extract $name" extract "$name"
  compare "fix $name" fix "$name"
  compare "fix --author $name" fix --author "Ann Lee" "$name"
  compare "lint json $name" lint --format json "$name"
done
for fmt in text jsonl sarif github checkstyle; do
  compare "lint $fmt gen-1mb.docx" lint --format "$fmt" --color never gen-1mb.docx
done
compare "lint several Word files" lint --color never gen-1mb.docx gen-plain-1mb.docx bad-xml-late.docx
compare "lint legal package gen-8mb.docx" lint --format json --package legal gen-8mb.docx

if [[ $failed -ne 0 ]]; then
  echo "docx-identity: outputs differ from the baseline"
  exit 1
fi
echo "docx-identity: all $checked outputs identical"
