# Table scripts of `mcp make`: every tests/cli/mcp/*.sh but the sourced
# fixture helpers takes the binary as its one argument.
file(GLOB ZORV_MCP_TABLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.sh)
list(FILTER ZORV_MCP_TABLES EXCLUDE REGEX "_fixture\\.sh$")
foreach(table_path ${ZORV_MCP_TABLES})
  get_filename_component(table ${table_path} NAME_WE)
  add_test(NAME cli/mcp/${table} COMMAND bash ${table_path} $<TARGET_FILE:zorv>)
  set_tests_properties(cli/mcp/${table} PROPERTIES TIMEOUT 600)
endforeach()
