#!/usr/bin/env bash
# libarchive for the Windows program: Debian's own source package of the
# version the Linux build uses, cross-built static with MinGW-w64. The program
# reads only tar (it unpacks gzip itself), so every compression and crypto
# back end and the command-line tools stay out.
set -euo pipefail
source "$(dirname "$0")/windows.bash"

LIBARCHIVE_VERSION=3.6.2-1+deb12u5
LIBARCHIVE_DSC_SHA256=aa86e919d6899ed11cc78c812d25a99b0493cbcc0e89b303507bf66d7dbda216
LIBARCHIVE_ORIG_SHA256=9e2c1b80d5fbe59b61308fdfab6c79b5021d7ff4ff2489fb12daf0a96a83551d
PREFIX="$WINDOWS_CACHE/libarchive-$LIBARCHIVE_VERSION"

sealed "$PREFIX" && exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
debian_source libarchive "$LIBARCHIVE_VERSION" "$LIBARCHIVE_DSC_SHA256" "$LIBARCHIVE_ORIG_SHA256" "$tmp"

off=()
for option in OPENSSL MBEDTLS NETTLE CNG LIBB2 LZ4 LZO LZMA ZSTD ZLIB BZip2 LIBXML2 EXPAT PCREPOSIX LIBGCC \
              TAR CPIO CAT XATTR ACL ICONV TEST WERROR; do
  off+=("-DENABLE_$option=OFF")
done
(cmake -S "$tmp/src" -B "$tmp/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" \
   -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DPOSIX_REGEX_LIB=NONE "${off[@]}" \
 && cmake --build "$tmp/build" --target archive_static -j"$JOBS" \
 && mkdir -p "$tmp/stage/lib" "$tmp/stage/include" \
 && cp "$tmp/build/libarchive/libarchive_static.a" "$tmp/stage/lib/libarchive.a" \
 && cp "$tmp/src/libarchive/archive.h" "$tmp/src/libarchive/archive_entry.h" "$tmp/stage/include/") \
  > "$tmp/build.log" 2>&1 || { tail -40 "$tmp/build.log" >&2; exit 1; }

install_sealed "$PREFIX" "$tmp/stage"
echo "libarchive $LIBARCHIVE_VERSION for Windows installed in $PREFIX"
