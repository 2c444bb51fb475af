# The programs of examples/ with fixed inputs, on both runtimes.
foreach(runtime vm interp)
  foreach(example word_freq json_to_csv notes_api)
    add_test(NAME cli/examples/${example}/${runtime}
             COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/examples_cases.py $<TARGET_FILE:zorv> ${runtime} ${example})
    set_tests_properties(cli/examples/${example}/${runtime} PROPERTIES TIMEOUT 120)
  endforeach()
endforeach()
