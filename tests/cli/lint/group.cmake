# Applying fixes to files: texts, line ends, modes and failed writes.
add_test(NAME cli/lint/fix_write
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fix_write.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/lint/fix_write PROPERTIES TIMEOUT 120)
