#!/usr/bin/env bash
# Runs the browser tests of the page: installs playwright-core with npm when
# package-lock.json changed since the last install, then node --test.
#   run.sh BREVIX_BINARY
set -euo pipefail
bin=$(realpath "$1")
cd "$(dirname "$0")"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "browser tests: $tool not found; run scripts/install-deps.sh" >&2; exit 1; }
done
if [ "$(node -p 'parseInt(process.versions.node)')" -lt 20 ]; then
  echo "browser tests: playwright-core needs Node.js 20 or newer (found $(node --version))" >&2
  exit 1
fi
chromium=${BREVIX_CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "browser tests: $chromium not found; run scripts/install-deps.sh" >&2; exit 1; }

stamp=node_modules/.brevix-installed
if [ -f package-lock.json ]; then
  if ! cmp -s package-lock.json "$stamp" 2>/dev/null; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  fi
elif [ ! -d node_modules/playwright-core ]; then
  npm install --no-audit --no-fund --loglevel=error
fi

# One folder for the screenshots of every test file.
BREVIX_SHOTS=${BREVIX_SHOTS:-$(mktemp -d "${TMPDIR:-/tmp}/brevix-browser-shots-XXXXXX")}
export BREVIX_SHOTS
BREVIX_BIN="$bin" BREVIX_CHROMIUM="$chromium" exec node --test --test-concurrency=1 ./*.test.js
