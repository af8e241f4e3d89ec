# Helpers shared by every folder of the tree.
#
# Convention: the sources of a library are the *.cpp/*.c files below its
# folders; files named *Test.cpp beside them are its GoogleTest tests and
# files named *Fuzz.cpp its libFuzzer targets. A folder adds a file by
# creating it; the globs re-run when files appear.

# quellon_sources(<out-var> <dir>...): library sources below the dirs.
function(quellon_sources out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${dir}/*.cpp" "${dir}/*.cc" "${dir}/*.c")
    list(APPEND all ${found})
  endforeach()
  list(FILTER all EXCLUDE REGEX "(Test|Fuzz|Bench)\\.(cpp|cc|c)$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# quellon_tests(<name> DIRS <dir>... LIBS <lib>...): one test program from
# the *Test.cpp files below the dirs, registered with CTest. Tests find their
# data through QUELLON_SOURCE_DIR.
function(quellon_tests name)
  if(NOT QUELLON_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "DIRS;LIBS" ${ARGN})
  set(all)
  foreach(dir ${T_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*Test.cpp")
    list(APPEND all ${found})
  endforeach()
  if(NOT all)
    return()
  endif()
  add_executable(${name} ${all})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qlcommon GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUELLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUELLON_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QUELLON_PYTHON="${Python3_EXECUTABLE}")
  if(QUELLON_SANITIZE)
    # A test program's own code is glue around the product code, which keeps
    # its optimisation: unoptimised, it compiles in half the time, and no
    # coverage counters are needed in it.
    target_compile_options(${name} PRIVATE -O0)
    if(QUELLON_FUZZ)
      target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Likewise in gcc's optimised builds: the product libraries keep their
    # level (-O3 in the default configuration) and the test programs' glue
    # is compiled at -Og, which keeps gcc's flow warnings (uninitialised
    # values, bounds). With the precompiled headers below, a test file
    # compiles in about half the CPU time it took at -O3.
    target_compile_options(${name} PRIVATE -Og)
  endif()
  # Every test file starts with GoogleTest and the standard library: parsed
  # once per test program instead of once per file.
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <algorithm> <chrono> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <sstream> <string> <thread> <vector>)
  # ccache takes a file compiled with a precompiled header only when told
  # that the header holds no time macros and its defines are those of the
  # command line; without these settings every test file would miss the cache.
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUELLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# quellon_fuzzers(<dir> LIBS <lib>...): one libFuzzer program per *Fuzz.cpp.
# CTest runs each briefly over its corpus folder (<name>_corpus beside it).
function(quellon_fuzzers dir)
  if(NOT QUELLON_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*Fuzz.cpp")
  foreach(src ${found})
    get_filename_component(name ${src} NAME_WE)
    # Beside the tests, a fuzz program is built only when the fuzz run asks
    # for it (target "fuzzers").
    if(QUELLON_TESTS)
      add_executable(${name} EXCLUDE_FROM_ALL ${src})
    else()
      add_executable(${name} ${src})
    endif()
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${name})
  endforeach()
endfunction()

# quellon_static(<name> <dir>...): an internal static library of the sources
# below the dirs (an empty one while a folder has no sources yet).
function(quellon_static name)
  quellon_sources(src ${ARGN})
  if(NOT src)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    if(NOT EXISTS "${stub}")
      file(WRITE "${stub}" "// no sources yet\n")
    endif()
    set(src "${stub}")
  endif()
  add_library(${name} STATIC ${src})
endfunction()

# quellon_shared(<name> <static-lib>...): a deliverable made of whole static
# libraries; only QL_EXPORT symbols are visible.
function(quellon_shared name)
  set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_lib.cpp")
  if(NOT EXISTS "${stub}")
    file(WRITE "${stub}" "// ${name} is made of its static parts\n")
  endif()
  add_library(${name} SHARED "${stub}")
  foreach(lib ${ARGN})
    add_dependencies(${name} ${lib})
    target_link_libraries(${name} PRIVATE
      -Wl,--whole-archive "$<TARGET_FILE:${lib}>" -Wl,--no-whole-archive ${lib})
  endforeach()
  # Every symbol must resolve at link time; clang's sanitizer runtimes leave
  # theirs to the program, so the check is off in clang's sanitizer builds
  # (ThreadSanitizer's with either compiler).
  if(NOT QUELLON_TSAN AND NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (QUELLON_SANITIZE OR QUELLON_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
