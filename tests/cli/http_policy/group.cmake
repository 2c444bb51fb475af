# The HTTP policy cases under netns/ run in a network and mount namespace
# of their own (netns_case.sh), which starts the peers they talk to on
# fixed ports there, so nothing they connect to leaves the machine.
file(GLOB ZORV_HTTP_POLICY_NETNS_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/netns/*.zorv)
foreach(case ${ZORV_HTTP_POLICY_NETNS_CASES})
  file(RELATIVE_PATH case_name ${CMAKE_SOURCE_DIR}/tests ${case})
  string(REGEX REPLACE "\\.zorv$" "" case_name ${case_name})
  add_test(NAME ${case_name}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/netns_case.sh $<TARGET_FILE:zorv> ${case})
  add_test(NAME cross/${case_name}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/netns_case.sh $<TARGET_FILE:zorv> ${case} cross)
  set_tests_properties(${case_name} cross/${case_name} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
endforeach()
