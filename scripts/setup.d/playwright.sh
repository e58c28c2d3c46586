#!/usr/bin/env bash
# The settings page is tested in Debian's Chromium, driven by playwright-core
# from npm (the library alone: it downloads no browser), of the last version
# that runs on Debian 12's Node.js 18. The package is pinned by checksum and
# unpacked into the cache outside the repository and build/.
set -euo pipefail
source "$(dirname "$0")/cache.bash"

PW_VERSION=1.61.1
PACKAGE=playwright-core-$PW_VERSION.tgz
PW_SHA256=3740bba3a3e93b4c7bd7c0f6e3c0e5f8cdce498bef13511e4d534cc99a8ce198
DEST="$CACHE/playwright-core-$PW_VERSION"

fetch_from_npm() { /usr/bin/npm pack --silent "playwright-core@$PW_VERSION" >/dev/null; }

if sealed "$DEST" && [ -f "$DEST/package.json" ]; then
  exit 0
fi

tarball=$(fetch_package "$PACKAGE" "$PW_SHA256" fetch_from_npm)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tar -xzf "$tarball" -C "$tmp"
install_sealed "$DEST" "$tmp/package"
echo "playwright-core $PW_VERSION installed in $DEST"
