# Build helpers shared by every folder.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(VH_WARNINGS -Wall -Wextra)

# The fuzz targets share the test build: same libraries, same sanitizers.
if(VH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VH_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(VH_SANITIZE ON)
endif()
if(VH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer cannot share a program with AddressSanitizer: a build of its own.
if(VH_TSAN)
  if(VH_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VH_TSAN needs clang and a build without VH_SANITIZE and VH_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Every process a CTest entry starts (the test program, its helpers, the program an X script
# runs) writes its reports to "<entry>.<pid>" in VH_TSAN_REPORTS, where tools/dev tsan reads
# them: a child whose output a script keeps to itself is not lost. Exit code 66 fails an entry
# whose own program raced. The suppressions are for third-party libraries only.
set(VH_TSAN_REPORTS ${CMAKE_BINARY_DIR}/tsan-reports)
set(VH_TSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1:print_suppressions=1")
# Under ThreadSanitizer the tests run several times slower.
set(VH_TSAN_TIMEOUT_FACTOR 3)
# Coverage for libFuzzer goes into the libraries only; the tests link them and the sanitizer
# runtime's empty hooks, the fuzz targets link them with libFuzzer.
set(VH_LIBRARY_OPTIONS)
if(VH_FUZZ)
  set(VH_LIBRARY_OPTIONS -fsanitize=fuzzer-no-link)
endif()
# Test programs compile at -O0 in sanitizer builds: their own code is not where the run time
# goes, and with the sanitizers -O1 doubles their compile time.
set(VH_TEST_OPTIONS)
if(VH_SANITIZE OR VH_TSAN)
  set(VH_TEST_OPTIONS -O0)
endif()
# lld links the large sanitizer programs faster than ld.bfd.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VH_HAVE_LLD)
  if(VH_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# VH_SYNTAX_ONLY: every source is only checked (-fsyntax-only) and nothing is linked; the test
# command has GCC check all the code so, for its warnings, in a fraction of a build's time.
option(VH_SYNTAX_ONLY "Check every source with -fsyntax-only; build and link nothing" OFF)
if(VH_SYNTAX_ONLY)
  foreach(lang C CXX)
    # A precompiled header is still written for real: the checks of every unit load it.
    set(CMAKE_${lang}_COMPILE_OBJECT
        "sh ${CMAKE_SOURCE_DIR}/cmake/syntax_only.sh <OBJECT> <CMAKE_${lang}_COMPILER> <DEFINES> <INCLUDES> <FLAGS> <SOURCE>")
    set(CMAKE_${lang}_LINK_EXECUTABLE "${CMAKE_COMMAND} -E touch <TARGET>")
    set(CMAKE_${lang}_ARCHIVE_CREATE "${CMAKE_COMMAND} -E touch <TARGET>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "${CMAKE_COMMAND} -E touch <TARGET>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "")
    set(CMAKE_${lang}_COMPILER_LAUNCHER "")  # nothing to cache
  endforeach()
endif()

# VH_PCH: the standard library's headers (and GoogleTest's, for the tests) are compiled once
# per build into a precompiled header that every library, test program, benchmark and the fuzz
# program load instead of parsing them again in each unit. One header per set of compile flags
# (a precompiled header only serves units compiled with the flags it was made with): the
# libraries, the benchmarks and the fuzz program share one, the test programs another. Only
# system headers go in: CMake makes the precompiled header a system header, so GCC would keep
# quiet about a warning in a project header put in it.
option(VH_PCH "Precompile the standard library's and GoogleTest's headers" ON)
set(VH_PCH_STD algorithm array atomic cctype cerrno cfloat charconv chrono climits cmath
    condition_variable cstddef cstdint cstdio cstdlib cstring csignal ctime deque exception
    filesystem fstream functional iterator limits map memory mutex numbers numeric optional
    random set span sstream stdexcept string string_view system_error thread tuple type_traits
    unordered_map unordered_set utility variant vector)
if(VH_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# vh_pch(target KIND): target loads the precompiled header of its kind (LIBS or TESTS), made
# by a small target of its own with the same flags.
function(vh_pch target kind)
  if(NOT VH_PCH)
    return()
  endif()
  string(TOLOWER ${kind} k)
  set(host vh_pch_${k})
  if(NOT TARGET ${host})
    set(src ${CMAKE_BINARY_DIR}/vh_pch_${k}.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Makes the precompiled header the ${k} share.\n")
    endif()
    add_library(${host} OBJECT ${src})
    target_compile_options(${host} PRIVATE ${VH_WARNINGS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # ccache reuses what a precompiled header served only when clang leaves out its time stamp.
      target_compile_options(${host} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    set(headers)
    foreach(h ${VH_PCH_STD})
      list(APPEND headers $<$<COMPILE_LANGUAGE:CXX>:<${h}$<ANGLE-R>>)
    endforeach()
    if(kind STREQUAL "TESTS")
      target_compile_options(${host} PRIVATE ${VH_TEST_OPTIONS})
      target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>
                          $<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>)
    else()
      target_compile_options(${host} PRIVATE ${VH_LIBRARY_OPTIONS})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# VH_UNITY_LIBS: a library's files compile in units of several, as the test programs do, which
# saves compiling the same headers and templates once per file (the test command turns it on).
# A library whose files clash when put together is compiled file by file (VH_SEPARATE_LIBS,
# vh_library names), which tools/dev test finds from the errors.
option(VH_UNITY_LIBS "Compile each library in units of several files" OFF)
set(VH_UNITY_LIBS_BATCH 8 CACHE STRING "Files per unit when VH_UNITY_LIBS is on")
set(VH_SEPARATE_LIBS "" CACHE STRING "Libraries (vh_library names) compiled file by file")

# The interface files of a subsystem folder, by name: its panels, cards, sections, windows and
# views. Only they may include ui/ or controller/.
set(VH_UI_FILE_REGEX "/[^/]*_(panel|section|card|window|view)\\.(cpp|c)$")

# vh_library(name [DEPS targets...] [PRIVATE_DEPS targets...] [UI_DEPS targets...]): static
# library vh_<name> from the folder's own sources; includes are written from the project root
# ("app/log.h"). With UI_DEPS (even empty) the folder's interface files (VH_UI_FILE_REGEX) build
# as a second library, vh_<name>_ui, over vh_<name>, the interface kit and UI_DEPS, so that the
# folder's own library links no interface code.
function(vh_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;UI_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # app/main*.cpp belong to the program, not the library (ui/main_window.cpp stays in its library)
  if(CMAKE_CURRENT_SOURCE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/app")
    list(FILTER srcs EXCLUDE REGEX "/main[^/]*\\.cpp$")
  endif()
  if(DEFINED A_UI_DEPS OR "UI_DEPS" IN_LIST A_KEYWORDS_MISSING_VALUES)
    set(ui_srcs ${srcs})
    list(FILTER ui_srcs INCLUDE REGEX "${VH_UI_FILE_REGEX}")
    list(FILTER srcs EXCLUDE REGEX "${VH_UI_FILE_REGEX}")
    vh_add_library(${name}_ui "${ui_srcs}" "vh_${name};vh_ui_kit;${A_UI_DEPS}" "")
  endif()
  vh_add_library(${name} "${srcs}" "${A_DEPS}" "${A_PRIVATE_DEPS}")
endfunction()

# vh_add_library(name sources deps private_deps): the library vh_<name> of vh_library.
function(vh_add_library name srcs deps private_deps)
  set_property(GLOBAL APPEND PROPERTY VH_LIBRARIES vh_${name})
  if(NOT srcs)
    add_library(vh_${name} INTERFACE)
    target_include_directories(vh_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(vh_${name} INTERFACE ${deps})
    return()
  endif()
  add_library(vh_${name} STATIC ${srcs})
  if(VH_UNITY_LIBS AND NOT name IN_LIST VH_SEPARATE_LIBS)
    set_target_properties(vh_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VH_UNITY_LIBS_BATCH})
  endif()
  target_include_directories(vh_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(vh_${name} PRIVATE ${VH_WARNINGS} ${VH_LIBRARY_OPTIONS})
  target_link_libraries(vh_${name} PUBLIC ${deps} Threads::Threads PRIVATE ${private_deps})
  vh_pch(vh_${name} LIBS)
endfunction()

# A test folder's files compile as one unit: they share GoogleTest's, the standard library's
# and the project's templates, which would otherwise be compiled again for every file. Names at
# file scope (helpers in unnamed namespaces too) must therefore differ between the files of a
# folder. tools/dev test compiles a program whose files clash file by file (VH_SEPARATE_TESTS).
option(VH_UNITY_TESTS "Compile each test program as one unit" ON)
# Up to this many tests of one suite run in one process (one CTest test named after the suite,
# or Suite#N when it takes several); 1 gives every test a process and a CTest test of its own.
set(VH_TEST_BATCH 8 CACHE STRING "Tests of one suite run per process (1: one test per process)")
set(VH_SEPARATE_TESTS "" CACHE STRING "Test programs (vh_test names) compiled file by file")

# vh_test(name [DEPS targets...] [TEST_FILTER expr]): one GoogleTest program from the folder's
# *.cpp; TEST_FILTER leaves out of discovery the tests that the folder registers itself.
function(vh_test name)
  cmake_parse_arguments(A "" "TEST_FILTER" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  if(VH_UNITY_TESTS AND NOT name IN_LIST VH_SEPARATE_TESTS)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  target_compile_options(test_${name} PRIVATE ${VH_WARNINGS} ${VH_TEST_OPTIONS})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    VH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VH_BINARY_DIR="${CMAKE_BINARY_DIR}")
  vh_pch(test_${name} TESTS)
  if(VH_TEST_BATCH GREATER 1)
    # CTest lists the program's tests when it starts and runs them a suite at a time.
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/test_${name}_batches.cmake")
    set(timeout 600)
    set(tsan_options "")
    if(VH_TSAN)
      math(EXPR timeout "${timeout} * ${VH_TSAN_TIMEOUT_FACTOR}")
      set(tsan_options "${VH_TSAN_OPTIONS}:log_path=${VH_TSAN_REPORTS}/")
    endif()
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(VH_NAME \"test_${name}\")
set(VH_EXE \"$<TARGET_FILE:test_${name}>\")
set(VH_FILTER \"${A_TEST_FILTER}\")
set(VH_BATCH_SIZE ${VH_TEST_BATCH})
set(VH_TIMEOUT ${timeout})
set(VH_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(VH_TSAN_ENTRY_OPTIONS \"${tsan_options}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/gtest_batches.cmake\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    return()
  endif()
  set(filter)
  if(A_TEST_FILTER)
    set(filter TEST_FILTER ${A_TEST_FILTER})
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
                       PROPERTIES TIMEOUT 600)
endfunction()

# vh_bench(name SOURCES files... [DEPS targets...]): a benchmark program, run on demand.
function(vh_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${VH_WARNINGS})
  target_compile_definitions(bench_${name} PRIVATE VH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(bench_${name} PRIVATE ${A_DEPS})
  vh_pch(bench_${name} LIBS)
endfunction()

# vh_fuzz(name SOURCES files... [DEPS targets...]): a libFuzzer target; fuzz/<area>/seeds/<name>/
# seeds it. Its file holds VH_FUZZ_TARGET(name) (fuzz/fuzz_target.h); fuzz/CMakeLists.txt links
# every target into the one program fuzz_targets, with a link fuzz_<name> to it for each.
function(vh_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  foreach(source ${A_SOURCES})
    set_property(GLOBAL APPEND PROPERTY VH_FUZZ_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VH_FUZZ_DEPS ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY VH_FUZZ_NAMES ${name})
endfunction()

# vh_program_preload(var): what a test that runs the program under the sanitizers preloads.
# The Vulkan driver stays loaded to the end so LeakSanitizer can name its leak (tests/lsan.supp);
# GCC's shared sanitizer runtime, when the program has one, must come first. Clang links its
# runtime into the program, so nothing else is preloaded then.
function(vh_program_preload var)
  set(preload "")
  if(VH_SANITIZE OR VH_FUZZ)
    set(preload "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                      OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(IS_ABSOLUTE "${asan}")
        set(preload "${asan}:${preload}")
      endif()
    endif()
  endif()
  set(${var} "${preload}" PARENT_SCOPE)
endfunction()
