# The Windows build's libraries. Debian's header-only ones (JSON, {fmt} in
# header-only mode) are used as they are, but from a folder of their own, so
# the host's other headers never shadow MinGW's. GoogleTest is built from the
# sources Debian ships. ICU, libarchive, libcurl and ONNX Runtime come
# cross-built from scripts/setup (found through the toolchain file), and so is
# libpng; zlib comes from MinGW-w64.
set(header_only_dir "${PROJECT_BINARY_DIR}/header-only")
file(COPY /usr/include/fmt /usr/include/nlohmann DESTINATION "${header_only_dir}")

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${header_only_dir}" INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${header_only_dir}")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# The cross-built libraries are static.
add_compile_definitions(U_STATIC_IMPLEMENTATION CURL_STATICLIB LIBARCHIVE_STATIC)
# zlib too, so that the program needs no zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
