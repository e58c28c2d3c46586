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

# WebView2 (scripts/setup.d/windows-webview2.sh): Microsoft's loader DLL, which
# the web view loads from the program's own folder, and the interop assembly
# whose metadata the COM declarations are generated from, with the pure-Python
# metadata reader that generator uses.
set(WEBVIEW2_ROOT "${SORVANTEL_DOWNLOAD_CACHE}/webview2-1.0.4314.35-windows-x64")
find_file(WEBVIEW2_LOADER WebView2Loader.dll PATHS "${WEBVIEW2_ROOT}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_file(WEBVIEW2_INTEROP_ASSEMBLY Microsoft.Web.WebView2.Core.dll PATHS "${WEBVIEW2_ROOT}/lib"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(WEBVIEW2_METADATA_READER dnfile/__init__.py PATHS "${SORVANTEL_DOWNLOAD_CACHE}/python-dnfile-0.18.0"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# sorvantel_copy_webview2_loader(TARGET): puts WebView2Loader.dll beside the program.
function(sorvantel_copy_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${WEBVIEW2_LOADER}" "$<TARGET_FILE_DIR:${target}>" VERBATIM)
endfunction()
