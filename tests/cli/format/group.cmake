# The formatter over the whole case corpus: idempotent, and formatted plain
# run cases behave as before.
add_test(NAME cli/format/corpus
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/corpus.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/format/corpus PROPERTIES TIMEOUT 900)
# Writing back: texts, statuses, modes, links and failed writes.
add_test(NAME cli/format/write_back
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/write_back.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/format/write_back PROPERTIES TIMEOUT 120)
