# `zorv serve` on loopback: one test per group of the driver, each with its
# own site and server on a free port.
foreach(serve_group options confinement not_found ranges conditionals variants headers tls access_log admission)
  add_test(NAME cli/serve/${serve_group}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/serve_driver.py $<TARGET_FILE:zorv> ${serve_group})
  set_tests_properties(cli/serve/${serve_group} PROPERTIES TIMEOUT 300)
endforeach()
