#!/usr/bin/env bash
# Does brevix scale linearly? Lints real text and each pathological shape at
# several sizes with the real binary, one process each (median of RUNS), and
# prints wall time and peak memory per MB. Flat columns mean linear time and
# memory proportional to the input. Word files are measured the same way for
# brevix extract, lint and fix, per MB of their main document part. The
# per-MB columns leave out what a run on an empty file costs (start-up, the
# built-in rules: the constant), so a small input is not made to look costly
# by it.
#
#   bench/scaling.sh [BUILD_DIR] [SIZES_MB...]     (default: build 1 10 50)
#
# BREVIX_CORPUS names the corpus folder (default ../shared/bench/corpus);
# RUNS the runs per figure (default 3); ONLY=text or ONLY=word runs one of
# the two tables.
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1 10 50)
brevix=$(realpath "$build/cli/brevix")
bench=$(realpath "$(dirname "$0")")
corpus=$(realpath "${BREVIX_CORPUS:-$(dirname "$0")/../../shared/bench/corpus}")
runs=${RUNS:-3}
w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT
cd "$w"

# Each generator writes about N MB to the file it is given.
gen_legal() { python3 - "$corpus/legal-10mb.txt" "$1" "$2" <<'PY'
import sys
src = open(sys.argv[1], encoding="utf-8").read()
need = int(float(sys.argv[2]) * 1e6)
out = (src * (need // len(src) + 1))
cut = out.rfind("\n\n", 0, need)
open(sys.argv[3], "w", encoding="utf-8").write(out[: cut if cut > 0 else need])
PY
}
gen_md() { python3 - "$corpus/md-1mb.md" "$1" "$2" <<'PY'
import sys
src = open(sys.argv[1], encoding="utf-8").read()
need = int(float(sys.argv[2]) * 1e6)
open(sys.argv[3], "w", encoding="utf-8").write((src + "\n\n") * (need // len(src) + 1))
PY
}
gen_wide_table() { python3 -c "
import sys
n = int(float(sys.argv[1]) * 1e6)
cols = 10000
row = '|' + '|'.join(['c'] * cols) + '|\n'
sys.stdout.write('|' + '|'.join(['h'] * cols) + '|\n' + '|' + '|'.join(['-'] * cols) + '|\n' + row * (n // len(row)))
" "$1" >"$2"; }
gen_nested_pattern() { python3 -c "
import sys
n = int(float(sys.argv[1]) * 1e6)
sys.stdout.write('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa b\n\n' * (n // 34))
" "$1" >"$2"; }
# One line of semicolons: a finding on every character.
gen_semicolons() { python3 -c "
import sys
sys.stdout.write(';' * int(float(sys.argv[1]) * 1e6) + '\n')
" "$1" >"$2"; }
# One stock phrase repeated: a finding with a fix on every word.
gen_delve() { python3 -c "
import sys
sys.stdout.write('delve ' * (int(float(sys.argv[1]) * 1e6) // 6) + '\n')
" "$1" >"$2"; }
mkdir -p slow/rules
printf 'name: slow\nversion: "1"\n' >slow/style.yaml
printf -- "---\nid: r\nengine: phrase\nmessage: m\npatterns:\n  - '(.*a){12}\$'\n---\n" >slow/rules/r.md

# shape | generator | extension | extra arguments
shapes=(
  "legal text|gen_legal|txt|"
  "markdown|gen_md|md|"
  "table 10,000 columns|gen_wide_table|md|"
  "nested-repetition rule|gen_nested_pattern|txt|--rules slow"
  "one line of semicolons|gen_semicolons|txt|"
  "delve delve ...|gen_delve|txt|"
)
# The median of RUNS runs of one command: wall time, peak memory, and each
# per MB of `mb` past the constant (base_s, base_kb: zero until measured).
base_s=0 base_kb=0
measure() {  # NAME MB COMMAND...
  local name=$1 mb=$2
  shift 2
  local results=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o t.txt "$@" >/dev/null 2>&1 || true
    results+=("$(tail -n 1 t.txt)")
  done
  printf '%s\n' "${results[@]}" | python3 -c "
import sys, statistics
rows = [l.split() for l in sys.stdin if l.strip()]
t = statistics.median(float(r[0]) for r in rows)
m = statistics.median(float(r[1]) for r in rows) / 1024
mb = float(sys.argv[2])
t0, m0 = float(sys.argv[3]), float(sys.argv[4]) / 1024
print('%-24s %8.1f %10.2f %10.3f %10.0f %10.2f' % (sys.argv[1], mb, t, (t - t0) / mb, m, (m - m0) / mb))
" "$name" "$mb" "$base_s" "$base_kb"
}

: >empty.txt
read -r base_s base_kb < <(measure base 1 "$brevix" lint --format json empty.txt |
  awk '{print $3, $5 * 1024}')
printf 'an empty file: %s s, %.0f MB peak (left out of the per-MB columns)\n' "$base_s" "$(echo "$base_kb / 1024" | bc -l)"

[ "${ONLY:-}" = word ] && shapes=()
[ ${#shapes[@]} -gt 0 ] && printf '%-24s %8s %10s %10s %10s %10s\n' shape "MB" "s" "s/MB" "peak MB" "peak/MB"
for s in "${shapes[@]}"; do
  IFS='|' read -r name gen ext extra <<<"$s"
  for mb in "${sizes[@]}"; do
    f="input.$ext"
    $gen "$mb" "$f"
    real_mb=$(python3 -c "import os; print(os.path.getsize('$f') / 1e6)")
    measure "$name" "$real_mb" "$brevix" lint --format json $extra "$f"
  done
done

# Word files: MB is the size of the main document part (word/document.xml),
# real text in formatted runs with list numbering (bench/gen-docx.py).
[ "${ONLY:-}" = text ] && exit 0
[ ${#shapes[@]} -gt 0 ] && echo
printf '%-24s %8s %10s %10s %10s %10s\n' "Word file" "part MB" "s" "s/MB" "peak MB" "peak/MB"
for mb in "${sizes[@]}"; do
  python3 "$bench/gen-docx.py" "$corpus/legal-10mb.txt" "$mb" "input-$mb.docx"
done
for cmd in extract lint fix; do
  for mb in "${sizes[@]}"; do
    part_mb=$(python3 -c "import zipfile; print(zipfile.ZipFile('input-$mb.docx').getinfo('word/document.xml').file_size / 1e6)")
    measure "docx $cmd" "$part_mb" "$brevix" "$cmd" "input-$mb.docx"
  done
done
