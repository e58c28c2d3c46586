#!/usr/bin/env bash
# libpng for the Windows program (it decodes the tray image): Debian's own
# source package of the version the Linux build uses, cross-built static with
# MinGW-w64 against MinGW-w64's zlib; only the library and its headers.
set -euo pipefail
source "$(dirname "$0")/windows.bash"

LIBPNG_VERSION=1.6.39-2+deb12u5
LIBPNG_DSC_SHA256=7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188
LIBPNG_ORIG_SHA256=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
PREFIX="$WINDOWS_CACHE/libpng-$LIBPNG_VERSION"

sealed "$PREFIX" && exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
debian_source libpng1.6 "$LIBPNG_VERSION" "$LIBPNG_DSC_SHA256" "$LIBPNG_ORIG_SHA256" "$tmp"

(cmake -S "$tmp/src" -B "$tmp/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" \
   -DCMAKE_BUILD_TYPE=Release -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
 && cmake --build "$tmp/build" --target png_static -j"$JOBS" \
 && mkdir -p "$tmp/stage/lib" "$tmp/stage/include" \
 && cp "$tmp/build/libpng16.a" "$tmp/stage/lib/" \
 && cp "$tmp/src/png.h" "$tmp/src/pngconf.h" "$tmp/build/pnglibconf.h" "$tmp/stage/include/") \
  > "$tmp/build.log" 2>&1 || { tail -40 "$tmp/build.log" >&2; exit 1; }

install_sealed "$PREFIX" "$tmp/stage"
echo "libpng $LIBPNG_VERSION for Windows installed in $PREFIX"
