# The REPL fed through a pipe, one test per input file, and driven in a
# terminal through tmux.
file(GLOB ZORV_REPL_PIPED_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/piped/*.input)
foreach(case ${ZORV_REPL_PIPED_CASES})
  get_filename_component(case_name ${case} NAME_WE)
  add_test(NAME cli/repl/piped/${case_name}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/piped_case.sh $<TARGET_FILE:zorv> ${case})
  set_tests_properties(cli/repl/piped/${case_name} PROPERTIES TIMEOUT 60)
endforeach()
add_test(NAME cli/repl/terminal COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/terminal.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/repl/terminal PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
