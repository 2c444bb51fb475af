# The cases of this group pin what the three runtimes agree on: each runs
# on the VM (its own run), on the interpreter (its cross run) and under the
# JIT here. Compiled code exists only on x86-64 hosts (status 77 elsewhere).
foreach(case ${ZORV_CLI_CASES})
  if(case MATCHES "/tests/cli/runtimes/")
    file(RELATIVE_PATH case_name ${CMAKE_SOURCE_DIR}/tests ${case})
    string(REGEX REPLACE "\\.zorv$" "" case_name ${case_name})
    add_test(NAME jit/${case_name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/run_case.sh $<TARGET_FILE:zorv> ${case} jit)
    set_tests_properties(jit/${case_name} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  endif()
endforeach()
