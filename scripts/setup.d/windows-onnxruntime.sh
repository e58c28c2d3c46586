#!/usr/bin/env bash
# ONNX Runtime for the Windows program: the official Windows x64 CPU library
# of the same version as the Linux build, from the onnxruntime wheel on PyPI
# (fetched by pip, pinned by checksum). The C headers are the Linux build's;
# they are the same for every platform. Only onnxruntime.dll is needed: the
# CPU provider is built into it.
set -euo pipefail
source "$(dirname "$0")/cache.bash"

ORT_VERSION=1.24.2
WHEEL_PYTHON=3.12
WHEEL=onnxruntime-$ORT_VERSION-cp312-cp312-win_amd64.whl
WHEEL_SHA256=ebcee9276420a65e5fa08b05f18379c2271b5992617e5bdc0d0d6c5ea395c1a1
DLL_SHA256=d9b87625301f25cf2a8f6e5a75f81c8ae902a9feef48336d7053e86a62c24304
DEST="$CACHE/onnxruntime-$ORT_VERSION-windows-x64"

fetch_from_pypi() {
  /usr/bin/python3 -m pip download --quiet --no-deps --only-binary=:all: --platform win_amd64 \
    --python-version "$WHEEL_PYTHON" "onnxruntime==$ORT_VERSION" -d .
}

install_library_from_wheel "$DEST" onnxruntime.dll "$DLL_SHA256" "$WHEEL" "$WHEEL_SHA256" fetch_from_pypi \
  onnxruntime/capi/onnxruntime.dll onnxruntime/LICENSE onnxruntime/ThirdPartyNotices.txt
