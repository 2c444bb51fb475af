/*
 * Tests credential text for blankness, size and forbidden bytes, and reads one credential from
 * standard input through the same tests. The stdin reader strips trailing line ends first, then
 * hands the rest to the combined check. Each check stops at its first fault, so the order of the
 * tests decides which message the caller gets.
 */
#include "agent_project/credentials/credential_value.hpp"

#include <unistd.h>

#include "builtins/numbers.hpp"
#include "files/plain_io.hpp"
#include "support/secret_tokens.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Enough to hold the largest value and its CR LF, so a longer input still
// fails the size check instead of being cut to fit.
constexpr uint64_t kStdinReadLimit = kCredentialMaxBytes + 2;

AgentError stdin_failure(const std::string& error) {
    return AgentError{"Could not read credential from stdin: " + error, 5};
}

}  // namespace

AgentStatus check_credential_text(std::string_view value) {
    if (trim_unicode_space(value).empty()) return agent_fail("Credential may not be empty.", 2);
    if (value.size() > kCredentialMaxBytes) return agent_fail("Credential exceeds the 64 KiB safety limit.", 2);
    // The explicit length 3 keeps the leading NUL in the set. Built from the literal alone, the
    // view would end at that NUL and match nothing.
    if (value.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
        return agent_fail("Credential may not contain NUL or newline characters.", 2);
    }
    return Unit{};
}

AgentStatus check_credential_length(std::string_view value) {
    if (value.size() < kShortestFreeTextSecret) return agent_fail("Credential must be at least 8 bytes long.", 2);
    return Unit{};
}

AgentStatus validate_credential(std::string_view value) {
    // Tested ahead of the length so that three spaces are reported as empty, not as too short.
    if (trim_unicode_space(value).empty()) return agent_fail("Credential may not be empty.", 2);
    if (auto checked = check_credential_length(value); !checked) return checked;
    return check_credential_text(value);
}

AgentResult<std::string> read_credential_from_stdin() {
    auto read = read_at_most(STDIN_FILENO, kStdinReadLimit);
    if (!read) return fail(stdin_failure(io_error_text(read.error())));
    std::string value = std::move(*read);
    if (!is_valid_utf8(value)) return fail(stdin_failure(io_error_text(kInvalidUtf8)));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    // Only line ends at the tail are gone by now. "abcdefgh\nxy\n" arrives as "abcdefgh\nxy" and
    // is refused for the inner newline.
    if (auto checked = validate_credential(value); !checked) return fail(std::move(checked).error());
    return value;
}

}  // namespace zorv
