# The HTTP peer (tests/peers/http_peer.py, plain and TLS), started once
# before the cases that need it and stopped by PID after them. A group
# calls zorv_http_peer_cases(<group>) from its group.cmake; its cases find
# the ports in $ZORV_HTTP_PEERS/http_peer.port and http_peer_tls.port, and
# SSL_CERT_FILE names the TLS peer's certificate.
set(ZORV_HTTP_PEER_DIR ${CMAKE_BINARY_DIR}/test_peers/http)
foreach(peer http_peer http_peer_tls)
  add_test(NAME peers/http/${peer}/start
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_peer.sh start ${peer} ${ZORV_HTTP_PEER_DIR})
  add_test(NAME peers/http/${peer}/stop
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_peer.sh stop ${peer} ${ZORV_HTTP_PEER_DIR})
  set_tests_properties(peers/http/${peer}/start PROPERTIES FIXTURES_SETUP http_peers TIMEOUT 30)
  set_tests_properties(peers/http/${peer}/stop PROPERTIES FIXTURES_CLEANUP http_peers TIMEOUT 30)
endforeach()

function(zorv_http_peer_cases group)
  file(GLOB cases CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cli/${group}/*.zorv)
  foreach(case ${cases})
    get_filename_component(case_stem ${case} NAME_WE)
    foreach(test_name cli/${group}/${case_stem} cross/cli/${group}/${case_stem})
      set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED http_peers
                           ENVIRONMENT "ZORV_HTTP_PEERS=${ZORV_HTTP_PEER_DIR};SSL_CERT_FILE=${ZORV_HTTP_PEER_DIR}/http_peer_tls.saved/cert.pem")
    endforeach()
  endforeach()
endfunction()
