#!/usr/bin/env bash
# Takes the README's picture of the desktop window: the sample loaded and
# linted, in a 1280x860 window under Xvfb.
#   scripts/desktop-screenshot.sh [BREVIX_BINARY] [OUTPUT_PNG]
set -euo pipefail
bin=$(realpath "${1:-build/cli/brevix}")
out=$(realpath -m "${2:-docs/desktop.png}")
if [ -z "${BREVIX_SCREENSHOT_INNER:-}" ]; then
  BREVIX_SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 1280x860x24 -nolisten tcp" "$0" "$bin" "$out"
fi
log=$(mktemp)
export GSETTINGS_BACKEND=memory BREVIX_DEBUG_CONSOLE=1
export BREVIX_DEBUG_SCRIPT='
  document.getElementById("load-sample").click();
  document.activeElement.blur();
  while (document.getElementById("score").textContent === "–") await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  console.log("screenshot: ready");'
"$bin" app >/dev/null 2>"$log" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 300); do
  grep -q 'screenshot: ready' "$log" && break
  sleep 0.1
done
grep -q 'screenshot: ready' "$log" || { echo "the window did not get ready:" >&2; cat "$log" >&2; exit 1; }
sleep 1
xdotool mousemove 1279 859
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "wrote $out"
