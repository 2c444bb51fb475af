# Pools against the scratch PostgreSQL and MariaDB servers. The PostgreSQL
# cases only skip (their .setup exits 77 without ZORV_DB_PEERS) until the
# PostgreSQL backends are on main; then this whole file becomes
#   zorv_database_cases(database_pool_servers)
zorv_database_tests(cli/database_pool_servers/mysql_pool cross/cli/database_pool_servers/mysql_pool)
foreach(case_stem postgres_pool postgres_tls_pool)
  set_tests_properties(cli/database_pool_servers/${case_stem} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
