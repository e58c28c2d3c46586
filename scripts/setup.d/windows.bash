# Sourced by the Windows library steps: the MinGW-w64 cross toolchain (Debian's
# posix-threads flavour) and where the cross-built libraries are installed
# (cmake/mingw-w64-x86_64.cmake looks for them there).
source "$(dirname "${BASH_SOURCE[0]}")/cache.bash"
source "$(dirname "${BASH_SOURCE[0]}")/debian.bash"

MINGW_HOST=x86_64-w64-mingw32
WINDOWS_CACHE="$CACHE/windows-x64"
WINDOWS_TOOLCHAIN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/mingw-w64-x86_64.cmake"
JOBS=$(nproc)
