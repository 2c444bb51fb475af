# The shared JSON Schema test suite's draft 6 and 7 cases that the dialect
# can express, through the zorv binary (skipped where the suite is absent).
add_test(NAME cli/json_schema/test_suite
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/cli/json_schema/test_suite.py $<TARGET_FILE:zorv>
                 /usr/share/json-schema-test-suite/tests)
set_tests_properties(cli/json_schema/test_suite PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
