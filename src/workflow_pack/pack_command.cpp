// The pack command line: read the words after the namespace, run the
// command through the registry, print the report, optionally save it.
#include "workflow_pack/pack_command.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "doctor/report_render.hpp"
#include "files/atomic_publish.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "main/diagnostic_output.hpp"
#include "support/utf8_text.hpp"
#include "workflow_pack/registry.hpp"

namespace zorv {

namespace {

struct PackInvocation {
    std::string namespace_name;
    std::optional<std::string> command;
    std::vector<std::string> args;
    bool json = false;
    bool save = false;
    bool help = false;
};

// Warnings and errors go out unbuffered, in order with the report.
void write_stderr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// --json and --save are ours wherever they stand, and help ends the scan;
// the first word without a hyphen is the command, every other word goes to it.
Result<PackInvocation, std::string> read_invocation(const std::vector<std::string>& args) {
    if (args.empty()) return fail(std::string("No workflow namespace specified. Use 'zorv <namespace> <command>'."));
    PackInvocation run;
    run.namespace_name = args.front();
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--json") {
            run.json = true;
        } else if (word == "--save") {
            run.save = true;
        } else if (word == "--help" || word == "-h") {
            run.help = true;
            break;
        } else if (!word.starts_with('-') && !run.command) {
            run.command = word;
        } else {
            run.args.push_back(word);
        }
    }
    return run;
}

// Help and a missing command name a namespace's usage, which only helps
// when the namespace exists: a mistyped command hears that it does not.
std::optional<std::string> usage_failure(const PackInvocation& run, const std::string& cwd) {
    if (!run.help && run.command) return std::nullopt;
    WorkflowPackRegistry registry = WorkflowPackRegistry::load(cwd);
    if (!registry.packs.contains(run.namespace_name)) {
        for (const std::string& warning : registry.warnings) write_stderr("Warning: " + warning + "\n");
        return unknown_namespace_message(run.namespace_name);
    }
    if (run.help) {
        return "Usage: zorv " + run.namespace_name + " <command> [--json] [--save]\n\nAvailable commands: " +
               registry.command_names(run.namespace_name);
    }
    return "No command specified for namespace '" + run.namespace_name + "'. Usage: zorv " + run.namespace_name +
           " <command> [--json]";
}

// The last component of the working directory, "unknown" when there is
// none or it is not UTF-8.
std::string run_name(const std::string& cwd) {
    std::filesystem::path name = std::filesystem::path(cwd).filename();
    std::string text = name.string();
    if (text.empty() || text == "." || text == ".." || !is_valid_utf8(text)) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::weakly_canonical(cwd, error);
        text = error ? std::string() : absolute.filename().string();
    }
    return text.empty() || !is_valid_utf8(text) ? std::string("unknown") : text;
}

// Local date and time once, at the moment of saving.
std::string local_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d-%H%M%S", &local);
    return buffer;
}

// Whole or not at all: a reader never sees half a report.
Status<std::string> write_report_file(const std::string& path, const std::string& text) {
    auto written = write_file_atomically(path, text_bytes(text), true);
    if (!written) return fail("Failed to write '" + display_path(path) + "': " + written.error());
    return Unit{};
}

// report.json then report.md in pack_dir/.reports/<run>-<date>-<time>.
Status<std::string> save_report(const DoctorReport& report, const std::string& pack_dir, const std::string& cwd) {
    std::string dir = pack_dir + "/.reports/" + run_name(cwd) + "-" + local_stamp();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return fail("Failed to create report directory '" + display_path(dir) + "': " + io_error_text(error.value()));
    auto json = doctor_report_to_json_pretty(report);
    if (!json) return fail("Failed to serialize report to JSON: " + json.error());
    if (auto written = write_report_file(dir + "/report.json", *json); !written) return written;
    return write_report_file(dir + "/report.md", render_doctor_report_markdown(report));
}

// A JSON writer failure is reported and the run carries on.
void print_report(const DoctorReport& report, bool json) {
    if (!json) {
        render_doctor_report_text(report);
        return;
    }
    auto text = doctor_report_to_json_pretty(report);
    if (!text) {
        write_stderr("Failed to serialize report to JSON: " + text.error() + "\n");
        return;
    }
    std::cout << *text << '\n';
}

}  // namespace

std::string pack_working_directory() {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string(".") : cwd.string();
}

std::optional<std::string> run_pack_command(const std::vector<std::string>& args, const std::string& cwd) {
    auto run = read_invocation(args);
    if (!run) return std::move(run).error();
    if (auto refused = usage_failure(*run, cwd)) return refused;
    WorkflowPackRegistry registry = WorkflowPackRegistry::load(cwd);
    for (const std::string& warning : registry.warnings) write_stderr("Warning: " + warning + "\n");
    PackCommandContext context{cwd, run->args, run->json};
    const CommandEntry* entry = registry.find_command(run->namespace_name, *run->command);
    auto report = registry.run_command(run->namespace_name, *run->command, context);
    if (!report) return std::move(report).error();
    report->cwd = lossy_utf8_text(cwd);
    print_report(*report, run->json);
    if (run->save && entry) {
        if (auto saved = save_report(*report, entry->pack_dir, cwd); !saved) {
            std::cout.flush();
            write_stderr("Warning: failed to save report: " + saved.error() + "\n");
        }
    }
    std::cout.flush();
    if (report_failed(*report)) exit_process(1);
    return std::nullopt;
}

}  // namespace zorv
