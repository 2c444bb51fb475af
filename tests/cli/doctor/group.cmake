# Tables of doctor options and the guard on a checkout's git configuration.
add_test(NAME cli/doctor/options
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/options.sh $<TARGET_FILE:zorv>)
add_test(NAME cli/doctor/git_config
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/git_config.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/doctor/git_config PROPERTIES SKIP_RETURN_CODE 77)
