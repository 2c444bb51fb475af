#pragma once
// The checks every credential value passes, and reading one from
// standard input for automation.
#include <string>
#include <string_view>

#include "agent_project/agent_error.hpp"

namespace zorv {

// The largest value accepted, in bytes.
inline constexpr size_t kCredentialMaxBytes = 65536;

// Blank, over 64 KiB, or holding NUL, LF or CR: refused (2). Every value
// read from a credential file passes these.
AgentStatus check_credential_text(std::string_view value);

// Shorter than the shortest secret masked wherever it occurs: such a key
// could be hidden in the texts we show only as a whole word, so it is
// neither stored nor used (2).
AgentStatus check_credential_length(std::string_view value);

// A value about to be stored: blank, shorter than 8 bytes, over 64 KiB, or
// holding NUL, LF or CR is refused (2). The value is never changed.
AgentStatus validate_credential(std::string_view value);

// Standard input to its end (at most 65538 bytes), trailing CR and LF
// removed, then checked.
AgentResult<std::string> read_credential_from_stdin();

}  // namespace zorv
