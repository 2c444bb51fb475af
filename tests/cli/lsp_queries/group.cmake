# The engine tables of the one-shot editor queries, one test per engine.
foreach(table completion definition hover rename)
  add_test(NAME cli/lsp_queries/${table}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/engines.sh $<TARGET_FILE:zorv> ${table})
  set_tests_properties(cli/lsp_queries/${table} PROPERTIES TIMEOUT 300)
endforeach()
