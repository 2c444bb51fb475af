# `zorv upgrade` against a loopback TLS release host: one test per group of
# the driver, each on a stripped copy of the binary and its own host.
foreach(upgrade_group check install kill probe_timeout)
  add_test(NAME cli/upgrade/${upgrade_group}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/upgrade_driver.py $<TARGET_FILE:zorv> ${upgrade_group})
  set_tests_properties(cli/upgrade/${upgrade_group} PROPERTIES TIMEOUT 300)
endforeach()
