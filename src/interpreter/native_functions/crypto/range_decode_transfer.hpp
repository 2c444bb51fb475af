#pragma once
// The strict MIME transfer decoders behind the file range decoders, fed in
// pieces with their state carried across. Each push appends what it
// decoded to `out` and answers the first fault, if any; the bytes decoded
// before a fault are in `out` too, so the caller can judge them first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorv {

inline constexpr size_t kMimeLineLimit = 76;

// Base64 in CRLF-separated lines of at most 76 bytes; spaces and tabs
// count toward the line and are otherwise ignored.
class Base64RangeDecoder {
public:
    std::optional<std::string> push(std::span<const uint8_t> input, std::vector<uint8_t>& out);
    std::optional<std::string> finish();
    size_t longest_line() const { return longest_; }

private:
    std::optional<std::string> take_symbol(uint8_t byte, std::vector<uint8_t>& out);
    void end_line();

    bool pending_cr_ = false;
    bool padding_seen_ = false;
    size_t line_ = 0;
    size_t longest_ = 0;
    char quartet_[4] = {};
    size_t held_ = 0;
};

// Quoted-printable: escapes, soft breaks and CRLF hard breaks; trailing
// white space before a break and bare CR or LF are refused.
class QuotedPrintableRangeDecoder {
public:
    std::optional<std::string> push(std::span<const uint8_t> input, std::vector<uint8_t>& out);
    std::optional<std::string> finish();
    size_t longest_line() const { return longest_; }

private:
    enum class State { Normal, AfterEquals, AfterHexDigit, SoftBreak, AfterCr };
    std::optional<std::string> step(uint8_t byte, std::vector<uint8_t>& out);
    std::optional<std::string> step_normal(uint8_t byte, std::vector<uint8_t>& out);
    std::optional<std::string> count();
    void end_line();

    State state_ = State::Normal;
    std::string pending_space_;
    uint8_t high_digit_ = 0;
    size_t line_ = 0;
    size_t longest_ = 0;
};

}  // namespace zorv
