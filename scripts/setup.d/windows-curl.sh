#!/usr/bin/env bash
# libcurl for the Windows program: Debian's own source package of the version
# the Linux build uses, cross-built static with MinGW-w64 and the Schannel TLS
# back end, so HTTPS trusts Windows' own certificate store. HTTP(S) only.
set -euo pipefail
source "$(dirname "$0")/windows.bash"

CURL_VERSION=7.88.1-10+deb12u15
CURL_DSC_SHA256=2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4
CURL_ORIG_SHA256=cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7
PREFIX="$WINDOWS_CACHE/curl-$CURL_VERSION"

sealed "$PREFIX" && exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
debian_source curl "$CURL_VERSION" "$CURL_DSC_SHA256" "$CURL_ORIG_SHA256" "$tmp"

(cmake -S "$tmp/src" -B "$tmp/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" \
   -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
   -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
   -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
   -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DENABLE_UNIX_SOCKETS=OFF \
   -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
 && cmake --build "$tmp/build" -j"$JOBS" \
 && DESTDIR="$tmp/stage" cmake --install "$tmp/build") > "$tmp/build.log" 2>&1 \
  || { tail -40 "$tmp/build.log" >&2; exit 1; }

install_sealed "$PREFIX" "$tmp/stage$PREFIX"
echo "libcurl $CURL_VERSION for Windows installed in $PREFIX"
