// Shared text helpers of completion and hover.
#include "source_tools/lsp_queries/query_text.hpp"

#include <vector>

#include "builtins/unicode_props.hpp"
#include "errors/errors.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Cuts UTF-8 source text by line and character and formats checker types for display. A character
// here is one code point, so columns are neither byte offsets nor counts of visible glyphs. The
// slicing helpers return views into the text they are given, which must outlive them, while the
// detail builders return strings of their own. Hover chains them: the line, the characters before
// the cursor, the trimmed text, then its last word.
std::optional<std::string_view> query_source_line(std::string_view text, uint64_t number) {
    if (number == 0) return std::nullopt;
    size_t begin = 0;
    for (uint64_t line = 1; line < number; ++line) {
        size_t feed = text.find('\n', begin);
        if (feed == std::string_view::npos) return std::nullopt;
        begin = feed + 1;
    }
    // A final line feed opens no further line.
    if (begin == text.size() && number > 1) return std::nullopt;
    size_t feed = text.find('\n', begin);
    std::string_view line = text.substr(begin, feed == std::string_view::npos ? std::string_view::npos : feed - begin);
    // Only a `\r` with a line feed after it belongs to the line ending; one at the very end of the
    // text stays as content.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view first_chars(std::string_view line, uint64_t count) {
    uint64_t seen = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls on
        // a character boundary. For `éa` and a count of 1 the loop stops at byte 2 and returns
        // both bytes of `é`.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (seen == count) return line.substr(0, i);
        ++seen;
    }
    return line;
}

std::string_view trailing_ascii_word(std::string_view text) {
    size_t start = text.size();
    while (start > 0) {
        char c = text[start - 1];
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) break;
        --start;
    }
    return text.substr(start);
}

// The index must be below the text's size, since the byte is read unchecked. The length is at
// least 1 even for an invalid byte, so loops that step by it come to an end.
std::pair<uint32_t, size_t> code_point_at(std::string_view text, size_t i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return {byte, 1};
    size_t length = utf8_sequence_length(text, i);
    if (length == 0) return {0xFFFD, 1};
    return {utf8_decode(text, i, length), length};
}

// One forward pass does both ends: `begin` stays at the first visible character and `end` moves
// past each later one. `  a b ` gives 2 and 5, hence `a b`, or `  a b` when leading space is kept.
// Text of white space alone leaves both at 0 and comes out empty.
std::string_view trim_white_space(std::string_view text, bool leading) {
    size_t begin = 0;
    size_t end = 0;
    bool seen = false;
    for (size_t i = 0; i < text.size();) {
        auto [cp, length] = code_point_at(text, i);
        if (!is_unicode_white_space(cp)) {
            if (!seen) begin = i;
            seen = true;
            end = i + length;
        }
        i += length;
    }
    if (!leading) begin = 0;
    return text.substr(begin, end - begin);
}

std::string typed_detail(std::string_view name, const std::optional<Type>& type) {
    std::string out(name);
    out += ": ";
    out += type_display(type ? *type : Type::simple(Type::Kind::Any));
    return out;
}

std::string signature_detail(std::string_view name, const FunctionSignature& signature) {
    std::vector<Type> params;
    params.reserve(signature.params.size());
    for (const auto& param : signature.params) params.push_back(param ? *param : Type::simple(Type::Kind::Any));
    Type result = signature.return_type ? *signature.return_type : Type::simple(Type::Kind::Any);
    return format_function_signature(name, params, result);
}

}  // namespace zorv
