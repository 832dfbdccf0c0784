# Run by ctest (from the include file qd7_suite_tests writes): lists the
# tests of a test program and writes one ctest test per suite, which runs
# the suite's tests in one process. Under the sanitizers each process costs
# about a tenth of a second to start and to leak-check at its end, which
# with a process per test was a fifth of the suite's processor time.
#
# In: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_TIMEOUT, TEST_LABEL,
#     TEST_ENVIRONMENT (a list), CTEST_FILE (written).

function(qd7_write_suite_tests)
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    string(REPLACE "\n" "\n    " _out "${_out}${_err}")
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${_rc}):\n    ${_out}")
  endif()

  # A suite line has no leading space and ends in a dot (a comment may
  # follow); a test line is indented. Suites keep their listed order.
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_suites)
  set(_suite)
  foreach(_line IN LISTS _lines)
    if(_line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE " +#.*$" "" _line "${_line}")
    if(_line MATCHES "^ ")
      if(_suite STREQUAL "")
        continue()
      endif()
      string(STRIP "${_line}" _test)
      math(EXPR _all_${_suite_id} "${_all_${_suite_id}} + 1")
      if(_test MATCHES "^DISABLED_")
        math(EXPR _off_${_suite_id} "${_off_${_suite_id}} + 1")
      endif()
    else()
      string(REGEX REPLACE "\\.$" "" _suite "${_line}")
      string(MAKE_C_IDENTIFIER "${_suite}" _suite_id)
      list(APPEND _suites "${_suite}")
      set(_all_${_suite_id} 0)
      set(_off_${_suite_id} 0)
    endif()
  endforeach()

  # No skip pattern: a suite whose one test skips (a privilege test run as
  # root) still has its other tests' result, and ctest would let a skip
  # hide a failure.
  set(_script "")
  foreach(_s IN LISTS _suites)
    string(MAKE_C_IDENTIFIER "${_s}" _id)
    set(_name "${_s}.*")
    string(APPEND _script
      "add_test([==[${_name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_s}.*]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " TIMEOUT ${TEST_TIMEOUT} LABELS [==[${TEST_LABEL}]==])\n")
    if(TEST_ENVIRONMENT)
      string(APPEND _script
        "set_tests_properties([==[${_name}]==] PROPERTIES ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
    endif()
    # A suite of disabled tests only shows as disabled, as its tests did.
    if(_all_${_id} GREATER 0 AND _off_${_id} EQUAL _all_${_id})
      string(APPEND _script "set_tests_properties([==[${_name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${_script}")
endfunction()

qd7_write_suite_tests()
