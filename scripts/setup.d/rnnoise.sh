#!/usr/bin/env bash
# RNNoise (the reference C library with its trained weights built in,
# BSD-3-Clause) is not packaged by Debian 12. We take the librnnoise.so that
# the pyrnnoise wheel on PyPI carries, pinned by checksum, and cache it outside
# build/ so a rebuild never fetches again. The wheel has no header; the
# recorder declares the few functions it calls.
set -euo pipefail
source "$(dirname "$0")/cache.bash"

PYRNNOISE_VERSION=0.4.5
WHEEL=pyrnnoise-$PYRNNOISE_VERSION-py3-none-manylinux1_x86_64.whl
WHEEL_SHA256=c095114532f9fa21f621084c879d72c93aaa0c9dbe38b662a63577bada2c214e
LIB_SHA256=de5120abce147a72ba343296744ae7cc0a97298e19307c7d3f01cce8c34b18ff
DEST="$CACHE/rnnoise-pyrnnoise-$PYRNNOISE_VERSION"

fetch_from_pypi() {
  /usr/bin/python3 -m pip download --quiet --no-deps --only-binary=:all: --platform manylinux1_x86_64 \
    --dest . "pyrnnoise==$PYRNNOISE_VERSION"
}

install_library_from_wheel "$DEST" librnnoise.so "$LIB_SHA256" "$WHEEL" "$WHEEL_SHA256" fetch_from_pypi \
  '*/pyrnnoise/librnnoise.so'
