#include "agent_project/key_forms.hpp"

#include <algorithm>

#include "builtins/csv_uri.hpp"
#include "builtins/json_escape.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

void append_unicode_escape(std::string& out, uint32_t unit, bool upper_hex) {
    const char* hex = upper_hex ? "0123456789ABCDEF" : "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
}

// Every character past ASCII as \uXXXX, astral ones as a surrogate pair.
std::string ascii_only(std::string_view text, bool upper_hex) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 0 : utf8_sequence_length(text, i);
        if (length == 0) {
            out.push_back(text[i++]);
            continue;
        }
        uint32_t cp = utf8_decode(text, i, length);
        i += length;
        if (cp < 0x10000) {
            append_unicode_escape(out, cp, upper_hex);
        } else {
            cp -= 0x10000;
            append_unicode_escape(out, 0xD800 + (cp >> 10), upper_hex);
            append_unicode_escape(out, 0xDC00 + (cp & 0x3FF), upper_hex);
        }
    }
    return out;
}

// The short escapes of the one JSON string writer, without the quotes.
std::string short_escaped(std::string_view key, bool upper_hex) {
    std::string quoted;
    append_json_string(quoted, key, JsonEscapes{NonUtf8::Keep, upper_hex, false});
    return quoted.substr(1, quoted.size() - 2);
}

// What JSON must escape, all as \u00XX.
std::string unicode_escaped(std::string_view key, bool upper_hex) {
    std::string out;
    for (char c : key) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || c == '\\') {
            append_unicode_escape(out, byte, upper_hex);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string lower_percent_digits(std::string text) {
    for (size_t at = text.find('%'); at != std::string::npos && at + 2 < text.size(); at = text.find('%', at + 3)) {
        for (size_t k = at + 1; k <= at + 2; ++k) {
            if (text[k] >= 'A' && text[k] <= 'F') text[k] = static_cast<char>(text[k] - 'A' + 'a');
        }
    }
    return text;
}

void add_percent_forms(std::vector<std::string>& forms, std::string_view key) {
    std::string strict = encode_uri_component_value(key);
    std::string marks = strict;
    for (auto [from, to] : {std::pair{"%21", "!"}, {"%2A", "*"}, {"%27", "'"}, {"%28", "("}, {"%29", ")"}}) {
        marks = replace_all(std::move(marks), from, to);
    }
    for (const std::string& upper : {strict, marks}) {
        for (const std::string& spaced : {upper, replace_all(upper, "%20", "+")}) {
            forms.push_back(spaced);
            forms.push_back(lower_percent_digits(spaced));
        }
    }
}

}  // namespace

std::vector<std::string> shown_key_forms(std::string_view key) {
    std::vector<std::string> forms{std::string(key)};
    if (key.empty()) return forms;
    for (bool upper_hex : {false, true}) {
        for (const std::string& escaped : {short_escaped(key, upper_hex), unicode_escaped(key, upper_hex)}) {
            forms.push_back(escaped);
            forms.push_back(ascii_only(escaped, upper_hex));
        }
    }
    // A JSON text carried inside another JSON string (a logged request body).
    forms.push_back(short_escaped(short_escaped(key, false), false));
    add_percent_forms(forms, key);
    std::vector<std::string> distinct;
    for (std::string& form : forms) {
        if (std::find(distinct.begin(), distinct.end(), form) == distinct.end()) distinct.push_back(std::move(form));
    }
    return distinct;
}

}  // namespace zorv
