#!/usr/bin/env bash
# A real editor drives the language server: Neovim's built-in client, set up
# with the README's Neovim block exactly as written, opens a Markdown file
# with known findings, checks their ranges and codes, applies a quick fix,
# saves, and sees the finding gone.
# Usage: nvim_session.sh BREVIX README. Exit 77 (skipped) without nvim.
set -euo pipefail
brevix=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v nvim >/dev/null 2>&1 || { echo "nvim is not installed (scripts/install-deps.sh installs it); skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The block after the README's marker line, between its ```lua fences.
awk '/runs this block as written/ {found=1; next} found && /^```lua/ {inside=1; next} inside && /^```/ {exit} inside {print}' \
  "$readme" >"$work/setup.lua"
[ -s "$work/setup.lua" ] || { echo "no Neovim block found in $readme"; exit 1; }

# `brevix` on PATH, as the README's block names it.
mkdir "$work/bin"
ln -s "$brevix" "$work/bin/brevix"
printf '# Notes\n\nWe utilize the data.\n\nIn order to proceed, we will go.\n' >"$work/doc.md"
cd "$work"
PATH="$work/bin:$PATH" BREVIX_SETUP="$work/setup.lua" BREVIX_DOC="$work/doc.md" \
  timeout 60 nvim --headless -u NONE -c "luafile $here/nvim_session.lua"
