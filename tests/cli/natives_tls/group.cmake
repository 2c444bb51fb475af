# The TLS client cases talk to `openssl s_server -rev` on 127.0.0.1
# (tests/peers/tls_rev_server.py), started once before the group and
# stopped by PID after it. A case finds its port in
# $ZORV_TLS_PEERS/tls_rev_server.port and its certificate in
# $ZORV_TLS_PEERS/tls_rev_server.saved/cert.pem.
set(ZORV_TLS_PEER_DIR ${CMAKE_BINARY_DIR}/test_peers/natives_tls)
add_test(NAME cli/natives_tls/peer/tls_rev_server/start
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_peer.sh start tls_rev_server ${ZORV_TLS_PEER_DIR})
add_test(NAME cli/natives_tls/peer/tls_rev_server/stop
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_peer.sh stop tls_rev_server ${ZORV_TLS_PEER_DIR})
set_tests_properties(cli/natives_tls/peer/tls_rev_server/start PROPERTIES FIXTURES_SETUP tls_peers TIMEOUT 30)
set_tests_properties(cli/natives_tls/peer/tls_rev_server/stop PROPERTIES FIXTURES_CLEANUP tls_peers TIMEOUT 30)
file(GLOB ZORV_TLS_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.zorv)
foreach(case ${ZORV_TLS_CASES})
  get_filename_component(case_stem ${case} NAME_WE)
  foreach(test_name cli/natives_tls/${case_stem} cross/cli/natives_tls/${case_stem})
    # The peer serves one connection at a time: two cases at once can keep
    # one waiting past its handshake timeout.
    set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED tls_peers RESOURCE_LOCK tls_rev_server
                         ENVIRONMENT ZORV_TLS_PEERS=${ZORV_TLS_PEER_DIR})
  endforeach()
endforeach()
