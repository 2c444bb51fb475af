# Pack command outputs at the edges of the report reading and the limits.
add_test(NAME cli/packs/outputs
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/outputs.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/packs/outputs PROPERTIES TIMEOUT 120)
