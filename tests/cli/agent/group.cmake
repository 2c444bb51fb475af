# Table scripts of the agent tooling: every tests/cli/agent/*.sh but the
# sourced fixture helpers takes the binary as its one argument. A table
# makes dozens of calls, so a loaded machine needs minutes for one.
file(GLOB ZORV_AGENT_TABLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.sh)
list(FILTER ZORV_AGENT_TABLES EXCLUDE REGEX "_fixture\\.sh$")
foreach(table_path ${ZORV_AGENT_TABLES})
  get_filename_component(table ${table_path} NAME_WE)
  add_test(NAME cli/agent/${table} COMMAND bash ${table_path} $<TARGET_FILE:zorv>)
  set_tests_properties(cli/agent/${table} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endforeach()
