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
#include <variant>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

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

// Pieces between separators trimmed of Unicode white space and
// ASCII-lower-cased; empty ones dropped.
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

// The text of a JSON string (a list of key fields given as JSON holds
// nothing else); any JSON library value with is_string/get.
template <typename Json>
Result<std::string, std::string> next_string_key(const Json& value) {
    if (!value.is_string()) return fail(std::string("key must be string"));
    return value.template get<std::string>();
}

// Header pairs with the names in ASCII lower case, leaving out the names
// the predicate holds for (the redacted ones).
std::vector<std::pair<std::string, std::string>> filter_strings_by_predicate(
    std::span<const std::pair<std::string, std::string>> headers, bool (*skip)(std::string_view name));

// (value, key) pairs of an ordered map whose keys are variants, for the
// entries whose key holds text; in key order.
template <typename Map>
std::vector<std::pair<std::string, std::string>> pdf_btree_entries(const Map& map) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, value] : map) {
        if (const std::string* text = std::get_if<std::string>(&key)) entries.emplace_back(std::string(value), *text);
    }
    return entries;
}

// One choice of a closed word list as the driver offers it; hidden ones
// are accepted but never listed.
struct CliListItem {
    std::string_view name;
    bool hidden = false;
};
std::vector<std::string> parse_cli_list_items(std::span<const CliListItem> items);

// Whether two paths name the same place component by component ("a//b"
// and "a/b" agree).
bool same_path_components(std::string_view a, std::string_view b);

// The names of a name-keyed table (each entry a set of file paths) other
// than `current` and the excluded ones, whose paths meet one of `paths`.
template <typename Table, typename NameSet, typename PathSet>
std::vector<std::string> lsp_symbol_entries(const Table& table, std::string_view current, const NameSet& excluded,
                                            const PathSet& paths) {
    std::vector<std::string> names;
    for (const auto& [name, files] : table) {
        if (name == current || excluded.contains(name)) continue;
        bool meets = false;
        for (const auto& file : files) {
            for (const auto& path : paths) {
                if (same_path_components(file, path)) {
                    meets = true;
                    break;
                }
            }
            if (meets) break;
        }
        if (meets) names.emplace_back(name);
    }
    return names;
}

}  // namespace zorv
