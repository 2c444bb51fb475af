# Request bodies, upload routes and streaming answers of script servers,
# driven over loopback on both runtimes.
foreach(runtime vm interpreter)
  foreach(driver uploads bodies streaming)
    set(name cli/http_upload/${driver}/${runtime})
    add_test(NAME ${name} COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/${driver}.py $<TARGET_FILE:zorv> ${runtime})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  endforeach()
  set_tests_properties(cli/http_upload/streaming/${runtime} PROPERTIES FIXTURES_REQUIRED http_peers
                       ENVIRONMENT "ZORV_HTTP_PEERS=${ZORV_HTTP_PEER_DIR}")
endforeach()
