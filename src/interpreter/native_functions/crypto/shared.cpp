/*
 * Gives the crypto natives their common helpers: views of argument bytes, hex text, OpenSSL error
 * text and a UTF-8 check that names the first fault. The views borrow the value's storage, so they
 * must not outlive it. The UTF-8 check walks from the front, stepping over ASCII itself and
 * handing each other lead byte to a helper that reports either a fault or the sequence length to
 * skip. State outside the arguments is touched in one place, where the thread's OpenSSL error
 * queue is drained.
 */
#include "interpreter/native_functions/crypto/shared.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "interpreter/native_functions/io/shared.hpp"

namespace zorv {

std::optional<std::span<const uint8_t>> value_byte_view(const Value& value) {
    if (value.is(ValueTag::Secret)) return text_span(value.text());
    return str_or_bytes_view(value);
}

std::optional<std::span<const uint8_t>> str_or_bytes_view(const Value& value) {
    if (value.is(ValueTag::Str)) return text_span(value.text());
    if (value.is(ValueTag::Bytes)) return std::span<const uint8_t>(value.payload<BytesObject>().bytes);
    return std::nullopt;
}

std::string digest_text(std::span<const uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t byte : bytes) {
        // High nibble first, so 0xAF becomes "af".
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

std::string openssl_error_text(std::string_view when_empty) {
    std::string text;
    const char* data = nullptr;
    int flags = 0;
    // Each call pops the oldest entry, and a code of 0 ends the loop once the queue is empty.
    // `data` is borrowed from the queue, so it is copied into `text` before the next call.
    while (unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += ", ";
        text += buffer;
        if (data && *data && (flags & ERR_TXT_STRING)) {
            text += ':';
            text += data;
        }
    }
    return text.empty() ? std::string(when_empty) : text;
}

namespace {

bool continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The fault of the sequence led by bytes[i]: the length of its invalid
// part, or 0 when the bytes end inside it; -1 when it is valid.
int sequence_fault(std::span<const uint8_t> bytes, size_t i, size_t& length) {
    uint8_t lead = bytes[i];
    // Only the second byte's range depends on the lead: E0 and F0 narrow it to refuse overlong
    // forms, ED to refuse surrogates, F4 to refuse values above U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    for (size_t k = 1; k < length; ++k) {
        // E2 82 at the end of the input gives 0, while E2 82 41 gives 2, because 41 cannot
        // continue the sequence.
        if (i + k >= bytes.size()) return 0;
        uint8_t byte = bytes[i + k];
        bool fits = k == 1 ? (byte >= low && byte <= high) : continuation(byte);
        if (!fits) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace

std::optional<std::string> utf8_fault_detail(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        size_t length = 1;
        int fault = sequence_fault(bytes, i, length);
        if (fault == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        if (fault > 0) {
            return "invalid utf-8 sequence of " + std::to_string(fault) + " bytes from index " + std::to_string(i);
        }
        i += length;
    }
    return std::nullopt;
}

Value crypto_error_object(std::string message) {
    return value_error_object(std::move(message), {}, std::nullopt, std::nullopt);
}

bool all_text(CryptoArgs args) {
    for (const Value& arg : args) {
        if (!arg.is(ValueTag::Str)) return false;
    }
    return true;
}

}  // namespace zorv
