# The URL parser alone, with its own copy of the two sources it needs.
add_executable(fuzz_whatwg_url ${CMAKE_CURRENT_LIST_DIR}/whatwg_url_fuzz.cpp
               ${CMAKE_SOURCE_DIR}/src/net/whatwg_url.cpp ${CMAKE_SOURCE_DIR}/src/support/utf8_text.cpp)
target_include_directories(fuzz_whatwg_url PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_whatwg_url PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_whatwg_url PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_whatwg_url PRIVATE PkgConfig::ICU_UC)
