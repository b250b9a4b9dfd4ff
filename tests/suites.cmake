# Run by ctest, before it runs a directory's tests: registers one test per GoogleTest suite of a
# test program, so that a suite's tests share one process and what its fixture starts once (a
# local station, an HTTPS service, a window) serves all of them. The including file sets:
#   suite_program   the test program
#   suite_label     the ctest label of its suites
#   suite_wrapper   the command line that runs it (the program and its filter follow)
#   suite_fixtures  ctest fixtures the suites need (may be empty)
#   suite_costs     "Suite=seconds" for the long suites, so that ctest starts them first
execute_process(COMMAND ${suite_program} --gtest_list_tests
                OUTPUT_VARIABLE suite_listing ERROR_VARIABLE suite_errors
                RESULT_VARIABLE suite_status)
if(NOT suite_status EQUAL 0)
  # A program that cannot even list its tests fails as one test that says why.
  add_test(${suite_label}.listing ${CMAKE_COMMAND} -E echo
           "${suite_program} --gtest_list_tests failed: ${suite_status} ${suite_errors}")
  set_tests_properties(${suite_label}.listing PROPERTIES LABELS ${suite_label}
                       PASS_REGULAR_EXPRESSION "^$")
  return()
endif()
string(REPLACE "\n" ";" suite_lines "${suite_listing}")
foreach(suite_line IN LISTS suite_lines)
  # A suite's line starts in the first column and ends with a dot (a comment may follow).
  if(suite_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite ${CMAKE_MATCH_1})
    add_test(${suite} ${suite_wrapper} ${suite_program} --gtest_filter=${suite}.*)
    set_tests_properties(${suite} PROPERTIES LABELS ${suite_label})
    foreach(suite_cost IN LISTS suite_costs)
      if(suite_cost MATCHES "^${suite}=([0-9]+)$")
        set_tests_properties(${suite} PROPERTIES COST ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(suite_fixtures)
      set_tests_properties(${suite} PROPERTIES FIXTURES_REQUIRED "${suite_fixtures}")
    endif()
  endif()
endforeach()
