# The end-of-run rollback seen from the servers' logs.
add_test(NAME cli/database_rollback/servers
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rollback.sh $<TARGET_FILE:zorv> postgres mariadb)
set_tests_properties(cli/database_rollback/servers PROPERTIES TIMEOUT 180)
zorv_database_tests(cli/database_rollback/servers)
