# The net cases talk to python peers on 127.0.0.1 (tests/peers): started
# once before the group, stopped by PID after it. A case finds a peer's
# port in $ZORV_NET_PEERS/<peer>.port.
set(ZORV_NET_PEER_DIR ${CMAKE_BINARY_DIR}/test_peers/natives_net)
set(ZORV_NET_PEERS tcp_echo udp_echo tcp_saving)
foreach(peer ${ZORV_NET_PEERS})
  add_test(NAME cli/natives_net/peer/${peer}/start
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_peer.sh start ${peer} ${ZORV_NET_PEER_DIR})
  add_test(NAME cli/natives_net/peer/${peer}/stop
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/run_peer.sh stop ${peer} ${ZORV_NET_PEER_DIR})
  set_tests_properties(cli/natives_net/peer/${peer}/start PROPERTIES FIXTURES_SETUP net_peers TIMEOUT 30)
  set_tests_properties(cli/natives_net/peer/${peer}/stop PROPERTIES FIXTURES_CLEANUP net_peers TIMEOUT 30)
endforeach()
file(GLOB ZORV_NET_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.zorv)
foreach(case ${ZORV_NET_CASES})
  get_filename_component(case_stem ${case} NAME_WE)
  foreach(test_name cli/natives_net/${case_stem} cross/cli/natives_net/${case_stem})
    set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED net_peers
                         ENVIRONMENT ZORV_NET_PEERS=${ZORV_NET_PEER_DIR})
  endforeach()
endforeach()
# Cases under netns/ run in a network namespace of their own, through the
# policy group's wrapper; their setup adds what they need there.
file(GLOB ZORV_NET_NETNS_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/netns/*.zorv)
foreach(case ${ZORV_NET_NETNS_CASES})
  get_filename_component(case_stem ${case} NAME_WE)
  set(netns_wrapper ${CMAKE_SOURCE_DIR}/tests/cli/natives_policy/netns_case.sh)
  add_test(NAME cli/natives_net/netns/${case_stem} COMMAND bash ${netns_wrapper} $<TARGET_FILE:zorv> ${case})
  add_test(NAME cross/cli/natives_net/netns/${case_stem} COMMAND bash ${netns_wrapper} $<TARGET_FILE:zorv> ${case} cross)
  set_tests_properties(cli/natives_net/netns/${case_stem} cross/cli/natives_net/netns/${case_stem}
                       PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
endforeach()
