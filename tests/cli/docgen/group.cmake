# Every script here is one end-to-end test of `zorv docgen` over fixture
# trees it builds in a scratch folder; a new script needs no edit here.
file(GLOB ZORV_DOCGEN_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.sh)
# lib.sh is the prelude the scripts source, not a test.
list(FILTER ZORV_DOCGEN_SCRIPTS EXCLUDE REGEX "/lib\\.sh$")
foreach(script ${ZORV_DOCGEN_SCRIPTS})
  get_filename_component(script_name ${script} NAME_WE)
  add_test(NAME cli/docgen/${script_name} COMMAND bash ${script} $<TARGET_FILE:zorv>)
  set_tests_properties(cli/docgen/${script_name} PROPERTIES TIMEOUT 120)
endforeach()
