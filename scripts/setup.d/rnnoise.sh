#!/usr/bin/env bash
# RNNoise: Debian 12 does not package it. Debian's own librnnoise0 of a newer
# suite is the upstream 0.2 release with its int8 model built in (Debian
# vendors the model into its source); it needs only libc, so it runs here.
# librnnoise-dev adds rnnoise.h. Both packages are pinned by checksum and
# unpacked, not installed, into the cache outside build/, so a rebuild never
# fetches again.
set -euo pipefail
source "$(dirname "$0")/cache.bash"
source "$(dirname "$0")/debian.bash"

RNNOISE_VERSION=0.2+ds-1
RNNOISE_SUITES="unstable testing"
LIB_PACKAGE=librnnoise0_${RNNOISE_VERSION}_amd64.deb
LIB_PACKAGE_SHA256=a576467806a67f75ad9693d16886f7d9662c48cc7cbd4ef1ad6a421d4071a424
DEV_PACKAGE=librnnoise-dev_${RNNOISE_VERSION}_amd64.deb
DEV_PACKAGE_SHA256=3f7d0a65ddbf4586f45a80192cbb9d2332bb0b961b259e91bd8958fa728925bc
LIB=librnnoise.so.0.4.1
LIB_SHA256=a6f6effa6549e5015a3e8e16136ce3028771896623ec73870dc0f401748cd271
HEADER_SHA256=424d75212a781147f40666f511309d1c054d946eca44af2de4cd1b3346f09276
DEST="$CACHE/rnnoise-$RNNOISE_VERSION"

fetch_from_debian() { debian_download "$RNNOISE_SUITES" "$1" "$RNNOISE_VERSION"; }

# The seal covers the files; the links (the names the linker and the loader
# look for) are checked through to the library, quietly when one is gone.
installed() {
  sealed "$DEST" && check "$HEADER_SHA256" "$DEST/include/rnnoise.h" &&
    check "$LIB_SHA256" "$DEST/lib/librnnoise.so" 2>/dev/null && check "$LIB_SHA256" "$DEST/lib/librnnoise.so.0" 2>/dev/null
}

installed && exit 0
lib_package=$(fetch_package "$LIB_PACKAGE" "$LIB_PACKAGE_SHA256" fetch_from_debian librnnoise0)
dev_package=$(fetch_package "$DEV_PACKAGE" "$DEV_PACKAGE_SHA256" fetch_from_debian librnnoise-dev)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$lib_package" "$tmp/deb"
dpkg-deb -x "$dev_package" "$tmp/deb"
mkdir -p "$tmp/out/lib"
# The shared library with its two links; the static one is not used.
mv "$tmp/deb/usr/lib/x86_64-linux-gnu/$LIB" "$tmp/deb/usr/lib/x86_64-linux-gnu/librnnoise.so.0" \
  "$tmp/deb/usr/lib/x86_64-linux-gnu/librnnoise.so" "$tmp/out/lib/"
mv "$tmp/deb/usr/include" "$tmp/out/include"
mv "$tmp/deb/usr/share/doc/librnnoise0/copyright" "$tmp/out/copyright"
check "$LIB_SHA256" "$tmp/out/lib/$LIB" || { echo "rnnoise: checksum mismatch for $LIB" >&2; exit 1; }
check "$HEADER_SHA256" "$tmp/out/include/rnnoise.h" || { echo "rnnoise: checksum mismatch for rnnoise.h" >&2; exit 1; }
install_sealed "$DEST" "$tmp/out"
echo "RNNoise $RNNOISE_VERSION installed in $DEST"
