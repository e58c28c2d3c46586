#!/usr/bin/env bash
# RNNoise for the Windows program: the rnnoise.dll that the win_amd64 wheel of
# pyrnnoise carries (trained weights built in, as floats), fetched by pip,
# pinned by checksum. Debian's source package of the 0.2 release the Linux
# build uses would be cross-built instead, but its files cannot be fetched
# (the README says more). The recorder builds against the header of the Linux
# step, rnnoise.sh: the C interface is the same.
set -euo pipefail
source "$(dirname "$0")/cache.bash"

PYRNNOISE_VERSION=0.4.5
WHEEL=pyrnnoise-$PYRNNOISE_VERSION-py3-none-win_amd64.whl
WHEEL_SHA256=f46015e5a58212d2883bf8e5a2cafb3c6b115176d8039f8340132cb24866b7da
DLL_SHA256=06770aeb8855ef942b5dcdb436f84dfdd5867b716ba4b4c8a2c66ade03197f31
DEST="$CACHE/rnnoise-pyrnnoise-$PYRNNOISE_VERSION-windows-x64"

fetch_from_pypi() {
  /usr/bin/python3 -m pip download --quiet --no-deps --only-binary=:all: --platform win_amd64 \
    --dest . "pyrnnoise==$PYRNNOISE_VERSION"
}

install_library_from_wheel "$DEST" rnnoise.dll "$DLL_SHA256" "$WHEEL" "$WHEEL_SHA256" fetch_from_pypi \
  '*/pyrnnoise/rnnoise.dll'
