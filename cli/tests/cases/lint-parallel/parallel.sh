# Lints 48 generated files (plain text, Markdown and Word) with one thread
# and with eight, in every format, with the built-in and the fixture rules,
# and checks that the outputs are the same byte for byte.
set -u
rules=$(realpath ../../fixtures/rules)
docx=$(realpath ../../fixtures/tree/memo.docx)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sentences=(
  "The said party pays prior to delivery."
  "In order to close, the buyer signs the aforesaid contract — today."
  "It is important to note that the term is arguably too long."
  "The court reads the file, weighs the evidence and rules."
  "Each party bears its own costs (including fees) unless the court orders otherwise."
  "The seller warrants title; the buyer accepts the goods as they are."
  "Notice must be in writing and delivered by hand, by post or by email."
)
for i in $(seq 1 40); do
  case $((i % 4)) in 0) ext=md ;; 2) ext=markdown ;; *) ext=txt ;; esac
  sub="$dir/part$((i % 3))"
  mkdir -p "$sub"
  {
    [ "$ext" = txt ] || printf '# Document %d\n\n' "$i"
    for k in $(seq 0 $((i % 6 + 1))); do
      printf '%s %s\n\n' "${sentences[$(((i + k) % 7))]}" "${sentences[$(((i * k + 3) % 7))]}"
    done
  } >"$sub/doc-$i.$ext"
done
for i in 1 2 3 4 5 6 7 8; do cp "$docx" "$dir/part$((i % 3))/memo-$i.docx"; done
echo "$(find "$dir" -type f | wc -l) files"
for format in text json jsonl sarif github checkstyle; do
  (cd "$dir" && "$BREVIX" lint --rules "$rules" -j 1 --format "$format" . >"$dir/one.out")
  one=$?
  (cd "$dir" && "$BREVIX" lint --rules "$rules" -j 8 --format "$format" . >"$dir/eight.out")
  eight=$?
  if cmp -s "$dir/one.out" "$dir/eight.out"; then same=identical; else same=DIFFERENT; fi
  echo "$format: -j 1 and -j 8 $same, exit $one and $eight, $(grep -o 'fixture/said' "$dir/one.out" | wc -l) fixture/said findings"
  rm -f "$dir/one.out" "$dir/eight.out"
done
