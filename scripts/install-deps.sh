#!/usr/bin/env bash
# Installs every Debian package brevix needs to build, test and run.
# Idempotent: packages already present are skipped, and apt is not touched
# when nothing is missing.  Uses sudo when not run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # core libraries
  libpcre2-dev libyaml-dev nlohmann-json3-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  # docx
  libzip-dev libexpat1-dev zlib1g-dev
  # tests, benchmarks, fuzzing, sanitizers
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  # office clients that read the revised Word documents in the tests
  libreoffice-writer-nogui pandoc
  # whole-process time and memory bounds of the hostile-input suite, and the
  # generators of its inputs
  time python3
  # the desktop window, its test under Xvfb, and packaging
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool x11-utils imagemagick procps dpkg-dev lintian
  # a real editor driving the language server in its test
  neovim
  # browser tests of the page
  chromium chromium-driver
)
# Node.js may come from elsewhere with npm inside; only add Debian's when absent.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
