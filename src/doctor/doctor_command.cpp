// The doctor command: profile choice, the profile list, the generic run
// merged with a pack profile, and the report as text or JSON.
#include "doctor/doctor_command.hpp"

#include <algorithm>
#include <cstdio>

#include "agent_project/agent_doctor.hpp"
#include "doctor/builtin_checks.hpp"
#include "doctor/report_render.hpp"
#include "main/diagnostic_output.hpp"
#include "main/pretty_json_writer.hpp"
#include "support/utf8_text.hpp"
#include "workflow_pack/pack_command.hpp"
#include "workflow_pack/registry.hpp"

namespace zorv {

namespace {

// The length is passed on its own, so text holding a zero byte still goes out whole. The flush
// comes before print_report can end the process.
void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Registry profiles plus the two built-in names, sorted, each once.
std::vector<std::string> profile_list(const WorkflowPackRegistry& registry) {
    std::vector<std::string> names;
    for (const auto* profile : registry.list_doctor_profiles()) names.push_back(profile->name);
    names.emplace_back("generic");
    names.emplace_back("agent");
    // std::unique drops equal neighbours only, so the sort has to come first. A registry profile
    // named "agent" falls together with the built-in name here.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void print_profiles(const std::vector<std::string>& names, bool json) {
    if (json) {
        std::string out;
        PrettyJsonWriter w(out);
        w.begin_object();
        w.member("command", "doctor");
        w.member("default_profile", "generic");
        w.string_array_member("profiles", names);
        w.member("tool", "zorv-doctor");
        w.end_object();
        write_stdout(out + "\n");
        return;
    }
    std::string out = "Available doctor profiles:\n";
    for (const auto& name : names) out += "- " + name + (name == "generic" ? " (default)\n" : "\n");
    write_stdout(out);
}

// Prints, then applies the exit-status rule.
void print_report(const DoctorReport& report, bool json, std::string_view label) {
    // The label is used only in the serialization error, which exits with status 6.
    if (json) {
        auto text = doctor_report_to_json_pretty(report);
        if (!text) exit_with_cli_error("Failed to serialize " + std::string(label) + ": " + text.error(), 6);
        write_stdout(*text + "\n");
    } else {
        render_doctor_report_text(report);
    }
    // Checked after printing, so a failing report is still shown in full before status 1.
    if (report_failed(report)) exit_process(1);
}

}  // namespace

void run_doctor_command(const cmd::Doctor& options) {
    // Giving both forms is accepted when they agree, as in `--profile agent agent`; two different
    // values exit with 2.
    if (options.profile && options.profile_name && *options.profile != *options.profile_name) {
        exit_with_cli_error("Conflicting doctor profile values: --profile '" + *options.profile + "' and positional '" +
                                *options.profile_name + "'.",
                            2);
    }
    std::string cwd = pack_working_directory();
    WorkflowPackRegistry registry = WorkflowPackRegistry::load(cwd);
    // Warnings go to stderr, which keeps the JSON on stdout parseable.
    for (const auto& warning : registry.warnings) std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    std::vector<std::string> profiles = profile_list(registry);
    // Listing comes before the name is looked up, so an unknown name does not stop it.
    if (options.list_profiles) {
        print_profiles(profiles, options.json);
        return;
    }
    std::string name = options.profile.value_or(options.profile_name.value_or("generic"));
    // Taken before the registry is asked, so a registry profile also called "agent" is not run
    // from here. The generic checks are not run either.
    if (name == "agent") {
        print_report(run_agent_doctor(cwd, options.deep), options.json, "agent doctor report");
        return;
    }
    if (std::find(profiles.begin(), profiles.end(), name) == profiles.end()) {
        exit_with_cli_error("Unknown doctor profile '" + name +
                                "'. Use `zorv doctor --list-profiles` to inspect available profiles.",
                            2);
    }
    // The same arguments serve the generic run and the profile run, so `--deep` reaches both.
    PackCommandContext context{cwd, {}, options.json};
    if (options.deep) context.args.emplace_back("--deep");
    auto generic = registry.run_command("doctor", "doctor", context);
    if (!generic) exit_with_cli_error(generic.error(), 4);
    DoctorReport report = std::move(generic).value();
    report.set_builtin_identity("generic");
    if (name != "generic") {
        auto profile = registry.run_doctor_profile(name, context.args);
        if (!profile) exit_with_cli_error(profile.error(), 4);
        // The merge copies the generic checks into a new report, so assigning over the report that
        // owns them is sound.
        report = merge_profile_report(report.checks, *profile, name);
    }
    // Set after the merge, because the merged report does not carry over the generic report's cwd.
    // The text form must be valid UTF-8 for JSON, which a path's bytes need not be.
    report.cwd = lossy_utf8_text(cwd);
    print_report(report, options.json, "doctor report");
}

// Status and recommendations are recomputed over both check lists.
DoctorReport merge_profile_report(const std::vector<CheckResult>& generic_checks, const DoctorReport& profile_report,
                                  const std::string& profile_name) {
    // Generic checks go first, so their areas also come first when the renderer groups them.
    std::vector<CheckResult> checks = generic_checks;
    checks.insert(checks.end(), profile_report.checks.begin(), profile_report.checks.end());
    // Must run before the next statement moves the list away.
    auto actions = recommend_next_actions(checks);
    DoctorReport merged = DoctorReport::from_checks("zorv-doctor", "doctor", "doctor", std::move(checks));
    merged.recommended_next_actions = std::move(actions);
    // Besides its checks, just these three values are taken from the profile's report; its own
    // status, summary and recommended actions are not used.
    merged.readiness = profile_report.readiness;
    merged.production_send_enabled = profile_report.production_send_enabled;
    merged.profile_data = profile_report.profile_data;
    merged.set_builtin_identity(profile_name);
    return merged;
}

}  // namespace zorv
