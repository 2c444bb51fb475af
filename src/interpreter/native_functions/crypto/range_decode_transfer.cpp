/*
 * Undoes base64 and quoted-printable one byte at a time, so input may be cut into pieces at any
 * point, even inside a quartet, an escape or a CRLF. Whatever is unfinished at the end of a push
 * waits in the decoder's members, and finish refuses input that stops there. Both decoders measure
 * lines without their CRLF, fail on the 77th character of a line and keep the longest length seen.
 * After a fault the decoder is not meant to be fed again, as nothing resets its state.
 */
#include "interpreter/native_functions/crypto/range_decode_transfer.hpp"

#include <algorithm>

#include "builtins/base64_codec.hpp"

namespace zorv {
namespace {

// The padding sign counts as a symbol here; whether it stands in a legal place is left to the
// quartet decoder.
bool is_base64_symbol(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// Takes both cases, so "=3d" and "=3D" decode alike.
std::optional<uint8_t> hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

std::optional<std::string> fault(const char* text) { return std::string(text); }

}  // namespace

// ---- base64 ------------------------------------------------------------------

void Base64RangeDecoder::end_line() {
    longest_ = std::max(longest_, line_);
    line_ = 0;
}

// Checks run in a fixed order, length first, so a 77th character that is also invalid is reported
// as a long line.
std::optional<std::string> Base64RangeDecoder::take_symbol(uint8_t byte, std::vector<uint8_t>& out) {
    if (++line_ > kMimeLineLimit) return fault("base64 input line exceeds 76 bytes");
    if (padding_seen_) return fault("base64 input contains data after padding");
    if (!is_base64_symbol(byte)) return fault("base64 input contains an invalid byte");
    // Symbols gather across line ends and pushes, so a quartet may begin on one line and end on
    // the next.
    quartet_[held_++] = static_cast<char>(byte);
    if (held_ < 4) return std::nullopt;
    held_ = 0;
    uint8_t bytes[3];
    auto made = base64_decode_quartet(quartet_, bytes);
    if (!made) return fault("base64 input has invalid padding or quartet");
    // A padded quartet must be the last: "TWE=" yields the two bytes "Ma", and any symbol after it
    // fails, even on a new line. White space and CRLF may still follow.
    padding_seen_ = quartet_[2] == '=' || quartet_[3] == '=';
    out.insert(out.end(), bytes, bytes + *made);
    return std::nullopt;
}

std::optional<std::string> Base64RangeDecoder::push(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    for (uint8_t byte : input) {
        // Settled before anything else because the CR may have been the last byte of the previous
        // push. Only LF may follow it, and the pair closes the line.
        if (pending_cr_) {
            if (byte != '\n') return fault("base64 input contains a bare carriage return");
            pending_cr_ = false;
            end_line();
            continue;
        }
        if (byte == '\n') return fault("base64 input contains a bare line feed");
        if (byte == '\r') {
            pending_cr_ = true;
            continue;
        }
        if (byte == ' ' || byte == '\t') {
            // White space is dropped but still uses up line length, so it needs its own count
            // beside the one in take_symbol.
            if (++line_ > kMimeLineLimit) return fault("base64 input line exceeds 76 bytes");
            continue;
        }
        if (auto error = take_symbol(byte, out)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> Base64RangeDecoder::finish() {
    if (pending_cr_) return fault("base64 input ends with a bare carriage return");
    // Missing padding ends up here: "TWE" without its "=" leaves three symbols held.
    if (held_ != 0) return fault("base64 input ends with an incomplete quartet");
    // Measures a last line without CRLF. After a closing CRLF the length is 0 and the maximum
    // stays as it was.
    end_line();
    return std::nullopt;
}

// ---- quoted-printable ----------------------------------------------------------

void QuotedPrintableRangeDecoder::end_line() {
    longest_ = std::max(longest_, line_);
    line_ = 0;
}

std::optional<std::string> QuotedPrintableRangeDecoder::count() {
    if (++line_ > kMimeLineLimit) return fault("quoted-printable input line exceeds 76 bytes");
    return std::nullopt;
}

std::optional<std::string> QuotedPrintableRangeDecoder::step_normal(uint8_t byte, std::vector<uint8_t>& out) {
    if (byte == ' ' || byte == '\t') {
        // White space is held back because only the next byte shows whether it ends the line. In
        // "a b" the space is emitted together with the "b"; before a CR it is a fault.
        pending_space_.push_back(static_cast<char>(byte));
        return count();
    }
    if (byte == '\r') {
        if (!pending_space_.empty()) return fault("quoted-printable line has unencoded trailing whitespace");
        state_ = State::AfterCr;
        return std::nullopt;
    }
    if (byte == '\n') return fault("quoted-printable input contains a bare line feed");
    if (byte < 33 || byte > 126) return fault("quoted-printable input contains an unencoded non-printable or non-ASCII byte");
    // A visible byte proves the held white space was not trailing, so it goes out first to keep
    // the order. An "=" counts as visible too, which is how "a =" before a soft break keeps its
    // space.
    out.insert(out.end(), pending_space_.begin(), pending_space_.end());
    pending_space_.clear();
    if (byte == '=') {
        state_ = State::AfterEquals;
    } else {
        out.push_back(byte);
    }
    return count();
}

// Escape characters count toward the line, while the CR and LF of either kind of break do not.
std::optional<std::string> QuotedPrintableRangeDecoder::step(uint8_t byte, std::vector<uint8_t>& out) {
    switch (state_) {
        case State::Normal: return step_normal(byte, out);
        case State::AfterEquals: {
            if (byte == '\r') {
                // A soft break joins two lines: it produces no output but still closes the line
                // for the length count.
                state_ = State::SoftBreak;
                return std::nullopt;
            }
            auto digit = hex_value(byte);
            if (!digit) return fault("quoted-printable input has an invalid escape");
            high_digit_ = *digit;
            state_ = State::AfterHexDigit;
            return count();
        }
        case State::AfterHexDigit: {
            auto digit = hex_value(byte);
            if (!digit) return fault("quoted-printable input has an invalid hex escape");
            // For "=E9" the digits are 14 and 9, and 14 << 4 | 9 gives 0xE9. The result is emitted
            // as it is, so escapes can produce bytes that are refused when written plainly.
            out.push_back(static_cast<uint8_t>(high_digit_ << 4 | *digit));
            state_ = State::Normal;
            return count();
        }
        case State::SoftBreak:
            if (byte != '\n') return fault("quoted-printable soft break has a bare carriage return");
            state_ = State::Normal;
            end_line();
            return std::nullopt;
        case State::AfterCr:
            if (byte != '\n') return fault("quoted-printable input contains a bare carriage return");
            // A hard break is part of the content and is written as CRLF, only now that the LF has
            // confirmed it.
            out.push_back('\r');
            out.push_back('\n');
            state_ = State::Normal;
            end_line();
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> QuotedPrintableRangeDecoder::push(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    for (uint8_t byte : input) {
        if (auto error = step(byte, out)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> QuotedPrintableRangeDecoder::finish() {
    // Input may end right after a complete soft or hard break, but not after a lone "=", a single
    // hex digit or a CR.
    if (state_ != State::Normal) return fault("quoted-printable input ends with an incomplete escape or line ending");
    if (!pending_space_.empty()) return fault("quoted-printable input ends with unencoded trailing whitespace");
    end_line();
    return std::nullopt;
}

}  // namespace zorv
