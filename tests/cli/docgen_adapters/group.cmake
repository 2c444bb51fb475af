# Every script here is one end-to-end test of a docgen language adapter over
# a small project it builds in a scratch folder; a new script needs no edit
# here. Shared pieces live in lib/.
file(GLOB ZORV_DOCGEN_ADAPTER_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.sh)
foreach(script ${ZORV_DOCGEN_ADAPTER_SCRIPTS})
  get_filename_component(script_name ${script} NAME_WE)
  add_test(NAME cli/docgen_adapters/${script_name} COMMAND bash ${script} $<TARGET_FILE:zorv>)
  set_tests_properties(cli/docgen_adapters/${script_name} PROPERTIES TIMEOUT 120)
endforeach()
