#!/usr/bin/env bash
# The settings page is tested in Debian's Chromium, driven by playwright-core
# from npm (the library alone: it downloads no browser). The package is pinned
# by checksum and unpacked into the cache outside the repository and build/.
set -euo pipefail
source "$(dirname "$0")/cache.bash"

PW_VERSION=1.66.0
PACKAGE=playwright-core-$PW_VERSION.tgz
PW_SHA256=48c71e982a7bfa578df2dd534f26aab915d19e85ea7aa931ea550da25ef30890
DEST="$CACHE/playwright-core-$PW_VERSION"

fetch_from_npm() { npm pack --silent "playwright-core@$PW_VERSION" >/dev/null; }

if sealed "$DEST" && [ -f "$DEST/package.json" ]; then
  exit 0
fi

tarball=$(fetch_package "$PACKAGE" "$PW_SHA256" fetch_from_npm)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tar -xzf "$tarball" -C "$tmp"
install_sealed "$DEST" "$tmp/package"
echo "playwright-core $PW_VERSION installed in $DEST"
