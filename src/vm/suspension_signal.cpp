// Writing and reading the suspension signal text.
#include "vm/suspension_signal.hpp"

#include <charconv>

namespace zorv {

std::string suspension_signal(uint64_t context_id) {
    std::string text(kSuspensionSignalPrefix);
    text += std::to_string(context_id);
    return text;
}

std::optional<uint64_t> read_suspension_signal(std::string_view text) {
    // A bare prefix is refused here too, so `digits` has at least one character when front() first
    // reads it.
    if (text.size() <= kSuspensionSignalPrefix.size() || !text.starts_with(kSuspensionSignalPrefix)) {
        return std::nullopt;
    }
    std::string_view digits = text.substr(kSuspensionSignalPrefix.size());
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone "+" leaves nothing behind, so emptiness is tested before front().
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    uint64_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // from_chars stops without error at the first non-digit: "12x" yields 12, and only the end
    // comparison refuses it.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

}  // namespace zorv
