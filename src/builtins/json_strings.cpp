/*
 * Reads two narrow JSON shapes straight into strings, an object whose values are all strings and
 * an array of strings, without building script values. One cursor is handed by reference from
 * helper to helper and only moves forward, apart from a one-byte step back before a bad escape is
 * reported. Both entry points run in the same order: opening bracket, elements with a separator
 * check after each, then a check that only white space is left. The first fault ends the read, and
 * its text carries the cursor's line and column, so where a helper leaves the cursor on failure
 * decides the position reported.
 */
#include "builtins/json_strings.hpp"

#include <optional>

#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// A cursor over the document that knows its line and column.
struct JsonCursor {
    // A view, so the caller's buffer must outlive the cursor; the strings read from it are copies.
    std::string_view text;
    size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    // Does no bounds check, so at_end() must have been ruled out first.
    char peek() const { return text[pos]; }

    // Line and column (1-based, columns counted in bytes) of the current byte.
    std::string where() const {
        size_t line = 1;
        size_t column = 1;
        for (size_t i = 0; i < pos && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
    std::string fault(std::string_view what) const { return std::string(what) + where(); }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos;
    }
};

// The name of the JSON kind that starts with this byte, for type faults.
std::string_view kind_starting_with(char c) {
    // Judges by the first byte alone, without checking the rest of the token. An empty result
    // means that no JSON value starts this way, which callers report as "expected value".
    switch (c) {
        case '{': return "map";
        case '[': return "sequence";
        case '"': return "string";
        case 't': case 'f': return "boolean";
        case 'n': return "null";
        default: return (c == '-' || (c >= '0' && c <= '9')) ? "number" : "";
    }
}

// Four hex digits in either case, moving the cursor only on success, so a bad digit is reported at
// the start of the group.
std::optional<uint32_t> read_hex4(JsonCursor& c) {
    if (c.pos + 4 > c.text.size()) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        char h = c.text[c.pos + i];
        // Earlier digits move up one hex place: "20AC" grows as 0x2, 0x20, 0x20A, 0x20AC.
        value <<= 4;
        if (h >= '0' && h <= '9') value |= static_cast<uint32_t>(h - '0');
        else if (h >= 'a' && h <= 'f') value |= static_cast<uint32_t>(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F') value |= static_cast<uint32_t>(h - 'A' + 10);
        else return std::nullopt;
    }
    c.pos += 4;
    return value;
}

// \uXXXX after the backslash and 'u', with surrogate pairs joined.
Status<std::string> read_unicode_escape(JsonCursor& c, std::string& out) {
    auto first = read_hex4(c);
    if (!first) return fail(c.fault("invalid escape"));
    uint32_t cp = *first;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(c.fault("lone trailing surrogate in hex escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (c.pos + 2 > c.text.size() || c.text[c.pos] != '\\' || c.text[c.pos + 1] != 'u') {
            return fail(c.fault("unexpected end of hex escape"));
        }
        c.pos += 2;
        auto second = read_hex4(c);
        if (!second || *second < 0xDC00 || *second > 0xDFFF) {
            return fail(c.fault("lone leading surrogate in hex escape"));
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    utf8_append(out, cp);
    return Unit{};
}

// A string token; the cursor is on its opening quote.
Result<std::string, std::string> read_string(JsonCursor& c) {
    ++c.pos;
    std::string out;
    while (true) {
        if (c.at_end()) return fail(c.fault("EOF while parsing a string"));
        char ch = c.peek();
        if (ch == '"') {
            ++c.pos;
            return out;
        }
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be refused here as control characters.
        if (static_cast<unsigned char>(ch) < 0x20) {
            return fail(c.fault("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (ch != '\\') {
            out.push_back(ch);
            ++c.pos;
            continue;
        }
        ++c.pos;
        if (c.at_end()) return fail(c.fault("EOF while parsing a string"));
        char escape = c.peek();
        // The letter is consumed before the switch because read_unicode_escape expects the cursor
        // on the first hex digit.
        ++c.pos;
        switch (escape) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u':
                if (auto status = read_unicode_escape(c, out); !status) return fail(std::move(status).error());
                break;
            // Steps back so that the position names the unknown letter, not the byte after it.
            default: --c.pos; return fail(c.fault("invalid escape"));
        }
    }
}

// A string where the grammar needs one; other kinds are type faults.
Result<std::string, std::string> expect_string(JsonCursor& c) {
    if (c.at_end()) return fail(c.fault("EOF while parsing a value"));
    if (c.peek() == '"') return read_string(c);
    std::string_view kind = kind_starting_with(c.peek());
    if (kind.empty()) return fail(c.fault("expected value"));
    return fail(c.fault("invalid type: " + std::string(kind) + ", expected a string"));
}

// Only white space may follow the document.
Status<std::string> expect_end(JsonCursor& c) {
    c.skip_space();
    if (!c.at_end()) return fail(c.fault("trailing characters"));
    return Unit{};
}

// The opening bracket of the top-level value.
Status<std::string> expect_open(JsonCursor& c, char open, std::string_view expected) {
    c.skip_space();
    if (c.at_end()) return fail(c.fault("EOF while parsing a value"));
    if (c.peek() == open) {
        ++c.pos;
        return Unit{};
    }
    std::string_view kind = kind_starting_with(c.peek());
    if (kind.empty()) return fail(c.fault("expected value"));
    return fail(c.fault("invalid type: " + std::string(kind) + ", expected " + std::string(expected)));
}

// After an element: true at the closing bracket, false after a comma.
Result<bool, std::string> list_step(JsonCursor& c, char close, std::string_view what) {
    c.skip_space();
    if (c.at_end()) return fail(c.fault("EOF while parsing " + std::string(what)));
    if (c.peek() == close) {
        ++c.pos;
        return true;
    }
    if (c.peek() != ',') return fail(c.fault("expected `,` or `" + std::string(1, close) + "`"));
    ++c.pos;
    // Looking past the comma lets ["a",] be reported as a trailing comma rather than a bad
    // element. If the text ends here, false is returned and the caller's next read reports the
    // early end.
    c.skip_space();
    if (!c.at_end() && c.peek() == close) return fail(c.fault("trailing comma"));
    return false;
}

}  // namespace

// Members are appended in document order, and a repeated name is not merged or refused here.
Result<StringMembers, std::string> parse_json_string_object(std::string_view text) {
    JsonCursor c{text};
    if (auto open = expect_open(c, '{', "a map"); !open) return fail(std::move(open).error());
    StringMembers members;
    c.skip_space();
    // The empty object is settled before the loop, which requires a name on every pass.
    if (!c.at_end() && c.peek() == '}') {
        ++c.pos;
    } else {
        while (true) {
            c.skip_space();
            if (c.at_end()) return fail(c.fault("EOF while parsing an object"));
            if (c.peek() != '"') return fail(c.fault("key must be a string"));
            auto key = read_string(c);
            if (!key) return fail(std::move(key).error());
            c.skip_space();
            if (c.at_end()) return fail(c.fault("EOF while parsing an object"));
            if (c.peek() != ':') return fail(c.fault("expected `:`"));
            ++c.pos;
            c.skip_space();
            auto value = expect_string(c);
            if (!value) return fail(std::move(value).error());
            members.emplace_back(std::move(key).value(), std::move(value).value());
            auto closed = list_step(c, '}', "an object");
            if (!closed) return fail(std::move(closed).error());
            if (*closed) break;
        }
    }
    if (auto end = expect_end(c); !end) return fail(std::move(end).error());
    return members;
}

// Shares its steps with the object reader, but an early end where an element is due is worded by
// expect_string as a missing value.
Result<std::vector<std::string>, std::string> parse_json_string_array(std::string_view text) {
    JsonCursor c{text};
    if (auto open = expect_open(c, '[', "a sequence"); !open) return fail(std::move(open).error());
    std::vector<std::string> items;
    c.skip_space();
    if (!c.at_end() && c.peek() == ']') {
        ++c.pos;
    } else {
        while (true) {
            c.skip_space();
            auto item = expect_string(c);
            if (!item) return fail(std::move(item).error());
            items.push_back(std::move(item).value());
            auto closed = list_step(c, ']', "a list");
            if (!closed) return fail(std::move(closed).error());
            if (*closed) break;
        }
    }
    if (auto end = expect_end(c); !end) return fail(std::move(end).error());
    return items;
}

}  // namespace zorv
