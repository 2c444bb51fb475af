#pragma once
// The one failure shape of the agent tooling, and the small readers every
// agent command shares: JSON files of a project, JSON answers of child
// programs, required strings and the agent name rule.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent_project/json_reader.hpp"
#include "files/plain_io.hpp"  // read_text_file
#include "support/result.hpp"

namespace zorv {

struct AgentError {
    std::string message;  // the whole text the user sees
    int32_t exit_code = 1;
};

template <typename T>
using AgentResult = Result<T, AgentError>;
using AgentStatus = Status<AgentError>;

inline Failure<AgentError> agent_fail(std::string message, int32_t exit_code) {
    return fail(AgentError{std::move(message), exit_code});
}

// An input/output error code (errno or plain_io's own) as exit code 5.
AgentError io_error_to_agent_error(int code);

// Exactly one JSON value, only white space after it, at most 128 deep.
std::optional<Json> parse_json_bytes(std::string bytes);

// The whole file as UTF-8 text when it is a regular file (a directory is
// EISDIR, any other kind EINVAL): a project's side file planted as a FIFO
// or a link to a device must not hang a command or fill the memory.
Result<std::string, int> read_project_file(const std::string& path);

// "Cannot read {what}: ..." or "Malformed {what}: ...", both exit code 2.
AgentResult<Json> read_json_file(const std::string& path, std::string_view what);

// The key's string as stored when it is not blank, else "{what} requires a
// non-empty '{key}' string." (2).
AgentResult<std::string> require_nonempty_string(const Json& value, std::string_view what, std::string_view key);

// The JSON value a child printed: the whole trimmed output, else the last
// line that is one value on its own; else "{what} was not valid JSON." (1).
AgentResult<Json> parse_json_output(std::string_view text, std::string_view what);

// ASCII letters, digits, '-' and '_' only, not empty.
AgentStatus validate_agent_name(std::string_view name);

// The report layout: two spaces, keys in byte order, invalid UTF-8
// replaced; no trailing newline.
std::string agent_json_text(const Json& value);

}  // namespace zorv
