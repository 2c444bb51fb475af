// Loading a script: the size limit, the read, UTF-8, lexing and parsing.
#include "main/source_loading.hpp"
#include "process/env.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/diagnostic_output.hpp"
#include "parser/lexer.hpp"
#include "parser/parse_diagnostics.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Takes a script from its path to its statements, ending the process with a diagnostic when a step
// fails. The bytes must pass the size and UTF-8 checks before the lexer sees them. Parsing pulls
// tokens on demand, so the lexical errors are complete only once the parse is over, yet they are
// reported ahead of the syntax errors. Files are opened by the path's raw bytes; the repaired text
// serves for messages and as the source's name.
std::string path_to_text(std::string_view path) {
    if (is_valid_utf8(path)) return std::string(path);
    std::string out;
    for (size_t i = 0; i < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        size_t len = c < 0x80 ? 1 : utf8_sequence_length(path, i);
        // No valid sequence starts here, so one byte is replaced and the scan resumes at the next:
        // "a", 0xFF, "b" becomes "a", U+FFFD, "b".
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(path.substr(i, len));
            i += len;
        }
    }
    return out;
}

[[noreturn]] static void exit_with_size_error(const std::string& path_text, uint64_t size) {
    SyntaxError error;
    error.message = "Source size " + std::to_string(size) + " bytes exceeds maximum allowed " +
                    std::to_string(MAX_SOURCE_BYTES) + " bytes";
    error.span.start.line = error.span.end.line = error.line = 1;
    error.span.start.column = error.span.end.column = error.column = 1;
    exit_with_parse_errors(path_text, {error}, 0);
}

[[noreturn]] static void exit_with_read_error(const std::string& path_text, std::string_view reason) {
    std::string message = "Failed to read .zorv file '" + path_text + "': ";
    message += reason;
    exit_with_cli_error(message, 5);
}

// Reads at most `limit` bytes; a stream that never ends cannot hang us.
static bool read_bounded(int fd, std::string& out, size_t expected, size_t limit) {
    // The extra byte lets a file of the expected size reach its end without growing the buffer:
    // for 100 bytes the buffer is 101, the first read takes 100 and the second, with one byte of
    // room, returns 0.
    out.resize(std::min(expected + 1, limit));
    size_t used = 0;
    while (used < limit) {
        // With an expected size of 0, as for a pipe, the buffer goes from 1 byte to 4098 and then
        // roughly doubles up to the limit.
        if (used == out.size()) out.resize(std::min(out.size() * 2 + 4096, limit));
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    out.resize(used);
    return true;
}

std::string read_source_file(const std::string& path) {
    std::string path_text = path_to_text(path);

    struct stat info {};
    // Refuses a large regular file before reading it. A failing stat is not reported here, because
    // the open below gives the reason; info is zeroed, so it then does not pass for a regular
    // file.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > MAX_SOURCE_BYTES) {
        exit_with_size_error(path_text, static_cast<uint64_t>(info.st_size));
    }

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) exit_with_read_error(path_text, std::strerror(errno));
    std::string source;
    size_t expected = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
    // One byte above the maximum is enough to notice a pipe, or a file that grew after the stat,
    // that is too long. Exactly 1,048,576 bytes pass; a longer stream is reported as 1,048,577,
    // where reading stopped.
    bool ok = read_bounded(fd, source, expected, MAX_SOURCE_BYTES + 1);
    // Saved first, since close may change errno.
    int read_errno = errno;
    ::close(fd);
    if (!ok) exit_with_read_error(path_text, std::strerror(read_errno));

    if (source.size() > MAX_SOURCE_BYTES) exit_with_size_error(path_text, source.size());
    if (!is_valid_utf8(source)) exit_with_read_error(path_text, "Source is not valid UTF-8");
    return source;
}

void exit_with_parse_errors(const std::string& path_text, const std::vector<SyntaxError>& errors,
                            uint64_t unlisted) {
    std::vector<Diagnostic> diagnostics;
    diagnostics.reserve(errors.size());
    std::optional<std::string> file = path_text;
    for (const auto& error : errors) diagnostics.push_back(parse_error_diagnostic(error, file));
    render_cli_diagnostic(diagnostics, unlisted, 3);
}

SourceParse parse_source_as_run(std::string_view source, const std::string& path_text) {
    // Lexing as the parser reads keeps only a window of tokens in memory.
    // Lexical errors still win over syntax errors: they are checked first,
    // once the parse has lexed the whole source.
    ParserState parser = ParserState::make_on_demand(source, path_text);
    parser.record_spans = false;
    ParsedProgram parsed = parse_program(parser);
    SourceParse out;
    out.lex_errors = parser.tokens.lex_errors();
    out.unlisted_lex_errors = parser.tokens.unlisted_lex_errors();
    // Syntax errors and statements from a source with lexical errors are dropped here, so a caller
    // gets one kind of finding at a time.
    if (!out.lex_errors.empty() || out.unlisted_lex_errors != 0) return out;
    out.errors = std::move(parsed.errors);
    out.unlisted_errors = parsed.unlisted_errors;
    out.statements = std::move(parsed.statements);
    return out;
}

StmtList parse_source_or_exit(std::string_view source, const std::string& path_text) {
    SourceParse parsed = parse_source_as_run(source, path_text);
    if (!parsed.lex_errors.empty()) report_lexical_errors(parsed.lex_errors, parsed.unlisted_lex_errors);
    if (!parsed.errors.empty()) exit_with_parse_errors(path_text, parsed.errors, parsed.unlisted_errors);
    return std::move(parsed.statements);
}

LoadedProgram load_program_source(const std::string& path) {
    LoadedProgram program;
    // The source and the path text are filled in first because both are inputs of the parse.
    program.source = read_source_file(path);
    program.path_text = path_to_text(path);
    program.statements = parse_source_or_exit(program.source, program.path_text);
    return program;
}

void print_debug_ast_if_requested(const StmtList& statements) {
    // Presence decides, not the value: DEBUG_AST=0 prints the tree too.
    if (!env_get("DEBUG_AST")) return;
    std::string text = "DEBUG AST: " + program_debug_pretty(statements) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace zorv
