// Plain bytes are copied in runs; only the bytes that need a look stop the
// scan, so ASCII-heavy text costs one table read a byte.
#include "builtins/json_escape.hpp"

#include <array>

#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// How a byte is written: copied, escaped, or the start of a multi-byte
// sequence that must be checked. DEL is marked for a look, being plain in
// JSON and escaped in TOML.
enum class ByteClass : uint8_t { Plain, Escape, Multi };

constexpr auto kByteClasses = [] {
    std::array<ByteClass, 256> table{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20 || b == '"' || b == '\\' || b == 0x7F) {
            table[b] = ByteClass::Escape;
        } else if (b >= 0x80) {
            table[b] = ByteClass::Multi;
        } else {
            table[b] = ByteClass::Plain;
        }
    }
    return table;
}();

void append_escape(std::string& out, unsigned char byte, bool upper_hex) {
    switch (byte) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    const char* hex = upper_hex ? "0123456789ABCDEF" : "0123456789abcdef";
    char escaped[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
    out.append(escaped, 6);
}

}  // namespace

std::optional<size_t> append_json_string(std::string& out, std::string_view text, JsonEscapes escapes) {
    out.push_back('"');
    size_t i = 0;
    size_t run_start = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        ByteClass kind = kByteClasses[byte];
        if (kind == ByteClass::Plain || (byte == 0x7F && !escapes.escape_delete)) {
            ++i;
            continue;
        }
        if (kind == ByteClass::Multi) {
            size_t length = escapes.non_utf8 == NonUtf8::Keep ? 1 : utf8_sequence_length(text, i);
            if (length > 0) {
                i += length;
                continue;
            }
            if (escapes.non_utf8 == NonUtf8::Stop) return i;
            out.append(text.data() + run_start, i - run_start);
            out += "\xEF\xBF\xBD";
            run_start = ++i;
            continue;
        }
        out.append(text.data() + run_start, i - run_start);
        append_escape(out, byte, escapes.upper_hex);
        run_start = ++i;
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out.push_back('"');
    return std::nullopt;
}

}  // namespace zorv
