/*
 * Turns bytes into Base64 text and back for three alphabets that share one bit layout: groups of
 * up to three bytes sit left-aligned in 24 bits and are cut into 6-bit symbols. Decoding looks
 * symbols up in tables built once, runs the full groups first and treats the last group apart,
 * where padding and unused bits are checked.
 */
#include "interpreter/native_functions/crypto_base64.hpp"

#include <array>

namespace zorv {

namespace {

// Lies outside the symbol values 0 to 63, so it cannot clash with a real one.
constexpr uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

std::string_view symbols(Base64Alphabet alphabet) {
    switch (alphabet) {
        case Base64Alphabet::Standard: return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        case Base64Alphabet::UrlSafe: return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        case Base64Alphabet::Bcrypt: break;
    }
    return "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}

std::array<uint8_t, 256> decode_table(Base64Alphabet alphabet) {
    std::array<uint8_t, 256> table;
    table.fill(kInvalid);
    std::string_view chars = symbols(alphabet);
    for (size_t i = 0; i < chars.size(); ++i) table[static_cast<uint8_t>(chars[i])] = static_cast<uint8_t>(i);
    return table;
}

std::string invalid_symbol(size_t offset, uint8_t byte) {
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

// Appends the bytes that `count` symbols (2 to 4) packed into `bits` carry.
void append_group(std::vector<uint8_t>& out, uint32_t bits, size_t count) {
    // Four symbols give 3 bytes, three give 2 (18 / 8) and two give 1 (12 / 8).
    size_t bytes = count * 6 / 8;
    for (size_t k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * k)));
}

}  // namespace

std::string base64_encode(Base64Alphabet alphabet, std::span<const uint8_t> bytes) {
    std::string_view chars = symbols(alphabet);
    bool pad = alphabet == Base64Alphabet::Standard;
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t bits = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text.push_back(chars[(bits >> shift) & 0x3F]);
    }
    size_t rest = bytes.size() - i;
    if (rest == 0) return text;
    uint32_t bits = uint32_t{bytes[i]} << 16;
    if (rest == 2) bits |= uint32_t{bytes[i + 1]} << 8;
    // One symbol more than the bytes left. The single byte 0x41 gives 16 and 16, so "QQ", and the
    // standard alphabet adds two pads.
    for (size_t k = 0; k <= rest; ++k) text.push_back(chars[(bits >> (18 - 6 * k)) & 0x3F]);
    if (pad) text.append(3 - rest, kPad);
    return text;
}

// Faults are reported in the order a left-to-right reader meets them; the
// last group (a whole one when the length is a multiple of four) is where
// padding may stand.
Result<std::vector<uint8_t>, std::string> base64_decode(Base64Alphabet alphabet, std::string_view text) {
    // Indexed by the enum's value, so the order here must match the declaration of Base64Alphabet.
    static const std::array<std::array<uint8_t, 256>, 3> tables = {
        decode_table(Base64Alphabet::Standard), decode_table(Base64Alphabet::UrlSafe),
        decode_table(Base64Alphabet::Bcrypt)};
    const auto& table = tables[static_cast<size_t>(alphabet)];
    std::vector<uint8_t> out;
    if (text.empty()) return out;
    size_t rest = text.size() % 4;
    auto byte_at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    // Runs before the body, so a stray last byte is named first: four symbols and a newline give
    // symbol 10, offset 4.
    if (rest == 1 && byte_at(text.size() - 1) != kPad && table[byte_at(text.size() - 1)] == kInvalid) {
        return fail(invalid_symbol(text.size() - 1, byte_at(text.size() - 1)));
    }
    // Length 8 leaves a body of 4, length 7 also 4, and length 3 leaves 0.
    size_t body = text.size() - (rest == 0 ? 4 : rest);
    out.reserve(body / 4 * 3 + 3);
    for (size_t i = 0; i < body; i += 4) {
        uint32_t bits = 0;
        for (size_t k = 0; k < 4; ++k) {
            uint8_t value = table[byte_at(i + k)];
            if (value == kInvalid) return fail(invalid_symbol(i + k, byte_at(i + k)));
            bits = (bits << 6) | value;
        }
        append_group(out, bits, 4);
    }
    size_t symbols_seen = 0, pads = 0, first_pad = 0;
    uint8_t last_symbol = 0;
    uint32_t bits = 0;
    for (size_t i = body; i < text.size(); ++i) {
        uint8_t byte = byte_at(i);
        if (byte == kPad) {
            if (i - body < 2) return fail(invalid_symbol(i, byte));
            if (pads++ == 0) first_pad = i;
            continue;
        }
        // The blame falls on the first pad: "QQ=A" reports symbol 61 at offset 2.
        if (pads > 0) return fail(invalid_symbol(first_pad, kPad));
        uint8_t value = table[byte];
        if (value == kInvalid) return fail(invalid_symbol(i, byte));
        bits |= uint32_t{value} << (18 - 6 * symbols_seen++);
        last_symbol = byte;
    }
    if (symbols_seen < 2) return fail("Invalid input length: " + std::to_string(body + symbols_seen));
    bool padded = alphabet == Base64Alphabet::Standard;
    if (padded ? (symbols_seen + pads) % 4 != 0 : pads > 0) return fail(std::string("Invalid padding"));
    // Two symbols keep 8 bits, three keep 16. "QR==" packs to 0x411000, whose low 16 bits are not
    // zero, so it is refused; otherwise it would decode to the same byte as "QQ==".
    size_t kept_bits = symbols_seen * 6 / 8 * 8;
    if ((bits & (0xFFFFFFu >> kept_bits)) != 0) {
        return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                    std::to_string(body + symbols_seen - 1) + ".");
    }
    append_group(out, bits, symbols_seen);
    return out;
}

}  // namespace zorv
