#!/usr/bin/env bash
# Runs inside an X server: opens the window, checks its title and size
# limits, types into the page and reads the score back through the page's
# console (BREVIX_DEBUG_CONSOLE), opens a file through the native dialog,
# checks the bridge's refusals and the content security policy, and takes
# screenshots (kept in BREVIX_SHOTS, default a new temp folder).
set -uo pipefail
bin=$1
work=$(mktemp -d)
shots=${BREVIX_SHOTS:-$(mktemp -d "${TMPDIR:-/tmp}/brevix-desktop-shots-XXXXXX")}
mkdir -p "$shots"
log=$work/stderr.txt
pid=
fails=0
passes=0

cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

check() { # check NAME CONDITION-STATUS [DETAIL]
  if [ "$2" = 0 ]; then passes=$((passes + 1)); echo "ok: $1"
  else fails=$((fails + 1)); echo "FAIL: $1${3:+ — $3}"; fi
}

# Waits up to $2 seconds for a line of the window's stderr matching $1 and
# prints the last such line.
wait_for_line() {
  local pattern=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    if grep -qE "$pattern" "$log"; then grep -E "$pattern" "$log" | tail -1; return 0; fi
    sleep 0.1
  done
  return 1
}

# The page fills the window: its warm paper colour with dark ink (the
# headline, buttons and labels: a few per mille of the pixels even when the
# editor is empty), not a blank window (GTK's grey) or nothing. Sets $shown
# to what was measured.
shows_page() {
  local crop=("$1" -crop 1280x860+0+0 +repage) r g b dark
  read -r r g b < <(convert "${crop[@]}" -resize 1x1! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  dark=$(convert "${crop[@]}" -colorspace Gray -threshold 30% -format '%[fx:int(1000*(1-mean))]' info:)
  shown="mean colour $r $g $b, dark pixels ${dark}‰"
  [ "$r" -ge 225 ] && [ "$r" -le 250 ] && [ $((r - b)) -ge 8 ] && [ "$dark" -ge 3 ]
}

printf '# Notes\n\nThe parties agree.\n' >"$work/notes.md"

# The file dialog would save its settings through dconf, which needs a
# session bus; keep them in memory instead.
export GSETTINGS_BACKEND=memory
export BREVIX_DEBUG_CONSOLE=1
# Reports the score, text and Markdown toggle whenever the score is redrawn
# (once the change is painted), where the first finding's words are whenever
# the list is redrawn, and the editor's selection after a click on a card;
# probes the bridge, says where to click, then asks for an outside image.
export BREVIX_DEBUG_SCRIPT='
  const $ = (id) => document.getElementById(id);
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const centre = (e) => { const b = e.getBoundingClientRect(); return Math.round(b.x + b.width / 2) + " " + Math.round(b.y + b.height / 2); };
  const report = async () => {
    await painted();
    console.log("state: " + JSON.stringify({ score: $("score").textContent, text: $("input").value, markdown: $("markdown-toggle").checked }));
  };
  new MutationObserver(report).observe($("score"), { childList: true, characterData: true, subtree: true });
  await report();
  new MutationObserver(async () => {
    await painted();
    const quote = document.querySelector("#diagnostics .quote");
    if (quote) console.log("card: " + centre(quote) + " " + quote.textContent);
  }).observe($("diagnostics"), { childList: true });
  $("diagnostics").addEventListener("click", () => setTimeout(() => {
    const input = $("input");
    console.log("selection: " + input.selectionStart + " " + input.selectionEnd + " " + input.value.slice(input.selectionStart, input.selectionEnd));
  }, 50));
  const h = window.webkit.messageHandlers;
  for (const [handler, message] of [[h.readTextFile, { path: "/etc/hostname" }], [h.invoke, { command: "extract_docx", args: { path: "/etc/hostname" } }], [h.invoke, { command: "frobnicate", args: {} }], [h.invoke, { command: "explain_rule", args: { rule: "no-hedging" } }]]) {
    try { console.log("bridge: answered " + (await handler.postMessage(JSON.stringify(message)))); }
    catch (e) { console.log("bridge: " + e.message); }
  }
  console.log("bridge: lint " + (await h.invoke.postMessage(JSON.stringify({ command: "lint", args: { text: "" } }))));
  const flood = JSON.parse(await h.invoke.postMessage(JSON.stringify({ command: "lint", args: { text: `${";".repeat(100)}\n`.repeat(120) } })));
  console.log("bridge: flood " + flood.diagnostics.length + " " + JSON.stringify(flood.omitted));
  console.log("where: open-file " + centre($("open-file")) + " input " + centre($("input")) + " load-sample " + centre($("load-sample")));
  const img = new Image(); img.src = "http://127.0.0.1:9/outside.png"; document.body.append(img);
  console.log("page: ready");'

"$bin" app 2>"$log" >/dev/null &
pid=$!

wid=
for ((i = 0; i < 200; i++)); do
  wid=$(xdotool search --onlyvisible --name '^brevix$' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$wid" ]; check "the window appears" $? "$(cat "$log")"
[ -n "$wid" ] || { echo "desktop test: 0 passed, 1 failed"; exit 1; }

props=$(xprop -id "$wid" WM_NAME WM_WINDOW_ROLE WM_NORMAL_HINTS)
grep -q '^WM_NAME(STRING) = "brevix"$' <<<"$props"; check 'title is "brevix"' $? "$props"
grep -q '^WM_WINDOW_ROLE(STRING) = "main"$' <<<"$props"; check 'window labelled "main"' $? "$props"
grep -q 'program specified minimum size: 900 by 640' <<<"$props"; check "minimum size hint 900x640" $? "$props"
size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = 1280x860 ]; check "opens at 1280x860" $? "$size"

ready=$(wait_for_line '^brevix console: log: page: ready$' 30); check "the page loads and runs" $? "$(cat "$log")"
grep -qxF 'brevix console: log: state: {"score":"–","text":"","markdown":false}' "$log"
check "the page opens empty with no score" $? "$(grep state: "$log")"
line=$(grep -F 'bridge: refused to open /etc/hostname: only files chosen with Open file can be opened' "$log" | wc -l)
[ "$line" = 2 ]; check "the bridge refuses files the user did not choose" $? "$(grep bridge: "$log")"
grep -qF 'brevix console: log: bridge: command frobnicate not found' "$log"; check "unknown commands are refused" $? "$(grep bridge: "$log")"
grep -qE '^brevix console: log: bridge: answered \{"id":"core/no-hedging","engine":"density",.*"documentWide":true\}$' "$log"
check "explain_rule answers through the bridge" $? "$(grep bridge: "$log")"
grep -qE '^brevix console: log: bridge: lint \{"diagnostics":\[\],"stats":\{"wordCount":0,"sentenceCount":0,"score":100\}\}$' "$log"
check "lint answers JSON text in key order" $? "$(grep 'bridge: lint' "$log")"
grep -qxF 'brevix console: log: bridge: flood 10000 [{"ruleId":"core/no-semicolons","count":2000}]' "$log"
check "a flood of findings is cut as brevix lint cuts it, with how many more" $? "$(grep 'bridge: flood' "$log")"
grep -qF 'brevix console: error: Refused to load http://127.0.0.1:9/outside.png because it does not appear in the img-src directive of the Content Security Policy.' "$log"
check "the content security policy refuses an outside image" $? "$(grep console: "$log")"

import -window root "$shots/desktop-initial.png"

# Type into the editor: the page lints through the real bridge and redraws.
read -r _ _ ox oy _ ix iy _ sx sy < <(grep -E '^brevix console: log: where: ' "$log" | tail -1 | sed 's/^brevix console: log: //')
xdotool windowfocus --sync "$wid"
xdotool mousemove --window "$wid" "$ix" "$iy" click 1
xdotool type --delay 40 'Hi there.'
typed=$(wait_for_line '"text":"Hi there\."' 20)
check "typing produces a score through the bridge" $? "$(grep state: "$log")"
grep -qE '^brevix console: log: state: \{"score":"[0-9]+","text":"Hi there\.","markdown":false\}$' <<<"$typed"
check "the score is a number" $? "$typed"
sleep 0.5
import -window root "$shots/desktop-typed.png"
diff_pixels=$(compare -metric AE "$shots/desktop-initial.png" "$shots/desktop-typed.png" null: 2>&1 >/dev/null | awk '{printf "%d", $1}')
[ "$diff_pixels" -gt 100 ] && [ "$diff_pixels" -lt 100000 ]; check "typing changes a small part of the window" $? "$diff_pixels pixels differ"
for shot in initial typed; do
  shows_page "$shots/desktop-$shot.png"; check "the $shot window shows the page" $? "$shown"
done

# Open a Markdown file through the native dialog.
xdotool mousemove --window "$wid" "$ox" "$oy" click 1
dialog=
for ((i = 0; i < 100; i++)); do
  dialog=$(xdotool search --onlyvisible --name '^Open file$' 2>/dev/null | head -1)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ]; check "Open file shows the file dialog" $?
if [ -n "$dialog" ]; then
  sleep 0.5
  import -window root "$shots/desktop-dialog.png"
  xdotool windowfocus --sync "$dialog"
  xdotool key --delay 100 ctrl+l
  xdotool type --delay 20 "$work/notes.md"
  sleep 0.3
  xdotool key Return
  opened=$(wait_for_line '"text":"# Notes' 20)
  check "the chosen file is read into the editor" $? "$(grep state: "$log" | tail -2)"
  grep -qE '"text":"# Notes\\n\\nThe parties agree\.\\n","markdown":true\}$' <<<"$opened"
  check "a .md file turns the Markdown toggle on" $? "$opened"
  sleep 0.5
  import -window root "$shots/desktop-opened.png"
fi

# A click on a finding's card selects its words in the editor.
xdotool mousemove --window "$wid" "$sx" "$sy" click 1
card=$(wait_for_line '^brevix console: log: card: [0-9]+ [0-9]+ “It is important to note”$' 20)
check "Load sample lists the findings" $? "$(grep -E 'card:|state:' "$log" | tail -3)"
if [ -n "$card" ]; then
  read -r _ _ _ _ cx cy _ < <(echo "$card")
  sleep 0.3
  xdotool mousemove --window "$wid" "$cx" "$cy" click 1
  selected=$(wait_for_line '^brevix console: log: selection: ' 10)
  [ "$selected" = "brevix console: log: selection: 0 23 It is important to note" ]
  check "clicking a card selects its words in the editor" $? "$selected"
  sleep 0.3
  import -window root "$shots/desktop-selected.png"
fi

# A page that crashes is loaded again.
webprocess=$(pgrep -P "$pid" -f WebKitWebProcess | head -1)
if [ -n "$webprocess" ]; then
  kill -KILL "$webprocess"
  wait_for_line '^brevix: the page stopped \(it crashed\); reloading it$' 10 >/dev/null
  check "a crashed page is reported" $? "$(tail -3 "$log")"
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    import -window root "$shots/desktop-reloaded.png"
    shows_page "$shots/desktop-reloaded.png" && break
  done
  shows_page "$shots/desktop-reloaded.png"; check "the page is back after a crash" $? "$shown"
else
  check "the page runs in its own process" 1 "no WebKitWebProcess child of $pid"
fi

# Below its minimum the window does not go.
xdotool windowsize "$wid" 500 400
sleep 1
size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = 900x640 ]; check "cannot be resized below 900x640" $? "$size"

kill "$pid"
wait "$pid"; status=$?
pid=
[ "$status" = 0 ]; check "SIGTERM closes the window cleanly" $? "exit $status"
unexpected=$(grep -vE '^brevix console: (log: (state|bridge|where|page|card|selection):|error: Refused to load http://127\.0\.0\.1:9/outside\.png)|^brevix: the page stopped \(it crashed\); reloading it$' "$log" | grep -v '^$' || true)
[ -z "$unexpected" ]; check "no other messages on standard error" $? "$unexpected"

echo "screenshots: $shots"
echo "desktop test: $passes passed, $fails failed"
[ "$fails" = 0 ]
