// The format and lint commands: read one file, run the formatter or the
// linter, report in text or JSON, and write back through a temporary file
// beside the original, so that a failed write leaves the file as it was.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "files/atomic_publish.hpp"
#include "source_tools/formatter.hpp"
#include "source_tools/linter.hpp"
#include "main/diagnostic_output.hpp"
#include "main/pretty_json_writer.hpp"
#include "main/source_loading.hpp"
#include "main/tool_commands.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Formats or lints a single source file and turns the outcome into output and an exit status. Both
// commands load the text through read_text_or_exit, work on it in memory, replace the file only if
// asked to, and then print a report to stdout. File trouble ends the process at once with status 5
// and a message on stderr. Status 4 means the run worked but found something: formatting needed
// under `check`, or a lint issue of error severity.
[[noreturn]] void exit_with_message(const std::string& message, int status) {
    std::cout.flush();
    std::string line = message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    exit_process(status);
}

// Far above any real source; it only keeps an endless stream (a device, a
// pipe that never closes) from eating all memory.
constexpr uint64_t kMaxToolSourceBytes = 64ull << 20;

// The whole file as UTF-8 text.
std::string read_text_or_exit(const std::string& path) {
    std::string reason;
    if (auto opened = open_plain(path, O_RDONLY); !opened) {
        // Only a positive error is passed on as an errno value; anything else falls back to a
        // generic reason.
        reason = std::strerror(opened.error() > 0 ? opened.error() : EINVAL);
    } else {
        FileDescriptor file(opened.value());
        // Asking for one byte more than the limit tells a file of exactly 67108864 bytes, which is
        // accepted, from a longer one, without reading the rest.
        auto text = read_at_most(file.get(), kMaxToolSourceBytes + 1);
        if (!text) {
            reason = std::strerror(text.error() > 0 ? text.error() : EIO);
        } else if (text.value().size() > kMaxToolSourceBytes) {
            reason = "Source is larger than " + std::to_string(kMaxToolSourceBytes) + " bytes";
        } else if (!is_valid_utf8(text.value())) {
            reason = "Source is not valid UTF-8";
        } else {
            return std::move(text).value();
        }
    }
    // Each failure above only sets `reason` and arrives here; the successful branch has already
    // returned.
    exit_with_message("Failed to read .zorv file '" + path_to_text(path) + "': " + reason, 5);
}

void write_or_exit(const std::string& path, const std::string& text, const char* failure) {
    auto written = replace_file_keeping_mode(path, text_bytes(text));
    if (!written) exit_with_message(std::string(failure) + " '" + path_to_text(path) + "': " + written.error(), 5);
}

void print(std::string_view text) { std::cout.write(text.data(), static_cast<std::streamsize>(text.size())); }

std::string format_report(const cmd::Format& args, const std::string& formatted, bool changed, const char* status) {
    std::string out;
    PrettyJsonWriter json(out);
    json.begin_object();
    json.key("changed");
    json.boolean(changed);
    json.member("command", "format");
    json.member("file", path_to_text(args.file));
    json.key("formatted_source");
    // After a write the text is in the file, so the report holds null here; otherwise it carries
    // the whole formatted source.
    if (args.write) {
        json.null();
    } else {
        json.string(formatted);
    }
    json.key("options");
    json.begin_object();
    json.key("check");
    json.boolean(args.check);
    json.member("indent", uint64_t{args.indent});
    json.member("line_length", uint64_t{args.line_length});
    json.key("sort_imports");
    // The report states the option positively, so the command's negative flag is inverted, just as
    // run_format_arm does for the formatter.
    json.boolean(!args.no_sort_imports);
    json.key("write");
    json.boolean(args.write);
    json.end_object();
    json.member("status", status);
    json.end_object();
    out.push_back('\n');
    return out;
}

const char* format_status(const cmd::Format& args, bool changed) {
    // The order decides when flags are combined: `write` wins over `check`, and a run with neither
    // is a preview whether or not the text changed.
    if (args.write) return "written";
    if (!args.check) return "preview";
    return changed ? "needs_formatting" : "already_formatted";
}

std::string lint_report_json(const std::vector<LintIssue>& issues) {
    std::string out;
    PrettyJsonWriter json(out);
    json.begin_array();
    for (const LintIssue& issue : issues) {
        json.element();
        json.begin_object();
        json.member("column", issue.column);
        json.key("fix");
        // An issue without a fix still gets the key, with null, so that a reader finds the same
        // keys on every issue.
        if (issue.fix) {
            json.begin_object();
            json.member("description", issue.fix->description);
            json.member("replacement_line", issue.fix->replacement_line);
            json.end_object();
        } else {
            json.null();
        }
        json.member("line", issue.line);
        json.member("message", issue.message);
        json.member("rule_id", issue.rule_id);
        json.member("severity", lint_severity_word(issue.severity));
        json.end_object();
    }
    json.end_array();
    out.push_back('\n');
    return out;
}

std::string lint_report_text(const std::string& path, const std::vector<LintIssue>& issues) {
    std::string out;
    for (const LintIssue& issue : issues) {
        // Four tab-separated fields, the third being a position such as a.zorv:3:7.
        out += std::string(lint_severity_word(issue.severity)) + "\t" + issue.rule_id + "\t" + path + ":" +
               std::to_string(issue.line) + ":" + std::to_string(issue.column) + "\t" + issue.message + "\n";
    }
    return out;
}

// Says which rules' fixes were left out, so a user never wonders why a
// reported fix did not happen.
std::string withheld_note(const std::vector<WithheldLintFixes>& withheld) {
    std::string note;
    for (const WithheldLintFixes& rule : withheld) {
        // The first rule opens the bracket and later ones follow a semicolon, as in " (A fixes
        // withheld: x; B fixes withheld: y)". With no rules the note stays empty, so the caller
        // can append it unconditionally.
        note += note.empty() ? " (" : "; ";
        note += rule.rule_id + " fixes withheld: " + rule.reason;
    }
    return note.empty() ? note : note + ")";
}

}  // namespace

void run_format_arm(const cmd::Format& args) {
    std::string text = read_text_or_exit(args.file);
    FormatOptions options;
    options.indent_width = args.indent;
    options.line_length = args.line_length;
    options.sort_imports = !args.no_sort_imports;
    std::string formatted = format_source(text, options);
    bool changed = formatted != text;
    // Writing comes before any report, so a failed write exits with 5 and never prints success.
    // Formatting itself has no failure path here.
    if (args.write) write_or_exit(args.file, formatted, "Failed to write formatted file");
    if (args.json) {
        print(format_report(args, formatted, changed, format_status(args, changed)));
        // Groups as (check && changed) ? 4 : 0, so without `check` a changed file still ends with
        // 0.
        exit_process(args.check && changed ? 4 : 0);
    }
    if (args.check) {
        print(changed ? "needs formatting\n" : "already formatted\n");
        exit_process(changed ? 4 : 0);
    }
    // Reached only without `json` and `check`: a write is confirmed by name, while a preview
    // prints the formatted text itself with one more line end.
    print(args.write ? "formatted " + path_to_text(args.file) + "\n" : formatted + "\n");
    exit_process(0);
}

void run_lint_arm(const cmd::Lint& args) {
    std::string text = read_text_or_exit(args.file);
    // The linter runs once, on the text as read. The report and the exit status below use this
    // list even after `fix` has changed the file.
    std::vector<LintIssue> issues = lint_source(text);
    if (args.fix) {
        SafeLintFixes fixed = apply_safe_lint_fixes(text, issues);
        std::string line = "no safe lint fixes applied";
        // The file is replaced only if some fix changed the text, so a run without applicable
        // fixes leaves it untouched.
        if (fixed.text != text) {
            write_or_exit(args.file, fixed.text, "Failed to write lint fixes to");
            line = "applied safe lint fixes to " + path_to_text(args.file);
        }
        print(line + withheld_note(fixed.withheld) + "\n");
    }
    print(args.json ? lint_report_json(issues) : lint_report_text(path_to_text(args.file), issues));
    // Issues of lesser severity are printed but do not fail the command; a single error is enough
    // for status 4.
    bool has_error = std::any_of(issues.begin(), issues.end(),
                                 [](const LintIssue& issue) { return issue.severity == LintSeverity::Error; });
    exit_process(has_error ? 4 : 0);
}

}  // namespace zorv
