# The language server driven by a small client of our own (exact bytes)
# and by a JSON-RPC peer library.
add_test(NAME cli/lsp/protocol
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lsp_protocol.py $<TARGET_FILE:zorv>)
set_tests_properties(cli/lsp/protocol PROPERTIES TIMEOUT 120)
add_test(NAME cli/lsp/peer
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lsp_peer.py $<TARGET_FILE:zorv>)
set_tests_properties(cli/lsp/peer PROPERTIES TIMEOUT 120)
