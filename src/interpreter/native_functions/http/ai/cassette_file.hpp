#pragma once
// The text form of one recorded AI exchange: what the writer produces and
// what the reader accepts (members in any order or positionally as an
// array, unknown members ignored, a repeated member refused).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace zorv {

struct StoredAiCassette {
    int64_t version = 1;
    // request_meta
    std::string hash;
    std::string surface;
    std::string endpoint;
    std::string model;
    nlohmann::ordered_json normalized;
    // response
    int64_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The cassette's text: pretty JSON, two spaces a level, members in the
// order of the struct, no newline after the closing brace.
Result<std::string, std::string> write_stored_ai_cassette(const StoredAiCassette& cassette);

// The cassette read back, or why the text is not one (the JSON reader's
// message with its line and column, or the member at fault).
Result<StoredAiCassette, std::string> read_stored_ai_cassette(std::string_view text);

}  // namespace zorv
