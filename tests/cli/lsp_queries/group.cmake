# The engine tables of the one-shot editor queries.
add_test(NAME cli/lsp_queries/engines
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/engines.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/lsp_queries/engines PROPERTIES TIMEOUT 120)
