# Compiled code exists only on x86-64 hosts: the cases of this group skip
# elsewhere (status 77).
foreach(case ${ZORV_CLI_CASES})
  if(case MATCHES "/tests/cli/jit/")
    file(RELATIVE_PATH case_name ${CMAKE_SOURCE_DIR}/tests ${case})
    string(REGEX REPLACE "\\.zorv$" "" case_name ${case_name})
    set_tests_properties(${case_name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endforeach()
# Every benchmark program prints the same with and without the JIT.
add_test(NAME cli/jit/benchmarks_parity
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/jit/benchmarks_parity.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/jit/benchmarks_parity PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
# Traces, switches and the issue's examples, through the binary.
add_test(NAME cli/jit/traces COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/jit/traces.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/jit/traces PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
