// UTF-8 validation and decoding without allocation.
#include "support/utf8_text.hpp"

#include <cstring>

namespace zorv {

size_t utf8_sequence_length(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Leads below 0xC2 are ASCII, continuation bytes or overlong forms. ASCII therefore also gives
    // 0, and callers must handle it before asking.
    size_t len = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    unsigned char second = byte(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
    if (lead == 0xED && second > 0x9F) return 0;  // surrogate
    if (lead == 0xF0 && second < 0x90) return 0;  // overlong
    if (lead == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
    return len;
}

bool is_valid_utf8(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // Skip ASCII eight bytes at a time: sources are mostly ASCII.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // Leaves i at the start of the mixed word; the code below then steps over its ASCII
            // bytes singly until it meets the multi-byte lead.
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t len = utf8_sequence_length(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

namespace {

// Bytes at text[i] that begin a valid sequence but stop short of one: they
// are replaced together, as one U+FFFD.
size_t invalid_prefix_length(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t len = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (len == 0) return 1;
    size_t k = 1;
    // Stops at the first byte that cannot continue the sequence. E2 82 41 gives 2, so one
    // replacement covers E2 82 and 41 is kept. ED A0 80 fails at the second byte and gives 1; the
    // two bytes left are stray, so three replacements result.
    for (; k < len && i + k < text.size(); ++k) {
        unsigned char next = byte(i + k);
        unsigned char low = 0x80, high = 0xBF;
        if (k == 1 && lead == 0xE0) low = 0xA0;
        if (k == 1 && lead == 0xED) high = 0x9F;
        if (k == 1 && lead == 0xF0) low = 0x90;
        if (k == 1 && lead == 0xF4) high = 0x8F;
        if (next < low || next > high) break;
    }
    return k;
}

}  // namespace

std::string lossy_utf8_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // A starting size, not a limit: a single bad byte becomes three bytes, so the output can
    // outgrow it.
    out.reserve(bytes.size() + 8);
    size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        if (size_t len = utf8_sequence_length(bytes, i)) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        out.append("\xEF\xBF\xBD");
        // The prefix length is at least 1, so the loop always advances.
        i += invalid_prefix_length(bytes, i);
    }
    return out;
}

// Checks nothing: the caller must pass a length that matches a valid sequence inside the text, and
// any value other than 1 to 3 is read as 4. For E2 82 AC the parts are 0x2000, 0x80 and 0x2C,
// giving U+20AC.
uint32_t utf8_decode(std::string_view text, size_t i, size_t length) {
    auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[k])); };
    switch (length) {
        case 1: return byte(i);
        case 2: return ((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        case 3: return ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        default:
            return ((byte(i) & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                   ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    }
}

}  // namespace zorv
