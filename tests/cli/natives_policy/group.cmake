# The policy cases run in their own network namespace (case_wrapper.sh);
# where the host refuses one they are skipped, on either runtime.
file(GLOB ZORV_POLICY_CASES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.zorv)
foreach(case ${ZORV_POLICY_CASES})
  get_filename_component(case_stem ${case} NAME_WE)
  set_tests_properties(cli/natives_policy/${case_stem} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
