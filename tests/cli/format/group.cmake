# The formatter over the whole case corpus: idempotent, and formatted plain
# run cases behave as before.
add_test(NAME cli/format/corpus
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/corpus.sh $<TARGET_FILE:zorv>)
set_tests_properties(cli/format/corpus PROPERTIES TIMEOUT 900)
