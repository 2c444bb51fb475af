// Running a registered pack command: in-process for a built-in handler,
// otherwise as a child whose standard output should be one check report;
// output that is not a report still gives a one-check report.
#include "builtins/numbers.hpp"
#include "support/current_executable.hpp"
#include "support/utf8_text.hpp"
#include "workflow_pack/child_runner.hpp"
#include "workflow_pack/registry.hpp"

namespace zorv {

namespace {

// Bounds handed to the child runner for each external command. The byte limit is also quoted in
// the error returned when the child's standard output was cut off.
constexpr uint64_t kTimeLimitSeconds = 30;
constexpr size_t kOutputBytes = 1048576;
constexpr size_t kOutputLines = 10000;
constexpr size_t kExcerptBytes = 500;

// "namespace.command", as messages and fallback check ids name it.
std::string qualified(const CommandEntry& entry) { return entry.namespace_name + "." + entry.name; }

// An absolute entry ignores the pack directory.
std::string join_target(const std::string& dir, const std::string& entry) {
    // With an empty pack directory the entry stays as written, so it remains relative. "/packs/a"
    // and "run.sh" give "/packs/a/run.sh", with or without a slash at the end of the directory.
    if (entry.starts_with('/') || dir.empty()) return entry;
    return dir.back() == '/' ? dir + entry : dir + "/" + entry;
}

// The file name's extension is exactly "zorv" (a leading dot starts no extension).
bool is_zorv_script(const std::string& target) {
    // Only the part after the last slash is looked at, so a dot in a directory name never counts
    // as an extension.
    size_t slash = target.rfind('/');
    std::string_view name = std::string_view(target).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name == "..") return false;
    size_t dot = name.rfind('.');
    // "x.zorv" and "x.tar.zorv" match, since the last dot decides; ".zorv" and "x.ZORV" do not.
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "zorv";
}

// A .zorv entry runs through this program with every capability granted.
std::pair<std::string, std::vector<std::string>> child_command(const std::string& target,
                                                               const std::vector<std::string>& args) {
    // Any other target is itself the program, and the command's arguments become its whole
    // argument list.
    if (!is_zorv_script(target)) return {lossy_utf8_text(target), args};
    auto self = current_executable();
    // When the path of the running executable cannot be found, the bare name "zorv" is used
    // instead.
    std::string program = self ? lossy_utf8_text(*self) : std::string("zorv");
    // The "--" ends the words meant for "run", so a pack argument such as "--json" stays behind it
    // and belongs to the script. Arguments a and --x give: run --allow-all <target> -- a --x.
    std::vector<std::string> words{"run", "--allow-all", lossy_utf8_text(target), "--"};
    words.insert(words.end(), args.begin(), args.end());
    return {std::move(program), std::move(words)};
}

// At most 500 bytes, never splitting a character, then "...".
std::string excerpt(std::string_view text) {
    if (text.size() <= kExcerptBytes) return std::string(text);
    // text[cut] is the first byte left out. While it is a UTF-8 continuation byte, the cut lies
    // inside a character and moves back. A three-byte character at 499 to 501 makes text[500] a
    // continuation byte, so the cut becomes 499 and the whole character is dropped.
    size_t cut = kExcerptBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

// Output that is not a report still becomes one check describing it.
DoctorReport fallback_report(const CommandEntry& entry, const CommandRunOutput& output, std::string_view candidate,
                             std::string_view stderr_text) {
    CheckResult check;
    check.id = qualified(entry);
    check.label = entry.summary;
    // Output that cannot be read as a report is only informational when the child succeeded, but a
    // high-severity failure when it did not.
    check.status = output.success ? CheckStatus::Info : CheckStatus::Fail;
    check.severity = output.success ? CheckSeverity::Info : CheckSeverity::High;
    check.observed = excerpt(candidate);
    // Standard error goes in whole; only the observed standard output is shortened.
    if (!stderr_text.empty()) check.message = std::string(stderr_text);
    return DoctorReport::from_checks(entry.pack_id, entry.namespace_name, entry.name, {std::move(check)});
}

}  // namespace

// Shared by pack commands and external doctor profiles. A failure result means that no usable
// output was obtained; a child that ran and failed can still yield a report.
Result<DoctorReport, std::string> run_external_pack_command(const CommandEntry& entry,
                                                            const std::vector<std::string>& args) {
    // "builtin" is a marker and not a path, so it must be refused before it is joined to the pack
    // directory and started as a program.
    if (entry.entry == "builtin") return fail("Command '" + qualified(entry) + "' is marked as builtin but has no handler.");
    auto [program, arguments] = child_command(join_target(entry.pack_dir, entry.entry), args);
    // Output past the limit fails the command anyway: the child is stopped there.
    auto ran = run_process_with_timeout(program, arguments, kTimeLimitSeconds, kOutputBytes, kOutputLines, {}, true);
    if (!ran) return fail("Failed to execute command '" + qualified(entry) + "': " + ran.error());
    std::string_view candidate = trim_unicode_space(ran->stdout);
    std::string_view stderr_text = trim_unicode_space(ran->stderr);
    // Standard output of blanks alone counts as empty here. If standard error is empty too, the
    // run goes on to the checks below.
    if (candidate.empty() && !stderr_text.empty()) {
        return fail("Command '" + qualified(entry) + "' produced no stdout output. Stderr: " + std::string(stderr_text));
    }
    // This must come before parsing, so that cut-off output becomes an error and is neither parsed
    // nor wrapped in a fallback report.
    if (ran->stdout_truncated) {
        return fail("Command '" + qualified(entry) + "' exceeded the " + std::to_string(kOutputBytes) +
                    "-byte structured output limit.");
    }
    // The child's success flag is not consulted here: a report that parses is returned even when
    // the child failed, and its own checks tell the outcome.
    auto report = parse_doctor_report(candidate);
    if (report) return std::move(*report);
    return fallback_report(entry, *ran, candidate, stderr_text);
}

Result<DoctorReport, std::string> WorkflowPackRegistry::run_command(const std::string& namespace_name,
                                                                    const std::string& command,
                                                                    const PackCommandContext& context) const {
    if (const CommandEntry* entry = find_command(namespace_name, command)) {
        // A handler gets the whole context, while an external command gets only the arguments; the
        // working directory and the JSON flag are not passed on.
        if (entry->handler) return (*entry->handler)(context);
        return run_external_pack_command(*entry, context.args);
    }
    // Looked at only after the command was not found, to tell a wrong namespace from a wrong
    // command within a known one.
    if (packs.count(namespace_name) == 0) return fail(unknown_namespace_message(namespace_name));
    return fail("Unknown command '" + command + "' in namespace '" + namespace_name +
                "'. Available commands: " + command_names(namespace_name));
}

std::string WorkflowPackRegistry::command_names(const std::string& namespace_name) const {
    std::string names;
    // Keys are ordered by namespace, then command, and the empty string sorts before every name,
    // so the search lands on the namespace's first command. The loop stops at the first key of
    // another namespace: with (a, x), (b, list), (b, run), (c, x), asking for b gives "list, run".
    for (auto it = commands.lower_bound({namespace_name, ""}); it != commands.end() && it->first.first == namespace_name;
         ++it) {
        if (!names.empty()) names += ", ";
        names += it->first.second;
    }
    return names.empty() ? std::string("(none)") : names;
}

std::string unknown_namespace_message(const std::string& namespace_name) {
    return "Unknown workflow namespace '" + namespace_name +
           "'. See 'zorv --help' for the commands; a workflow pack's commands run as 'zorv pack run <namespace> "
           "<command>'.";
}

// Runs a profile by dressing it up as a command entry, so it shares the limits, error texts and
// fallback report of external commands.
Result<DoctorReport, std::string> WorkflowPackRegistry::run_doctor_profile(const std::string& name,
                                                                           const std::vector<std::string>& args) const {
    auto found = profiles.find(name);
    if (found == profiles.end()) {
        return fail("Unknown doctor profile '" + name +
                    "'. Use `zorv doctor --list-profiles` to inspect available profiles.");
    }
    const DoctorProfileEntry& profile = found->second;
    if (profile.entry == "builtin") {
        return fail("Doctor profile '" + name +
                    "' is builtin-managed and cannot be executed as an external profile entry.");
    }
    CommandEntry entry;
    // This fixed namespace makes messages and the fallback check id read "doctor.<profile name>".
    entry.namespace_name = "doctor";
    entry.name = profile.name;
    entry.pack_id = profile.pack_id;
    entry.pack_dir = profile.pack_dir;
    entry.entry = profile.entry;
    entry.source = profile.source;
    // The summary becomes the label of a fallback check, so a blank one is replaced by text that
    // names the profile.
    entry.summary = trim_unicode_space(profile.summary).empty() ? "Doctor profile '" + profile.name + "'" : profile.summary;
    entry.builtin = profile.source == PackSource::BuiltIn;
    return run_external_pack_command(entry, args);
}

}  // namespace zorv
