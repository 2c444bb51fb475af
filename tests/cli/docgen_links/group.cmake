# Every script here is one end-to-end test of the link checks of
# `zorv docgen`; each builds its fixtures in a scratch folder and starts
# the peers it needs on free loopback ports, stopping them by PID.
file(GLOB ZORV_DOCGEN_LINK_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.sh)
foreach(script ${ZORV_DOCGEN_LINK_SCRIPTS})
  get_filename_component(script_name ${script} NAME_WE)
  add_test(NAME cli/docgen_links/${script_name} COMMAND bash ${script} $<TARGET_FILE:zorv>)
  set_tests_properties(cli/docgen_links/${script_name} PROPERTIES TIMEOUT 120)
endforeach()
# Cases under netns/ run in the HTTP policy cases' network namespace
# (its moving-answer DNS and fixed-port peers).
file(GLOB ZORV_DOCGEN_LINK_NETNS_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/netns/*.zorv)
foreach(case ${ZORV_DOCGEN_LINK_NETNS_CASES})
  file(RELATIVE_PATH case_name ${CMAKE_SOURCE_DIR}/tests ${case})
  string(REGEX REPLACE "\\.zorv$" "" case_name ${case_name})
  add_test(NAME ${case_name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/http_policy/netns_case.sh $<TARGET_FILE:zorv> ${case})
  set_tests_properties(${case_name} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
endforeach()
