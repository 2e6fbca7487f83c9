# Build helpers shared by every folder.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(VH_WARNINGS -Wall -Wextra)

if(VH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VH_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vh_library(name [DEPS targets...]): static library vh_<name> from the folder's own
# sources; includes are written from the project root ("app/log.h").
function(vh_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # app/main*.cpp belong to the program, not the library (ui/main_window.cpp stays in its library)
  if(CMAKE_CURRENT_SOURCE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/app")
    list(FILTER srcs EXCLUDE REGEX "/main[^/]*\\.cpp$")
  endif()
  set_property(GLOBAL APPEND PROPERTY VH_LIBRARIES vh_${name})
  if(NOT srcs)
    add_library(vh_${name} INTERFACE)
    target_include_directories(vh_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(vh_${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(vh_${name} STATIC ${srcs})
  target_include_directories(vh_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(vh_${name} PRIVATE ${VH_WARNINGS})
  target_link_libraries(vh_${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# vh_test(name [DEPS targets...] [TEST_FILTER expr]): one GoogleTest program from the folder's
# *.cpp; TEST_FILTER leaves out of discovery the tests that the folder registers itself.
function(vh_test name)
  cmake_parse_arguments(A "" "TEST_FILTER" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_compile_options(test_${name} PRIVATE ${VH_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    VH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VH_BINARY_DIR="${CMAKE_BINARY_DIR}")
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
  target_link_libraries(bench_${name} PRIVATE ${A_DEPS})
endfunction()

# vh_fuzz(name SOURCES files... [DEPS targets...]): a libFuzzer target; fuzz/<name>/ seeds it.
function(vh_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VH_FUZZ_TARGETS fuzz_${name})
endfunction()
