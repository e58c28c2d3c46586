#!/usr/bin/env bash
# ICU for the Windows program: Debian's own source package of the version the
# Linux build uses, cross-built static with MinGW-w64. Only common and i18n
# are built, with the data ICU ships prebuilt.
# Cross-building ICU needs its tools built for this machine first; that host
# build is thrown away.
set -euo pipefail
source "$(dirname "$0")/windows.bash"

ICU_VERSION=72.1-3+deb12u1
ICU_DSC_SHA256=8fd50a21664422b2dd5df4e20175dce3396c89a3a85363db26dd4529bba62a92
ICU_ORIG_SHA256=a2d2d38217092a7ed56635e34467f92f976b370e20182ad325edea6681a71d68
PREFIX="$WINDOWS_CACHE/icu-$ICU_VERSION"

sealed "$PREFIX" && exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
debian_source icu "$ICU_VERSION" "$ICU_DSC_SHA256" "$ICU_ORIG_SHA256" "$tmp"

parts=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)

mkdir "$tmp/host" "$tmp/cross"
(cd "$tmp/host" && "$tmp/src/source/configure" -q "${parts[@]}" && make -s -j"$JOBS") > "$tmp/host.log" 2>&1 \
  || { tail -40 "$tmp/host.log" >&2; exit 1; }

# UTF-8 as the default charset keeps ICU from needing the Windows code page's
# converter table; the consumers link the static libraries.
(cd "$tmp/cross" && CC=$MINGW_HOST-gcc-posix CXX=$MINGW_HOST-g++-posix \
   CPPFLAGS="-DU_CHARSET_IS_UTF8=1 -DU_STATIC_IMPLEMENTATION" \
   "$tmp/src/source/configure" -q --host=$MINGW_HOST --with-cross-build="$tmp/host" --prefix="$PREFIX" \
     --enable-static --disable-shared --disable-tools --with-data-packaging=static "${parts[@]}" \
 && make -s -j"$JOBS" && mkdir -p "$tmp/stage$PREFIX/bin" && make -s install DESTDIR="$tmp/stage") > "$tmp/cross.log" 2>&1 \
  || { tail -40 "$tmp/cross.log" >&2; exit 1; }
# ICU names its static Windows libraries sicu*.a (the data one without "lib",
# beside the absent DLLs in bin/); give them the names its pkg-config files use.
lib="$tmp/stage$PREFIX/lib"
mv "$tmp/stage$PREFIX/bin/sicudt.a" "$lib/libicudt.a"
mv "$lib/libsicuuc.a" "$lib/libicuuc.a"
mv "$lib/libsicuin.a" "$lib/libicuin.a"
rm -rf "$tmp/stage$PREFIX/bin" "$lib/libsicudt.a"

install_sealed "$PREFIX" "$tmp/stage$PREFIX"
echo "ICU $ICU_VERSION for Windows installed in $PREFIX"
