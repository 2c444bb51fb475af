# Scratch PostgreSQL and MariaDB servers (tests/peers/run_database.sh),
# started once on loopback before the cases that need them and stopped
# after. A group calls zorv_database_cases(<group>) from its group.cmake;
# its cases find the connection texts in $ZORV_DB_PEERS (postgres.conn,
# postgres.ca.pem, postgres.log, mariadb.url, mariadb.log). A case whose
# .setup exits 77 (for example when NAME.missing says a server's programs
# are not installed) is skipped.
set(ZORV_DB_PEER_DIR ${CMAKE_BINARY_DIR}/test_peers/database)
foreach(server postgres mariadb)
  add_test(NAME peers/database/${server}/start
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_database.sh start ${server} ${ZORV_DB_PEER_DIR})
  add_test(NAME peers/database/${server}/stop
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_database.sh stop ${server} ${ZORV_DB_PEER_DIR})
  set_tests_properties(peers/database/${server}/start PROPERTIES FIXTURES_SETUP database_servers TIMEOUT 120)
  set_tests_properties(peers/database/${server}/stop PROPERTIES FIXTURES_CLEANUP database_servers TIMEOUT 60)
endforeach()

# Marks the named tests (cases or scripts) as needing the servers.
function(zorv_database_tests)
  foreach(test_name ${ARGN})
    set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED database_servers SKIP_RETURN_CODE 77
                         ENVIRONMENT "ZORV_DB_PEERS=${ZORV_DB_PEER_DIR}")
  endforeach()
endfunction()

function(zorv_database_cases group)
  file(GLOB cases CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cli/${group}/*.zorv)
  foreach(case ${cases})
    get_filename_component(case_stem ${case} NAME_WE)
    zorv_database_tests(cli/${group}/${case_stem} cross/cli/${group}/${case_stem})
  endforeach()
endfunction()
