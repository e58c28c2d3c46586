#!/usr/bin/env bash
# ONNX Runtime: Debian 12 does not package it. The official Linux x64 library
# comes from the npm package onnxruntime-node, which carries it as
# libonnxruntime.so.1; the official C API headers come from Debian's own
# package libonnxruntime-dev of a newer suite (headers only, unpacked, nothing
# installed). Its API version (23) is one the 1.24 runtime serves. Both are
# pinned by checksum and cached outside build/, so a rebuild never fetches again.
set -euo pipefail
source "$(dirname "$0")/cache.bash"
source "$(dirname "$0")/debian.bash"

ORT_VERSION=1.24.2
NODE_PACKAGE=onnxruntime-node-$ORT_VERSION.tgz
NODE_SHA256=1c6d8a9420666a732819e16fe431d1412cde1ebd3337164bc9f4e92560cc79e1
LIB_SHA256=828f6c7ba0488d63a4342d5bf43e011f023182e95da74df6a51b5f5480b4f87e
LIB_DEST="$CACHE/onnxruntime-$ORT_VERSION-linux-x64"

HEADERS_VERSION=1.23.2+dfsg-6.1
HEADERS_SUITES="unstable testing"
HEADERS_PACKAGE=libonnxruntime-dev_${HEADERS_VERSION}_amd64.deb
HEADERS_SHA256=4630a94adb36dc056feb124e51c6e952e2cab5188bc093a25bee8a7e1ac5196d
C_API_SHA256=71125e66180a991d65c9bdbad4aa20daaa1f7a48c7a5c0fa5f18f250ac839a02
HEADERS_DEST="$CACHE/onnxruntime-headers-$HEADERS_VERSION"

fetch_from_npm() { /usr/bin/npm pack --silent "onnxruntime-node@$ORT_VERSION" >/dev/null; }

fetch_from_debian() { debian_download "$HEADERS_SUITES" libonnxruntime-dev "$HEADERS_VERSION"; }

if ! { sealed "$LIB_DEST" && check "$LIB_SHA256" "$LIB_DEST/lib/libonnxruntime.so.1"; }; then
  package=$(fetch_package "$NODE_PACKAGE" "$NODE_SHA256" fetch_from_npm)
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  tar -xzf "$package" -C "$tmp" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  mkdir -p "$tmp/out/lib"
  mv "$tmp/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$tmp/out/lib/"
  check "$LIB_SHA256" "$tmp/out/lib/libonnxruntime.so.1" || { echo "onnxruntime: checksum mismatch for libonnxruntime.so.1" >&2; exit 1; }
  ln -s libonnxruntime.so.1 "$tmp/out/lib/libonnxruntime.so"
  install_sealed "$LIB_DEST" "$tmp/out"
  echo "onnxruntime $ORT_VERSION library installed in $LIB_DEST"
fi

if ! { sealed "$HEADERS_DEST" && check "$C_API_SHA256" "$HEADERS_DEST/include/onnxruntime_c_api.h"; }; then
  package=$(fetch_package "$HEADERS_PACKAGE" "$HEADERS_SHA256" fetch_from_debian)
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  dpkg-deb -x "$package" "$tmp/deb"
  mkdir -p "$tmp/out"
  mv "$tmp/deb/usr/include/onnxruntime" "$tmp/out/include"
  mv "$tmp/deb/usr/share/doc/libonnxruntime-dev/copyright" "$tmp/out/copyright"
  check "$C_API_SHA256" "$tmp/out/include/onnxruntime_c_api.h" || { echo "onnxruntime: checksum mismatch for onnxruntime_c_api.h" >&2; exit 1; }
  install_sealed "$HEADERS_DEST" "$tmp/out"
  echo "onnxruntime C API headers $HEADERS_VERSION installed in $HEADERS_DEST"
fi
