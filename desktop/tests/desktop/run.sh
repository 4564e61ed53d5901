#!/usr/bin/env bash
# Desktop test: the real window under Xvfb.
#   run.sh BREVIX_BINARY
# Starts its own X server (xvfb-run) and runs window_test.sh inside it.
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xauth xdotool xprop xwininfo import convert compare pgrep; do
  command -v "$tool" >/dev/null || { echo "desktop test: $tool not found; run scripts/install-deps.sh" >&2; exit 1; }
done
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" "$here/window_test.sh" "$bin"
