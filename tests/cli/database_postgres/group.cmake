# Cases against the scratch PostgreSQL server, and the client tests that
# need a live connection.
zorv_database_cases(database_postgres)
add_test(NAME unit/database_postgres/server
         COMMAND zorv_unit_tests --gtest_filter=DatabasePostgresServer.*)
zorv_database_tests(unit/database_postgres/server)
