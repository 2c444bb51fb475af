# Table scripts of the agent tooling; each takes the binary.
foreach(table doctor_secrets doctor_checks new_profiles new_outcomes)
  add_test(NAME cli/agent/${table}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${table}.sh $<TARGET_FILE:zorv>)
  set_tests_properties(cli/agent/${table} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
