#pragma once
// Small conversions that native families share: header values, query
// pairs, separated lists and the text of value slices. Each one maps a
// whole input and reports the first item that does not fit.
#include <cstdint>
#include <optional>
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

// One chat message as text; name is empty when the message has none.
struct AiMessage {
    std::string role;
    std::string content;
    std::optional<std::string> name;
};
// Checks each message dictionary in order; `native` names the caller in messages.
Result<std::vector<AiMessage>, std::string> ai_messages_from_values(std::string_view native,
                                                                    std::span<const Value> messages);

// The (key, value) pairs of a text-keyed dictionary whose values are Str.
std::vector<std::pair<std::string, std::string>> http_map_entry_strings(const DictMap& map);

// "{key}: {debug value}" for each key, in the given order; keys come from the map.
std::vector<std::string> dict_entries_to_repr_strings(std::span<const std::string> keys, const DictMap& map);

std::vector<std::string> values_to_repr_strings(std::span<const Value> values);
Result<std::vector<std::string>, std::string> values_to_display_strings(std::span<const Value> values);

}  // namespace zorv
