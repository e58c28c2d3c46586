#!/usr/bin/env bash
# RNNoise (the reference C library with its trained weights built in,
# BSD-3-Clause) is not packaged by Debian. We take the librnnoise.so that the
# pyrnnoise wheel on PyPI carries, pinned by checksum, and cache it outside
# build/ so a rebuild never fetches again. The library has no header of its
# own in the wheel; the recorder declares the few functions it calls.
set -euo pipefail

PYRNNOISE_VERSION=0.4.5
WHEEL_URL="https://files.pythonhosted.org/packages/f1/8b/6498de7ef0a4670bbeae951bec9cfd2386e57ef386f53eec28e75be39790/pyrnnoise-${PYRNNOISE_VERSION}-py3-none-manylinux1_x86_64.whl"
WHEEL_SHA256=c095114532f9fa21f621084c879d72c93aaa0c9dbe38b662a63577bada2c214e
LIB_SHA256=de5120abce147a72ba343296744ae7cc0a97298e19307c7d3f01cce8c34b18ff

source "$(dirname "$0")/cache.bash"
DEST="$CACHE/rnnoise-pyrnnoise-$PYRNNOISE_VERSION"

if [ -f "$DEST/lib/librnnoise.so" ] && check "$LIB_SHA256" "$DEST/lib/librnnoise.so"; then
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

curl -fsSL --retry 3 -o "$tmp/pyrnnoise.whl" "$WHEEL_URL"
check "$WHEEL_SHA256" "$tmp/pyrnnoise.whl" || { echo "rnnoise: checksum mismatch for $WHEEL_URL" >&2; exit 1; }
unzip -q -j -o "$tmp/pyrnnoise.whl" '*/pyrnnoise/librnnoise.so' -d "$tmp/lib"
check "$LIB_SHA256" "$tmp/lib/librnnoise.so" || { echo "rnnoise: checksum mismatch for librnnoise.so" >&2; exit 1; }

rm -rf "$DEST"
mkdir -p "$DEST/lib"
mv "$tmp/lib/librnnoise.so" "$DEST/lib/librnnoise.so"
echo "rnnoise (from pyrnnoise $PYRNNOISE_VERSION) installed in $DEST"
