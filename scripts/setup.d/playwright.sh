#!/usr/bin/env bash
# The settings page is tested in Debian's Chromium, driven by playwright-core
# from npm (the library alone: it downloads no browser). The package is pinned
# by checksum and unpacked into the cache outside the repository and build/.
set -euo pipefail

PW_VERSION=1.66.0
PW_SHA256=48c71e982a7bfa578df2dd534f26aab915d19e85ea7aa931ea550da25ef30890

source "$(dirname "$0")/cache.bash"
DEST="$CACHE/playwright-core-$PW_VERSION"

if [ -f "$DEST/package.json" ] && [ -f "$DEST/.complete" ]; then
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && npm pack --silent "playwright-core@$PW_VERSION" >/dev/null)
tarball="$tmp/playwright-core-$PW_VERSION.tgz"
check "$PW_SHA256" "$tarball" || { echo "playwright-core: checksum mismatch" >&2; exit 1; }

mkdir -p "$tmp/unpacked"
tar -xzf "$tarball" -C "$tmp/unpacked"
rm -rf "$DEST"
mkdir -p "$CACHE"
mv "$tmp/unpacked/package" "$DEST"
touch "$DEST/.complete"
echo "playwright-core $PW_VERSION installed in $DEST"
