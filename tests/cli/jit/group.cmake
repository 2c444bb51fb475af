# Compiled code exists only on x86-64 hosts: the cases of this group skip
# elsewhere (status 77).
foreach(case ${ZORV_CLI_CASES})
  if(case MATCHES "/tests/cli/jit/")
    file(RELATIVE_PATH case_name ${CMAKE_SOURCE_DIR}/tests ${case})
    string(REGEX REPLACE "\\.zorv$" "" case_name ${case_name})
    set_tests_properties(${case_name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endforeach()
# Every benchmark program prints the same with and without the JIT, one
# test per program.
file(GLOB ZORV_JIT_PARITY_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/benchmarks/*.zorv)
foreach(program ${ZORV_JIT_PARITY_PROGRAMS})
  get_filename_component(program_name ${program} NAME_WE)
  add_test(NAME cli/jit/benchmark_parity/${program_name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/jit/benchmarks_parity.sh $<TARGET_FILE:zorv> ${program})
  set_tests_properties(cli/jit/benchmark_parity/${program_name} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
endforeach()
# Traces, switches and the issue's examples, through the binary.
add_test(NAME cli/jit/traces COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/jit/traces.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/jit/traces PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
# Random programs of word arithmetic, elements, fields and calls, each
# printing the same with and without the JIT.
add_test(NAME cli/jit/random_parity COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/jit/random_parity.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/jit/random_parity PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
