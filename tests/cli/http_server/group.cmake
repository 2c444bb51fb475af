# Script servers driven over loopback HTTP, on both runtimes.
foreach(runtime vm interp)
  foreach(scenario basic limits untrusted load uploads slow interrupt stalled)
    add_test(NAME cli/http_server/${scenario}/${runtime}
             COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/server_cases.py $<TARGET_FILE:zorv> ${runtime} ${scenario})
    set_tests_properties(cli/http_server/${scenario}/${runtime} PROPERTIES TIMEOUT 120)
  endforeach()
endforeach()
# Shared globals and the handler's temporary name: the VM's way of calling.
add_test(NAME cli/http_server/globals/vm
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/server_cases.py $<TARGET_FILE:zorv> vm globals)
set_tests_properties(cli/http_server/globals/vm PROPERTIES TIMEOUT 120)
