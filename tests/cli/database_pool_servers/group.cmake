# Pools against the scratch PostgreSQL and MariaDB servers. Until the
# server backends are on main these cases only skip (their .setup exits 77
# without ZORV_DB_PEERS); then this becomes
#   zorv_database_cases(database_pool_servers)
file(GLOB pool_server_cases CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cli/database_pool_servers/*.zorv)
foreach(case ${pool_server_cases})
  get_filename_component(case_stem ${case} NAME_WE)
  set_tests_properties(cli/database_pool_servers/${case_stem} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
