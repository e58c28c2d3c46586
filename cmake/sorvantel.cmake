# Shared build helpers. Every module folder has its own CMakeLists.txt; the
# parent folders pick them up with sorvantel_add_subdirectories(), so adding a
# module never means editing a list elsewhere.

include("${CMAKE_CURRENT_LIST_DIR}/download_cache.cmake")

# Adds every direct child folder of the current source folder that has a CMakeLists.txt.
function(sorvantel_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# sorvantel_folder_sources(VAR): the .cpp files of the current source folder
# that the system being built uses. A file ending in _posix or _windows is the
# one form of an OS call for that system; the other system's forms are left out.
function(sorvantel_folder_sources var)
  file(GLOB sources CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  list(SORT sources)
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# The tests of the threaded modules (the worker, the recorder, the hotkey, the
# single instance, the model download, the event loop's queue and proxy), which
# the ThreadSanitizer build runs: labelled "threads" and built together by the
# target threaded_tests.
set(SORVANTEL_THREADED_TESTS command_queue_test controller_test live_engine_host_test recorder_test capture_test
  hotkey_test hotkey_x11_test xdg_test models_download_test gtk_backend_test loop_queue_test)
add_custom_target(threaded_tests)

# sorvantel_add_test(NAME SOURCES a.cpp ... [LIBRARIES lib ...] [DISPLAY] [LABELS l ...] [PROPERTIES p v ...])
# A GoogleTest executable whose cases are registered one by one with CTest.
# DISPLAY runs it (discovery included) inside its own private Xvfb server;
# a Windows test also in a Wine prefix of its own (scripts/wine-desktop).
# A Windows case is given 90 seconds unless PROPERTIES set its TIMEOUT.
function(sorvantel_add_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;LIBRARIES;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    SORVANTEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SORVANTEL_BUILD_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_DISPLAY)
    if(WIN32)
      # In place of scripts/wine, behind any wrapper in front of it (scripts/with-pulse).
      get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
      list(TRANSFORM emulator REPLACE "/scripts/wine$" "/scripts/wine-desktop")
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    else()
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/with-display")
    endif()
    list(APPEND ARG_LABELS display)
  endif()
  if(name IN_LIST SORVANTEL_THREADED_TESTS)
    list(APPEND ARG_LABELS threads)
    add_dependencies(threaded_tests ${name})
  endif()
  set(props ${ARG_PROPERTIES})
  if(WIN32 AND NOT "TIMEOUT" IN_LIST props)
    # A case takes seconds under Wine, also on a busy machine, and Wine's own
    # start-up has a limit of its own (scripts/wine): a hang costs this much.
    list(APPEND props TIMEOUT 90)
  endif()
  if(SORVANTEL_SANITIZE)
    list(APPEND props ENVIRONMENT_MODIFICATION
      "UBSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/ubsan.supp:print_stacktrace=1")
  endif()
  if(SORVANTEL_SANITIZE_THREAD)
    list(APPEND props ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  sorvantel_copy_runtime_dlls(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  if(ARG_LABELS)
    # Given with the properties above, a list of labels comes apart on its way
    # into the file of discovered tests: all but the first are lost, and the
    # properties after it are garbled. A file of their own, read after that
    # one, labels the discovered tests.
    set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${label_file}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
  endif()
endfunction()

# sorvantel_copy_runtime_dlls(TARGET): a Windows program finds its DLLs beside
# it, so the imported ones it links (ONNX Runtime) are copied there.
function(sorvantel_copy_runtime_dlls target)
  if(WIN32)
    set(dlls "$<TARGET_RUNTIME_DLLS:${target}>")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "$<IF:$<BOOL:${dlls}>,${CMAKE_COMMAND};-E;copy_if_different;${dlls};$<TARGET_FILE_DIR:${target}>,${CMAKE_COMMAND};-E;true>"
      COMMAND_EXPAND_LISTS VERBATIM)
  endif()
endfunction()

# sorvantel_add_benchmark(NAME SOURCES a.cpp ... [LIBRARIES lib ...])
# A Google Benchmark executable; benchmarks are run by hand, never by CTest.
function(sorvantel_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE SORVANTEL_BUILD_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
endfunction()
