# Cross-builds the Windows x64 program with Debian's MinGW-w64 (the posix
# threads flavour, for std::thread) against the libraries scripts/setup
# cross-builds into the cache; tests run under Wine (scripts/wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_HOST}-windres)

include("${CMAKE_CURRENT_LIST_DIR}/download_cache.cmake")
file(GLOB SORVANTEL_WINDOWS_PREFIXES LIST_DIRECTORIES true "${SORVANTEL_DOWNLOAD_CACHE}/windows-x64/*")
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_HOST} ${SORVANTEL_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the cross-built libraries, never the host's.
list(TRANSFORM SORVANTEL_WINDOWS_PREFIXES APPEND "/lib/pkgconfig" OUTPUT_VARIABLE pkg_config_dirs)
string(JOIN ":" pkg_config_libdir ${pkg_config_dirs})
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_libdir}")

# The C and C++ runtimes and winpthread are linked in, so the program needs
# no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine")
