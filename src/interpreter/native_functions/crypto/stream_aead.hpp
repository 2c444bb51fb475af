#pragma once
// Stream AEAD files: a 21-byte header ("ZORVAEAD", "1", an 8-byte random
// nonce prefix, the chunk size) and AES-256-GCM frames, each bound to the
// header and its own kind, index and length, closed by a final frame that
// carries the count of data frames. Output goes to a private temporary file
// beside the destination and is published by hard link, never replacing a
// name; nothing is published unless the whole input checked out.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

inline constexpr int64_t kStreamAeadMinChunk = 4096;
inline constexpr int64_t kStreamAeadMaxChunk = 16777216;

// What a finished call reports.
struct StreamAeadSummary {
    bool temporary_removed = false;
    std::string temporary_path;
    int64_t chunk_size = 0;
    int64_t chunks = 0;
    int64_t bytes_in = 0;   // plaintext read (encryption)
    int64_t bytes_out = 0;  // file bytes written (encryption) or plaintext written (decryption)
    std::string plaintext_sha256;
};

// ".{name}.zorv-stream-{uuid}" in the destination's directory, "output"
// standing in for a missing or non-UTF-8 name.
Result<std::string, std::string> stream_aead_temporary_path(std::string_view output_path);

Result<StreamAeadSummary, std::string> encrypt_stream_aead_file(const std::string& input_path,
                                                                const std::string& output_path, std::string_view key,
                                                                int64_t chunk_size);

Result<StreamAeadSummary, std::string> decrypt_stream_aead_file(const std::string& input_path,
                                                                const std::string& output_path, std::string_view key);

}  // namespace zorv
