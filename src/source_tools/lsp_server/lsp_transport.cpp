// Reading and writing framed LSP messages.
#include "source_tools/lsp_server/lsp_transport.hpp"

#include <algorithm>
#include <cstring>

#include "support/ascii_digits.hpp"
#include "builtins/unicode_props.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Trims Unicode White_Space from both ends of a valid UTF-8 text.
std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end) {
        // The minimum of 1 keeps the loop moving even if the length comes back as 0.
        size_t length = std::max<size_t>(utf8_sequence_length(text, begin), 1);
        uint32_t cp = length == 1 ? static_cast<unsigned char>(text[begin]) : utf8_decode(text, begin, length);
        if (!is_unicode_white_space(cp)) break;
        begin += length;
    }
    while (end > begin) {
        // Going backwards, the last byte may be a continuation byte, so the start moves back to
        // the lead byte. For a final U+3000 (E3 80 80) it moves back two bytes and the length is
        // 3.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t length = end - start;
        uint32_t cp = length == 1 ? static_cast<unsigned char>(text[start]) : utf8_decode(text, start, length);
        if (!is_unicode_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_content_length_name(std::string_view name) {
    constexpr std::string_view expected = "content-length";
    // The name is compared whole, with ASCII case ignored and no blanks removed, so
    // "Content-Length :" does not match.
    if (name.size() != expected.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != expected[i]) return false;
    }
    return true;
}

// Digits with one optional leading "+", fitting 64 bits.
std::optional<uint64_t> parse_length(std::string_view value) {
    return parse_unsigned_decimal(value);
}

// Length of a valid sequence at i, 0 when invalid; `incomplete` tells a
// valid prefix cut by the end of the text; `valid_prefix` counts its bytes.
size_t check_sequence(std::string_view text, size_t i, bool& incomplete, size_t& valid_prefix) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Length 0 marks bytes that cannot start a character: 80 to BF are continuation bytes, C0 and
    // C1 would only encode ASCII in two bytes, and F5 upwards lies beyond U+10FFFF.
    size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    incomplete = false;
    valid_prefix = 1;
    if (length <= 1) return length;
    for (size_t k = 1; k < length; ++k) {
        // Running out of text counts as incomplete only if all bytes so far fit; a wrong byte met
        // earlier returns below as invalid.
        if (i + k >= text.size()) {
            incomplete = true;
            return 0;
        }
        unsigned char next = byte(i + k);
        unsigned char low = 0x80, high = 0xBF;
        // Only the second byte has narrower limits. After E0 and F0 they exclude overlong forms,
        // after ED the surrogates D800 to DFFF, after F4 anything above U+10FFFF.
        if (k == 1 && lead == 0xE0) low = 0xA0;
        if (k == 1 && lead == 0xED) high = 0x9F;
        if (k == 1 && lead == 0xF0) low = 0x90;
        if (k == 1 && lead == 0xF4) high = 0x8F;
        if (next < low || next > high) return 0;
        // Grows only after a byte was accepted: E2 28 leaves it at 1, E2 82 28 at 2.
        valid_prefix = k + 1;
    }
    return length;
}

}  // namespace

std::optional<std::string> utf8_body_error(std::string_view body) {
    // Reports the first fault only, with a 0-based byte index. "ab" followed by E2 82 28 is
    // invalid with 2 bytes from index 2; if the text ends after E2 82, it is incomplete from index
    // 2.
    size_t i = 0;
    while (i < body.size()) {
        if (static_cast<unsigned char>(body[i]) < 0x80) {
            ++i;
            continue;
        }
        bool incomplete = false;
        size_t valid_prefix = 1;
        size_t length = check_sequence(body, i, incomplete, valid_prefix);
        if (length != 0) {
            i += length;
            continue;
        }
        if (incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        return "invalid utf-8 sequence of " + std::to_string(valid_prefix) + " bytes from index " + std::to_string(i);
    }
    return std::nullopt;
}

bool LspMessageReader::fill(std::string& error) {
    // Overwrites the buffer from its start, so it may be called only when all earlier bytes are
    // used up. A success that leaves `end_` at 0 means the end of input.
    auto got = source_(buffer_, sizeof buffer_);
    if (!got) {
        error = got.error();
        return false;
    }
    begin_ = 0;
    end_ = got.value();
    return true;
}

// A line is everything up to and including the next line feed, or the
// rest of the input; an empty `line` with Line means nothing was read.
LspMessageReader::LineStatus LspMessageReader::read_line(std::string& line, std::string& error) {
    line.clear();
    while (true) {
        if (begin_ == end_) {
            if (!fill(error)) return LineStatus::Failed;
            // Whatever was collected stays in `line`, so a last line without a line feed is still
            // returned, and only a truly empty one signals the end.
            if (end_ == 0) return LineStatus::Line;
        }
        const char* start = buffer_ + begin_;
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        // Takes the feed along but nothing behind it; later bytes stay in the buffer for the next
        // line or the body.
        size_t take = feed == nullptr ? end_ - begin_ : static_cast<size_t>(feed - start) + 1;
        line.append(start, take);
        begin_ += take;
        if (feed != nullptr) {
            // The limit applies to the content alone, without the line feed and one carriage
            // return before it.
            size_t content = line.size() - 1 - (line.size() >= 2 && line[line.size() - 2] == '\r' ? 1 : 0);
            if (content > kLspMaxHeaderLineBytes) {
                error = "Invalid LSP header: line exceeds " + std::to_string(kLspMaxHeaderLineBytes) + " bytes";
                return LineStatus::Failed;
            }
            return LineStatus::Line;
        }
        // The extra byte leaves room for a carriage return whose line feed has not arrived yet.
        // Stopping here also keeps an endless line from growing without bound.
        if (line.size() > kLspMaxHeaderLineBytes + 1) {
            error = "Invalid LSP header: line exceeds " + std::to_string(kLspMaxHeaderLineBytes) + " bytes";
            return LineStatus::Failed;
        }
    }
}

Status<std::string> LspMessageReader::read_body(uint64_t length, std::string& body) {
    // Allocates the full length at once, so the caller must have checked it against
    // kLspMaxMessageBytes.
    body.resize(static_cast<size_t>(length));
    // Bytes that came in with the headers are used first. With 30 of 100 bytes buffered, 30 are
    // copied and 70 read; a shorter body leaves the rest for the next message.
    size_t filled = std::min<size_t>(body.size(), end_ - begin_);
    std::memcpy(body.data(), buffer_ + begin_, filled);
    begin_ += filled;
    while (filled < body.size()) {
        // Reads straight into the body and asks only for the missing bytes, so it never takes any
        // of the following message.
        auto got = source_(body.data() + filled, body.size() - filled);
        if (!got) return fail(std::move(got).error());
        if (got.value() == 0) return fail(std::string("failed to fill whole buffer"));
        filled += got.value();
    }
    return Unit{};
}

LspReadOutcome LspMessageReader::read_message() {
    std::optional<uint64_t> length;
    std::string line, error;
    while (true) {
        LineStatus status = read_line(line, error);
        if (status == LineStatus::Failed) return LspReadFailure{error};
        if (line.empty()) {
            // An end of input is clean only while no length has been seen; after one, a body was
            // promised.
            if (length) return LspReadFailure{"EOF before LSP payload body"};
            return LspEndOfInput{};
        }
        // Must precede the trimming, which expects valid UTF-8.
        if (!is_valid_utf8(line)) return LspReadFailure{"stream did not contain valid UTF-8"};
        // Only a bare line break ends the headers; a line of blanks is skipped like an unknown
        // header.
        if (line == "\n" || line == "\r\n") break;
        std::string_view trimmed = trim_white_space(line);
        size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos || !is_content_length_name(trimmed.substr(0, colon))) continue;
        auto value = parse_length(trim_white_space(trimmed.substr(colon + 1)));
        if (!value) return LspReadFailure{"Invalid Content-Length header"};
        // When the header is repeated, the last value counts.
        length = value;
    }
    if (!length) return LspReadFailure{"Missing Content-Length header"};
    // Checked before read_body allocates the memory.
    if (*length > kLspMaxMessageBytes) {
        return LspReadFailure{"LSP payload exceeds maximum message size (" + std::to_string(*length) + " bytes > " +
                              std::to_string(kLspMaxMessageBytes) + " bytes)"};
    }
    std::string body;
    if (auto read = read_body(*length, body); !read) return LspReadFailure{std::move(read).error()};
    // Bad UTF-8 is a read failure and ends the loop, whereas text that merely fails to parse gives
    // LspBadJson and the loop goes on. A length of 0 falls in the second group, as an empty body
    // is no JSON value.
    if (auto bad = utf8_body_error(body)) return LspReadFailure{*bad};
    auto parsed = parse_lsp_json(body);
    if (!parsed) return LspBadJson{std::move(parsed).error()};
    return std::move(parsed).value();
}

Status<std::string> write_lsp_message(const LspByteSink& sink, const LspJson& message) {
    auto body = serialize_lsp_json(message);
    // Nothing has been sent at this point, so a message that cannot be serialized leaves no
    // partial frame behind.
    if (!body) return fail(std::move(body).error());
    std::string frame;
    // The fixed header text takes 20 bytes, which leaves 12 for the digits of the length.
    frame.reserve(body.value().size() + 32);
    frame += "Content-Length: ";
    // The length counts bytes, not characters, as read_body expects on the other side.
    frame += std::to_string(body.value().size());
    frame += "\r\n\r\n";
    frame += body.value();
    // Header and body go to the sink in a single call.
    return sink(frame);
}

}  // namespace zorv
