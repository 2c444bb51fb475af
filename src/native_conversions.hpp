#pragma once
// Small conversions that native families share: header values, query
// pairs, separated lists and the text of value slices. Each one maps a
// whole input and reports the first item that does not fit.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "result.hpp"

namespace zorv {

// Checks UTF-8 one byte at a time, so decoders can judge a stream without
// buffering it; a sequence still open at the end is the caller's to judge.
struct Utf8Validator {
    bool started = false;
    bool valid = false;
    uint8_t remaining = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    void push_byte(uint8_t byte);
};

// Header text is visible ASCII or tab; anything else is not sent as text.
bool is_header_text(std::string_view value);
Result<std::vector<std::string>, std::string> http_header_pairs(std::span<const std::string> values);
std::vector<Value> http_header_text_values(std::span<const std::string> values);

// Form encoding: unreserved bytes kept, others %XX, spaces as "+".
std::string encode_query_component(std::string_view text);
std::vector<std::string> encode_query_pairs(std::span<const std::pair<std::string, std::string>> pairs);

// Trimmed, ASCII-lower-cased pieces between separators; empty ones dropped.
std::vector<std::string> split_lines_on_byte(std::string_view text, char separator);

std::vector<std::string> values_to_repr_strings(std::span<const Value> values);
Result<std::vector<std::string>, std::string> values_to_display_strings(std::span<const Value> values);

}  // namespace zorv
