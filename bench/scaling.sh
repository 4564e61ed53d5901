#!/usr/bin/env bash
# Does brevix scale linearly? Lints real text and each pathological shape at
# several sizes with the real binary, one process each (median of RUNS), and
# prints wall time and peak memory per MB. Flat columns mean linear time and
# memory proportional to the input. Word files are measured the same way for
# brevix extract, lint and fix, per MB of their main document part, and
# brevix fix on one run of text with a finding in every character. The
# per-MB columns are what each MB costs past a run on 0.1 MB (of legal
# text; for Word files, the same command on a 0.1 MB part): the constant,
# start-up and the built-in rules, does not make a small input look costly.
#
#   bench/scaling.sh [BUILD_DIR] [SIZES_MB...]     (default: build 1 10 50)
#
# BREVIX_CORPUS names the corpus folder (default ../shared/bench/corpus);
# RUNS the runs per figure (default 3); ONLY=text or ONLY=word runs one of
# the two tables; SHAPE=TEXT runs only the text shapes whose name holds TEXT.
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
out = (src + "\n\n") * (need // len(src) + 1)
cut = out.rfind("\n\n", 0, need)
open(sys.argv[3], "w", encoding="utf-8").write(out[: cut if cut > 0 else need])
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
# Headings numbered 1 to D levels deep ("1.1.1… Heading"), one per depth,
# and a reference: D grows with the square root of the size (1,000 in 1 MB).
gen_deep_numbering() { python3 -c "
import sys
n = int(float(sys.argv[1]) * 1e6)
out, size, k = [], 0, 1
while size < n:
    line = '.'.join(['1'] * k) + ' Heading\n\n'
    out.append(line); size += len(line); k += 1
sys.stdout.write(''.join(out) + 'See Section 1.1.\n')
" "$1" >"$2"; }
# Defined terms sharing their first word, each defined and never used
# (12,500 in 1 MB).
gen_defined_terms() { python3 -c "
import sys
n = int(float(sys.argv[1]) * 1e6) // 80
sys.stdout.write(''.join('\"Defined Term %d\" means the item numbered %d in the list of defined items.\n\n' % (k, k) for k in range(n)))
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
  "legal: deep numbering|gen_deep_numbering|txt|--package legal"
  "legal: defined terms|gen_defined_terms|txt|--package legal"
)
# Runs a command per size, RUNS rounds in turn (so a machine whose speed
# drifts over minutes slows every size alike), and prints for each the
# median wall time and peak memory, and each per MB past the base: a run
# on 0.1 MB of legal text, the constant (start-up, and the built-in rules'
# patterns compiled on first use, most of which a smaller text never
# needs). The base runs in the same rounds. The step columns are the cost
# of each MB between this size and the one before (the base for the
# first): flat steps are linear growth whatever the constant. Each CASE is
# MB|ARG|ARG|...
# Timed to the millisecond here (GNU time rounds to 10 ms, a seventh of a
# 1 MB run); the peak is GNU time's, whose small process is what the
# command starts from (a process forked from Python would start from
# Python's 10 MB).
measure() {  # NAME CASE...
  python3 - "$runs" "$base_case" "$@" <<'PY'
import statistics, subprocess, sys, time
runs, name = int(sys.argv[1]), sys.argv[3]
cases = [case.split("|") for case in [sys.argv[2]] + sys.argv[4:]]
times = [[] for _ in cases]
peaks = [[] for _ in cases]
for _ in range(runs):
    for k, case in enumerate(cases):
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "peak.txt"] + case[1:],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[k].append(time.perf_counter() - start)
        peaks[k].append(float(open("peak.txt").read().split()[-1]) / 1024)  # MB
t = [statistics.median(x) for x in times]
m = [statistics.median(x) for x in peaks]
mb = [float(case[0]) for case in cases]
for k in range(1, len(cases)):
    d = mb[k] - mb[0]
    step = mb[k] - mb[k - 1]  # since the size before (the base for the first)
    print('%-24s %8.1f %10.3f %10.3f %10.0f %10.2f %10.3f %10.2f' % (
        name, mb[k], t[k], (t[k] - t[0]) / d, m[k], (m[k] - m[0]) / d,
        (t[k] - t[k - 1]) / step, (m[k] - m[k - 1]) / step))
PY
}
join() { local IFS='|'; echo "$*"; }
file_mb() { python3 -c "import os, sys; print(os.path.getsize(sys.argv[1]) / 1e6)" "$1"; }

gen_legal 0.1 base.txt
base_case=$(join "$(file_mb base.txt)" "$brevix" lint --format json base.txt)

[ "${ONLY:-}" = word ] && shapes=()
[ ${#shapes[@]} -gt 0 ] && printf '%-24s %8s %10s %10s %10s %10s %10s %10s\n' shape "MB" "s" "s/MB" "peak MB" "peak/MB" "step s/MB" "step MB/MB"
for s in "${shapes[@]}"; do
  IFS='|' read -r name gen ext extra <<<"$s"
  [[ $name == *"${SHAPE:-}"* ]] || continue
  cases=()
  for mb in "${sizes[@]}"; do
    f="input-$mb.$ext"
    $gen "$mb" "$f"
    # shellcheck disable=SC2086  # extra holds separate arguments
    cases+=("$(join "$(file_mb "$f")" "$brevix" lint --format json $extra "$f")")
  done
  measure "$name" "${cases[@]}"
  rm -f input-*."$ext"
done

# Word files: MB is the size of the main document part (word/document.xml),
# real text in formatted runs with list numbering (bench/gen-docx.py); the
# label flood numbers every paragraph from lists whose labels would be huge
# unbounded (gen-docx.py --label-flood), measured for the commands that
# count the labels.
[ "${ONLY:-}" = text ] && exit 0
[ ${#shapes[@]} -gt 0 ] && echo
printf '%-24s %8s %10s %10s %10s %10s %10s %10s\n' "Word file" "part MB" "s" "s/MB" "peak MB" "peak/MB" "step s/MB" "step MB/MB"
for mb in 0.1 "${sizes[@]}"; do
  python3 "$bench/gen-docx.py" "$corpus/legal-10mb.txt" "$mb" "input-$mb.docx"
  python3 "$bench/gen-docx.py" "$corpus/legal-10mb.txt" "$mb" "flood-$mb.docx" --label-flood
done
part_mb() { python3 -c "import zipfile; print(zipfile.ZipFile('$1').getinfo('word/document.xml').file_size / 1e6)"; }
# brevix CMD on the Word files PREFIX-SIZE.docx; the base is the same
# command on a 0.1 MB part.
measure_word() {  # NAME PREFIX CMD
  base_case=$(join "$(part_mb "$2-0.1.docx")" "$brevix" "$3" "$2-0.1.docx")
  cases=()
  for mb in "${sizes[@]}"; do
    cases+=("$(join "$(part_mb "$2-$mb.docx")" "$brevix" "$3" "$2-$mb.docx")")
  done
  measure "$1" "${cases[@]}"
}
for cmd in extract lint fix; do measure_word "docx $cmd" input "$cmd"; done
for cmd in lint fix; do measure_word "docx label flood $cmd" flood "$cmd"; done

# brevix fix on one run holding every finding (bench/gen-docx.py
# --semicolons): each finding becomes a comment of about 400 bytes, so each
# MB asked is 10,000 findings (a hundredth of a MB of part), and the MB
# column counts them in those units; the base is the same command on 1,000
# findings (0.1).
python3 "$bench/gen-docx.py" /dev/null 0.001 semi-base.docx --semicolons
for mb in "${sizes[@]}"; do
  python3 "$bench/gen-docx.py" /dev/null "$(awk -v m="$mb" 'BEGIN { print m / 100 }')" "semi-$mb.docx" --semicolons
done
base_case=$(join 0.1 "$brevix" fix semi-base.docx)
cases=()
for mb in "${sizes[@]}"; do
  cases+=("$(join "$mb" "$brevix" fix "semi-$mb.docx")")
done
measure "docx fix, one run" "${cases[@]}"
