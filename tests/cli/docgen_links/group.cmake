# Every script here is one end-to-end test of the link checks of
# `zorv docgen`; each builds its fixtures in a scratch folder and starts
# the peers it needs on free loopback ports, stopping them by PID.
file(GLOB ZORV_DOCGEN_LINK_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.sh)
foreach(script ${ZORV_DOCGEN_LINK_SCRIPTS})
  get_filename_component(script_name ${script} NAME_WE)
  add_test(NAME cli/docgen_links/${script_name} COMMAND bash ${script} $<TARGET_FILE:zorv>)
  set_tests_properties(cli/docgen_links/${script_name} PROPERTIES TIMEOUT 120)
endforeach()
