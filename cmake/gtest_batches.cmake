# Run by CTest before it runs the tests (see vh_test): lists a test program's tests and adds
# them to CTest in batches, each batch the tests of one suite (at most VH_BATCH_SIZE of them)
# run in one process. One process per test started the program, its sanitizer runtime and
# GoogleTest's registry about 1,500 times a run, which cost more than most tests themselves.
# Inputs: VH_EXE, VH_FILTER (a --gtest_filter for discovery, may be empty), VH_BATCH_SIZE,
# VH_TIMEOUT, VH_WORKDIR, VH_TSAN_ENTRY_OPTIONS (ThreadSanitizer's options up to the report
# file's name, or empty).
set(list_args --gtest_list_tests)
if(VH_FILTER)
  list(APPEND list_args "--gtest_filter=${VH_FILTER}")
endif()
if(NOT EXISTS "${VH_EXE}")
  add_test(NOT_BUILT_${VH_NAME} ${CMAKE_COMMAND} -E false)
  return()
endif()
execute_process(COMMAND "${VH_EXE}" ${list_args} WORKING_DIRECTORY "${VH_WORKDIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  add_test(LIST_FAILED_${VH_NAME} ${CMAKE_COMMAND} -E echo "${VH_EXE} --gtest_list_tests failed: ${status}")
  set_tests_properties(LIST_FAILED_${VH_NAME} PROPERTIES WILL_FAIL TRUE)
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
# The suites and their tests in listing order; disabled ones are left out (a test that runs
# one as a child process of its own names it itself).
set(suites "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(current "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${current}" key)
    if(NOT current MATCHES "^DISABLED_" AND NOT DEFINED tests_${key})
      list(APPEND suites "${current}")
      set(tests_${key} "")
    endif()
  elseif(line MATCHES "^  ([^ #]+)")
    # Kept before any other match, which would overwrite it.
    set(test "${CMAKE_MATCH_1}")
    if(current AND NOT current MATCHES "^DISABLED_" AND NOT test MATCHES "^DISABLED_")
      list(APPEND tests_${key} "${current}.${test}")
    endif()
  endif()
endforeach()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  list(LENGTH tests_${key} size)
  if(size EQUAL 0)
    continue()
  endif()
  set(part 0)
  set(index 0)
  while(index LESS size)
    math(EXPR last "${index} + ${VH_BATCH_SIZE} - 1")
    if(last GREATER_EQUAL size)
      math(EXPR last "${size} - 1")
    endif()
    set(batch "")
    foreach(i RANGE ${index} ${last})
      list(GET tests_${key} ${i} one)
      list(APPEND batch "${one}")
    endforeach()
    math(EXPR part "${part} + 1")
    if(size GREATER VH_BATCH_SIZE)
      set(test_name "${suite}#${part}")
    else()
      set(test_name "${suite}")
    endif()
    string(REPLACE ";" ":" filter "${batch}")
    add_test("${test_name}" "${VH_EXE}" "--gtest_filter=${filter}")
    # A batch whose filter finds no test must not pass for running nothing.
    set_tests_properties("${test_name}" PROPERTIES WORKING_DIRECTORY "${VH_WORKDIR}" TIMEOUT ${VH_TIMEOUT}
                         FAIL_REGULAR_EXPRESSION "Running 0 tests")
    if(VH_TSAN_ENTRY_OPTIONS)
      # The ThreadSanitizer build: this entry's reports in a file named after it.
      string(REGEX REPLACE "[^A-Za-z0-9_.#-]" "_" file_name "${test_name}")
      set_tests_properties("${test_name}" PROPERTIES
                           ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=set:${VH_TSAN_ENTRY_OPTIONS}${file_name}")
    endif()
    math(EXPR index "${last} + 1")
  endwhile()
endforeach()
