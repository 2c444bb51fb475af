// Table-driven Base64 in one pass over the input.
#include "builtins/base64_codec.hpp"

#include <array>

namespace zorv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbol values run from 0 to 63, so this marker cannot be mistaken for one.
constexpr uint8_t kNotSymbol = 0xFF;

// Starts with every byte marked as no symbol, then fills in the 64 that are. The "=" sign stays
// marked, so callers must deal with padding before they look up a value.
constexpr std::array<uint8_t, 256> make_symbol_values() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kNotSymbol;
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<uint8_t, 256> kSymbolValues = make_symbol_values();

// The cast matters where char is signed: a byte from 0x80 up would otherwise become a negative
// index.
uint8_t symbol_value(char c) { return kSymbolValues[static_cast<uint8_t>(c)]; }

std::string invalid_symbol(std::string_view text, size_t index, bool last) {
    return std::string(last ? "Invalid last symbol " : "Invalid symbol ") +
           std::to_string(static_cast<uint8_t>(text[index])) + ", offset " + std::to_string(index) + ".";
}

// The count of data symbols before any padding, or the first symbol fault:
// a byte outside the alphabet, or data after "=".
Result<size_t, std::string> count_data_symbols(std::string_view text) {
    // Until the first "=" is met, data equals the text size, and the loop uses that as the sign
    // that no padding has been seen.
    size_t data = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            if (data == text.size()) data = i;
            continue;
        }
        // This test comes before the one for data after padding, so "Zg=!" blames the "!" at
        // offset 3, while "Zg=A" blames the "=" at offset 2.
        if (symbol_value(text[i]) == kNotSymbol) return fail(invalid_symbol(text, i, false));
        if (data != text.size()) return fail(invalid_symbol(text, data, false));
    }
    return data;
}

}  // namespace

size_t base64_encode_to(char* out, std::span<const uint8_t> data) {
    char* start = out;
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form 24 bits, read back as four 6-bit indexes. "Man" gives 0x4D616E, so 19,
        // 22, 5 and 46, which is "TWFu".
        uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    size_t rest = data.size() - i;
    // One or two bytes are left over. The missing low bits are zero, as the strict decoder
    // requires: "M" gives indexes 19 and 16, so "TQ==".
    if (rest > 0) {
        uint32_t group = uint32_t{data[i]} << 16;
        if (rest == 2) group |= uint32_t{data[i + 1]} << 8;
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    return static_cast<size_t>(out - start);
}

std::string base64_encode(std::span<const uint8_t> data) {
    std::string out(base64_encoded_size(data.size()), '\0');
    base64_encode_to(out.data(), data);
    return out;
}

std::string base64_encode(std::string_view data) {
    return base64_encode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

Result<std::vector<uint8_t>, std::string> base64_decode(std::string_view text) {
    auto counted = count_data_symbols(text);
    if (!counted) return fail(std::move(counted).error());
    size_t data = *counted;
    // A lone leftover symbol carries 6 bits, too few for a byte, so no padding could make the
    // length right.
    if (data % 4 == 1) return fail("Invalid input length: " + std::to_string(text.size()));
    size_t padding = text.size() - data;
    // Two data symbols in the last group need two "=", three need one. The outer remainder turns 4
    // into 0 for a full group. Empty text passes with no padding and decodes to no bytes.
    if (text.size() % 4 != 0 || padding != (4 - data % 4) % 4) return fail(std::string("Invalid padding"));
    std::vector<uint8_t> out;
    // The extra 2 covers the most bytes a partial last group can add.
    out.reserve(data / 4 * 3 + 2);
    uint32_t group = 0;
    for (size_t i = 0; i < data; ++i) {
        group = (group << 6) | symbol_value(text[i]);
        if (i % 4 == 3) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
        }
    }
    size_t tail = data % 4;
    if (tail == 0) return out;
    // Two symbols carry one byte and four spare bits, three carry two bytes
    // and two spare bits; spare bits that are set mark a non-canonical text.
    uint32_t spare_mask = tail == 2 ? 0x0F : 0x03;
    // For "Zh==" the "h" has value 33, whose low four bits are 1, so the answer is "Invalid last
    // symbol 104, offset 1."
    if ((group & spare_mask) != 0) return fail(invalid_symbol(text, data - 1, true));
    if (tail == 2) {
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else {
        // Three symbols hold 18 bits: the top 16 are the two bytes, and the shift by 2 drops the
        // spare bits.
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    }
    return out;
}

Result<std::vector<uint8_t>, std::string> decode_base64_value(std::string_view text) {
    auto decoded = base64_decode(text);
    if (!decoded) return fail("Base64 decode error: " + std::move(decoded).error());
    return decoded;
}

// Since out is filled as the symbols are checked, a rejected quartet may already have changed its
// first bytes; use them only when a count is returned.
std::optional<size_t> base64_decode_quartet(const char quartet[4], uint8_t out[3]) {
    uint8_t a = symbol_value(quartet[0]), b = symbol_value(quartet[1]);
    if (a == kNotSymbol || b == kNotSymbol) return std::nullopt;
    out[0] = static_cast<uint8_t>((a << 2) | (b >> 4));
    // Padding in the third place requires padding in the fourth. An "=" in the first two places
    // has already failed the lookup above.
    if (quartet[2] == '=') {
        if (quartet[3] != '=' || (b & 0x0F) != 0) return std::nullopt;
        return 1;
    }
    uint8_t c = symbol_value(quartet[2]);
    if (c == kNotSymbol) return std::nullopt;
    out[1] = static_cast<uint8_t>((b << 4) | (c >> 2));
    if (quartet[3] == '=') {
        if ((c & 0x03) != 0) return std::nullopt;
        return 2;
    }
    uint8_t d = symbol_value(quartet[3]);
    if (d == kNotSymbol) return std::nullopt;
    out[2] = static_cast<uint8_t>((c << 6) | d);
    return 3;
}

}  // namespace zorv
