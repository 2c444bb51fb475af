// Fixture output normalisation.
#include "main/test_output_normalization.hpp"

#include <optional>
#include <vector>

#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Tests against a fixed list, so the result does not depend on the locale. Zero-width U+200B, one
// past the range in the default case, does not count as white space.
bool is_white_space(uint32_t cp) {
    if (cp >= 0x09 && cp <= 0x0D) return true;
    switch (cp) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The code point that starts at i and its length; an invalid byte counts
// as one non-space character.
std::pair<uint32_t, size_t> code_point_at(std::string_view text, size_t i) {
    // Without the cast a byte from 0x80 up would be negative where char is signed and would pass
    // as ASCII.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return {c, 1};
    size_t len = utf8_sequence_length(text, i);
    if (len == 0) return {0xFFFD, 1};
    return {utf8_decode(text, i, len), len};
}

// The start of the last code point that ends at `end`.
size_t previous_start(std::string_view text, size_t end) {
    // Needs end > 0. The loop steps back over at most three continuation bytes, as a UTF-8
    // character has at most four bytes.
    size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
}

void replace_all(std::string& line, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = line.find(from, at)) != std::string::npos) {
        line.replace(at, from.size(), to);
        // Moves past the inserted text so that it is not searched again. `from` must not be empty,
        // or the loop would not end.
        at += to.size();
    }
}

// The kept line, rewritten, or nothing for a dropped line.
std::optional<std::string> normalized_line(std::string_view line) {
    if (line.starts_with("Compiler optimization:")) return std::nullopt;
    size_t remark = line.find(" (took ~");
    if (remark != std::string_view::npos) {
        size_t close = line.find("ms)", remark);
        if (close != std::string_view::npos) {
            std::string out(line.substr(0, remark));
            // Skips the three characters of "ms)", so "ok (took ~12ms) done" becomes "ok done".
            out.append(line.substr(close + 3));
            return out;
        }
    }
    std::string out(line);
    replace_all(out, "[TAVVM001]", "[ZORVVM001]");
    return out;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        auto [cp, len] = code_point_at(text, start);
        if (!is_white_space(cp)) break;
        start += len;
    }
    size_t end = text.size();
    while (end > start) {
        size_t begin = previous_start(text, end);
        auto [cp, len] = code_point_at(text, begin);
        // The length check stops the trim at a stray continuation byte: for the bytes 0x20 0x80
        // the step back lands on the space, whose length of 1 does not reach the end.
        if (begin + len != end || !is_white_space(cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string normalize_fixture_output(std::string_view text) {
    std::string joined;
    bool first = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t newline = text.find('\n', start);
        size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(start, end - start);
        if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        start = newline == std::string_view::npos ? text.size() : newline + 1;
        std::optional<std::string> kept = normalized_line(line);
        if (!kept) continue;
        // Written ahead of each kept line but the first, so a dropped line leaves no blank line
        // behind.
        if (!first) joined.push_back('\n');
        joined += *kept;
        first = false;
    }
    // Copied because the trimmed view points into the local string.
    return std::string(trim_unicode_whitespace(joined));
}

}  // namespace zorv
