/*
 * Reads the files and program output that agent commands work with, and turns failures into a
 * message with an exit code. read_project_file reports a bare int code, which read_json_file puts
 * into words. The JSON functions all go through read_json_document: read_json_file keeps its error
 * text, while parse_one_value drops it for callers that only ask whether the text is a value. No
 * state is kept between calls.
 */
#include "agent_project/agent_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "builtins/numbers.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

std::optional<Json> parse_one_value(std::string_view text) {
    auto read = read_json_document(text, false);
    if (!read) return std::nullopt;
    return std::move(read->value);
}

}  // namespace

AgentError io_error_to_agent_error(int code) { return AgentError{io_error_text(code), 5}; }

std::optional<Json> parse_json_bytes(std::string bytes) { return parse_one_value(bytes); }

Result<std::string, int> read_project_file(const std::string& path) {
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(opened.error());
    FileDescriptor file(*opened);
    struct stat status {};
    // The type is taken from the open descriptor and not from the path, so replacing the file
    // after the open cannot change what was checked.
    if (::fstat(file.get(), &status) != 0) return fail(errno);
    if (S_ISDIR(status.st_mode)) return fail(EISDIR);
    if (!S_ISREG(status.st_mode)) return fail(EINVAL);
    // release gives up ownership, so the wrapper no longer closes the descriptor after this.
    auto text = read_descriptor(file.release());
    if (!text) return fail(text.error());
    if (!is_valid_utf8(*text)) return fail(kInvalidUtf8);
    return std::move(*text);
}

AgentResult<Json> read_json_file(const std::string& path, std::string_view what) {
    auto text = read_project_file(path);
    if (!text) return agent_fail("Cannot read " + std::string(what) + ": " + io_error_text(text.error()), 2);
    auto read = read_json_document(*text, false);
    if (!read) return agent_fail("Malformed " + std::string(what) + ": " + read.error(), 2);
    return std::move(read->value);
}

AgentResult<std::string> require_nonempty_string(const Json& value, std::string_view what, std::string_view key) {
    if (value.is_object()) {
        auto found = value.find(key);
        if (found != value.end() && found->is_string()) {
            const std::string& text = found->get_ref<const std::string&>();
            // Trimming serves the test only: " a " is returned with its spaces, while a string of
            // blanks is refused.
            if (!trim_unicode_space(text).empty()) return text;
        }
    }
    return agent_fail(std::string(what) + " requires a non-empty '" + std::string(key) + "' string.", 2);
}

AgentResult<Json> parse_json_output(std::string_view text, std::string_view what) {
    // The whole text goes first, so a value spread over several lines is found before the text is
    // split.
    if (auto whole = parse_one_value(trim_unicode_space(text))) return std::move(*whole);
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        size_t newline = text.find('\n', start);
        lines.push_back(text.substr(start, newline == std::string_view::npos ? newline : newline - start));
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    // Searching from the end skips trailing chatter: for the lines start, {"a":1} and done, the
    // last does not parse and the object is returned. The empty piece after a final newline is
    // passed over in the same way.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::string_view bare = *line;
        if (bare.ends_with('\r')) bare.remove_suffix(1);
        if (auto value = parse_one_value(trim_unicode_space(bare))) return std::move(*value);
    }
    return agent_fail(std::string(what) + " was not valid JSON.", 1);
}

AgentStatus validate_agent_name(std::string_view name) {
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    bool ok = !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), allowed);
    if (!ok) return agent_fail("Agent name must contain only letters, numbers, '-' or '_'.", 2);
    return Unit{};
}

// With the default handler, dump would throw on invalid UTF-8.
std::string agent_json_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace zorv
