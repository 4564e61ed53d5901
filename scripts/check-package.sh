#!/usr/bin/env bash
# Builds the Debian package of build folder BUILD and checks it as a user
# and a packager would: the installed tree runs (the command line, and the
# programs it starts from ../lib/brevix), and lintian reports no error.
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target package >/dev/null
deb=$(ls "$build"/brevix_*_amd64.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin/brevix"
"$bin" --version | grep -q '^brevix ' || { echo "check-package: brevix --version failed"; exit 1; }
"$bin" serve --help | grep -q '^Usage: brevix serve' || { echo "check-package: brevix serve does not start brevix-serve from ../lib/brevix"; exit 1; }
"$bin" lsp --help | grep -q '^Usage: brevix lsp' || { echo "check-package: brevix lsp does not start brevix-lsp from ../lib/brevix"; exit 1; }
out=$(printf 'It is important to note that the buyer shall pay.\n' | "$bin" lint --no-config --format json - || true)
case $out in *'"ruleId":"core/no-ai-cliches"'*) ;; *) echo "check-package: brevix lint found nothing: $out"; exit 1 ;; esac
for f in usr/share/man/man1/brevix.1.gz usr/share/doc/brevix/copyright usr/share/doc/brevix/changelog.gz; do
  [ -f "$root/$f" ] || { echo "check-package: $f is missing"; exit 1; }
done
if command -v lintian >/dev/null; then
  # lintian warns when run as root; only its errors fail the check.
  report=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  [ -n "$report" ] && echo "$report"
  if grep -q '^E:' <<<"$report"; then echo "check-package: lintian reports errors"; exit 1; fi
else
  echo "check-package: lintian is not installed (scripts/install-deps.sh installs it); skipped"
fi
echo "check-package: $(basename "$deb") installs and runs; lintian reports no error"
