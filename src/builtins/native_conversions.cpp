/*
 * Turns script values and raw text into the plain strings and lists that native functions work
 * with, and checks text on the way. The functions are largely independent of one another, and the
 * lists they build follow the order of their input. Those that return a Result stop at the first
 * bad item and hand back only a message, while the filtering ones leave out what does not fit and
 * carry on. The UTF-8 check differs in that it keeps its state in a validator object and is fed
 * one byte at a time.
 */
#include "builtins/native_conversions.hpp"

#include <filesystem>

#include "builtins/debug.hpp"
#include "builtins/numbers.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

// The allowed first continuation range for a lead byte; false for a byte
// that cannot start a sequence.
bool start_sequence(Utf8Validator& v, uint8_t byte) {
    v.low = 0x80;
    v.high = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        v.remaining = 1;
    } else if (byte == 0xE0) {
        // After E0, a second byte below A0 would spell a character that fits in two bytes, an
        // overlong form UTF-8 forbids.
        v.remaining = 2, v.low = 0xA0;
    } else if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) {
        v.remaining = 2;
    } else if (byte == 0xED) {
        // ED followed by A0 or more would encode the surrogates U+D800 to U+DFFF, which are not
        // characters.
        v.remaining = 2, v.high = 0x9F;
    } else if (byte == 0xF0) {
        // The same overlong rule for four bytes: F0 with less than 90 would fit in three.
        v.remaining = 3, v.low = 0x90;
    } else if (byte >= 0xF1 && byte <= 0xF3) {
        v.remaining = 3;
    } else if (byte == 0xF4) {
        // F4 followed by 90 or more would lie beyond U+10FFFF, the last code point.
        v.remaining = 3, v.high = 0x8F;
    } else {
        // Reached by stray continuation bytes 80 to BF, by C0 and C1, and by F5 to FF.
        return false;
    }
    return true;
}

}  // namespace

// Once a byte is refused, `valid` stays false for all later ones. The end of the input is not seen
// here: after E2 82, `valid` is still true while `remaining` is 1, so a cut-off sequence shows
// only in `remaining`.
void Utf8Validator::push_byte(uint8_t byte) {
    if (!started) started = valid = true;
    if (!valid) return;
    if (remaining > 0) {
        if (byte < low || byte > high) {
            valid = false;
            return;
        }
        --remaining;
        // The narrowed range applies only to the byte right after the lead. Without this reset the
        // valid sequence E0 A0 80 would fail on its last byte.
        low = 0x80;
        high = 0xBF;
        return;
    }
    if (byte < 0x80) return;
    if (!start_sequence(*this, byte)) valid = false;
}

bool is_header_text(std::string_view value) {
    // The unsigned type matters: as a signed char, a byte above 7F would turn negative. An empty
    // value passes.
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

Result<std::vector<std::string>, std::string> http_header_pairs(std::span<const std::string> values) {
    std::vector<std::string> out;
    for (const std::string& value : values) {
        // One unsuitable value fails the whole list, whereas http_header_text_values just leaves
        // it out.
        if (!is_header_text(value)) return fail(std::string("failed to convert header to a str"));
        out.push_back(value);
    }
    return out;
}

std::vector<Value> http_header_text_values(std::span<const std::string> values) {
    std::vector<Value> out;
    for (const std::string& value : values) {
        if (is_header_text(value)) out.push_back(value_string_from_str(value));
    }
    return out;
}

std::string encode_query_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Works on bytes, not characters, so "é" in UTF-8 becomes "%C3%A9" and "a b&c" becomes
    // "a+b%26c". Being unsigned also keeps both kHex indexes within 0 to 15.
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            encoded.push_back('+');  // the same as encoding then replacing every "%20"
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0xF]);
        }
    }
    return encoded;
}

std::vector<std::string> encode_query_pairs(std::span<const std::pair<std::string, std::string>> pairs) {
    std::vector<std::string> out;
    // Key and value are encoded before they are joined, so a "=" inside either becomes "%3D" and
    // the one added here remains the only separator.
    for (const auto& [key, value] : pairs) out.push_back(encode_query_component(key) + "=" + encode_query_component(value));
    return out;
}

std::vector<std::string> split_lines_on_byte(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    // When no separator is left, `end` is the text's size and `start` moves one past it, which
    // ends the loop. With ',' the text "A, ,b" gives "a" and "b", as the blank piece is dropped.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = trim_unicode_space(text.substr(start, end - start));
        if (!piece.empty()) {
            std::string lowered(piece);
            for (char& c : lowered) {
                // Only ASCII letters change, so the bytes of multi-byte characters are left
                // intact.
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            out.push_back(std::move(lowered));
        }
        start = end + 1;
    }
    return out;
}

namespace {

// The message field `key` when it holds a Str, else nothing.
const std::string* message_text(const Value& message, std::string_view key) {
    if (!message.is(ValueTag::Dict)) return nullptr;
    const Value* field = message.dict().find(key);
    // The pointer refers into the message and is valid only as long as the message is. Null covers
    // a non-Dict message, a missing field and a field of another kind alike.
    return field && field->is(ValueTag::Str) ? &field->text() : nullptr;
}

}  // namespace

Result<std::vector<AiMessage>, std::string> ai_messages_from_values(std::string_view native,
                                                                    std::span<const Value> messages) {
    std::vector<AiMessage> out;
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string where = std::string(native) + "() requires messages[" + std::to_string(i) + "].";
        const std::string* role = message_text(messages[i], "role");
        // A message that is not a Dict is also reported here, as a fault of its role. Unlike the
        // role, the content may be empty.
        if (!role || role->empty()) return fail(where + "role to be a non-empty string");
        const std::string* content = message_text(messages[i], "content");
        if (!content) return fail(where + "content to be a string");
        AiMessage message{*role, *content, std::nullopt};
        // Presence is tested separately because message_text gives null both for an absent name,
        // which is allowed, and for one of the wrong kind, which is an error.
        bool has_name = messages[i].is(ValueTag::Dict) && messages[i].dict().find("name");
        if (has_name) {
            const std::string* name = message_text(messages[i], "name");
            if (!name) return fail(where + "name to be a string when provided");
            message.name = *name;
        }
        out.push_back(std::move(message));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> http_map_entry_strings(const DictMap& map) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry : map) {
        if (entry.value.is(ValueTag::Str)) out.emplace_back(entry.key->text, entry.value.text());
    }
    return out;
}

std::vector<std::string> dict_entries_to_repr_strings(std::span<const std::string> keys, const DictMap& map) {
    std::vector<std::string> out;
    for (const std::string& key : keys) {
        const Value* value = map.find(key);
        // The order follows `keys`, not the map, and a key the map lacks is still listed, as
        // "Null".
        out.push_back(key + ": " + (value ? format_value_debug(*value) : std::string("Null")));
    }
    return out;
}

std::vector<std::string> values_to_repr_strings(std::span<const Value> values) {
    std::vector<std::string> out;
    for (const Value& value : values) out.push_back(format_value_debug(value));
    return out;
}

Result<std::vector<std::string>, std::string> values_to_display_strings(std::span<const Value> values) {
    std::vector<std::string> out;
    for (const Value& value : values) {
        auto text = value_to_display_string(value);
        if (!text) return fail(std::move(text).error());
        out.push_back(std::move(text).value());
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> filter_strings_by_predicate(
    std::span<const std::pair<std::string, std::string>> headers, bool (*skip)(std::string_view name)) {
    std::vector<std::pair<std::string, std::string>> kept;
    kept.reserve(headers.size());
    for (const auto& [name, value] : headers) {
        // A null predicate keeps every header. The predicate sees the name as it was given, before
        // lowercasing, so it has to deal with case itself.
        if (skip && skip(name)) continue;
        std::string lower(name);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        kept.emplace_back(std::move(lower), value);
    }
    return kept;
}

std::vector<std::string> parse_cli_list_items(std::span<const CliListItem> items) {
    std::vector<std::string> names;
    for (const CliListItem& item : items) {
        if (!item.hidden) names.emplace_back(item.name);
    }
    return names;
}

bool same_path_components(std::string_view a, std::string_view b) {
    // Compares element by element without touching the file system: "a//b" equals "a/b", but
    // "a/./b" and "a/b/" do not.
    return std::filesystem::path(a) == std::filesystem::path(b);
}

}  // namespace zorv
