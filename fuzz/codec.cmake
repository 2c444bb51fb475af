# The stream AEAD reader and the range decoders, each with just the sources
# it exercises, so a fuzz build compiles a handful of files.
set(ZORV_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
function(zorv_codec_fuzz_target name)
  if(TARGET fuzz_${name})
    return()
  endif()
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp ${ARGN})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(fuzz_${name} PRIVATE ${ZORV_FUZZ_FLAGS})
  target_link_options(fuzz_${name} PRIVATE ${ZORV_FUZZ_FLAGS})
  target_link_libraries(fuzz_${name} PRIVATE OpenSSL::Crypto PkgConfig::ICU_UC PkgConfig::UUID)
  set_target_properties(fuzz_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endfunction()
set(codec_src ${CMAKE_SOURCE_DIR}/src)
zorv_codec_fuzz_target(stream_aead_reader
  ${codec_src}/interpreter/native_functions/crypto/stream_aead.cpp ${codec_src}/interpreter/native_functions/crypto/stream_io.cpp
  ${codec_src}/interpreter/native_functions/crypto/stream_output.cpp ${codec_src}/files/atomic_publish.cpp ${codec_src}/files/plain_io.cpp
  ${codec_src}/files/confined_path.cpp ${codec_src}/support/utf8_text.cpp ${codec_src}/builtins/random.cpp)
zorv_codec_fuzz_target(range_decoders
  ${codec_src}/interpreter/native_functions/crypto/range_decode_transfer.cpp ${codec_src}/builtins/base64_codec.cpp ${codec_src}/builtins/charset.cpp
  ${codec_src}/builtins/charset_decoders.cpp ${codec_src}/builtins/charset_table.cpp ${codec_src}/support/utf8_text.cpp)
