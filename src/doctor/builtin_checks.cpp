// The built-in doctor pack: its compiled-in manifest, the generic check
// suite, the recommendations drawn from checks and the identity stamp.
#include "doctor/builtin_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>

#include <nlohmann/json.hpp>

#include "builtins/strings.hpp"
#include "doctor/tool_probes.hpp"
#include "files/plain_io.hpp"
#include "process/env.hpp"
#include "workflow_pack/builtin_pack.hpp"

namespace zorv {

namespace {

// Builds the generic doctor report by looking at files in a directory and running git and a few
// development tools. File lookups become a ProjectSignals record, and that record decides which
// tools are required and which checks are skipped. Each probe or lookup yields CheckResult records
// in a fixed order, which is also the order of the report. Reason strings link the two halves:
// checks set them, and the recommendation table matches on them, so both must change together. The
// pack handler runs the suite and then stamps the report with the pack's identity.
constexpr std::string_view kBuiltinManifest = R"(id: zorv-doctor
namespace: doctor
name: Zorv Doctor
version: 0.1.0
description: Generic development environment and repository readiness checks.

commands:
  - name: doctor
    summary: Run generic Zorv Doctor checks.
    entry: builtin
    safe: true
    writes_files: false
    runs_processes: true
    requires_network: false

contributes:
  doctor_profiles:
    - name: generic
      summary: Generic development environment and repository readiness checks.
      entry: builtin
)";

// Limits that run_git hands to each git command it starts: bytes and lines of output, then seconds
// of running time.
constexpr size_t kGitMaxBytes = 4096;
constexpr size_t kGitMaxLines = 50;
constexpr uint64_t kGitTimeoutSeconds = 5;

// An empty directory gives the bare name, which the system resolves against the process's working
// directory. "/src" and "/src/" both give "/src/package.json", with no doubled slash.
std::string join_path(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// Links are followed; unreadable metadata counts as absent.
bool has_file(const std::string& dir, std::string_view name) {
    auto st = status_of(join_path(dir, name), true);
    // Testing the kind matters: a directory that happens to be called "package.json" does not
    // count as the manifest.
    return st && S_ISREG(st->st_mode);
}

// The counterpart of has_file for directories: a plain file named "vendor" does not count as
// installed dependencies.
bool has_dir(const std::string& dir, std::string_view name) {
    auto st = status_of(join_path(dir, name), true);
    return st && S_ISDIR(st->st_mode);
}

// The keys of package.json's "scripts" object; empty on any problem.
std::vector<std::string> read_npm_scripts(const std::string& path) {
    auto fd = open_plain(path, O_RDONLY);
    if (!fd) return {};
    FileDescriptor file(*fd);
    auto text = read_at_most(file.get(), kPlainFileLimit);
    if (!text) return {};
    // The last argument turns parser exceptions off, so malformed JSON comes back as a discarded
    // value that the next line tests.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    auto it = doc.find("scripts");
    // "scripts" must be an object before the loop below, because key() throws on an iterator over
    // an array.
    if (it == doc.end() || !it->is_object()) return {};
    std::vector<std::string> names;
    for (auto member = it->begin(); member != it->end(); ++member) names.push_back(member.key());
    return names;  // the reader's objects are already key-sorted
}

// Sets just the fields every check has. Observed, expected, message, fix and reason stay absent
// until the caller fills them, and absent fields are left out of the JSON.
CheckResult make_check(std::string id, std::string label, std::string category, CheckStatus status,
                       CheckSeverity severity) {
    CheckResult check;
    check.id = std::move(id);
    check.label = std::move(label);
    check.status = status;
    check.severity = severity;
    check.category = std::move(category);
    return check;
}

// Nothing means the process gave no result at all. A git command that ran and failed still comes
// back, with its exit code, so callers go through exited_zero before reading the output.
std::optional<CommandRunOutput> run_git(const std::vector<std::string>& args) {
    auto run = run_process_with_timeout("git", args, kGitTimeoutSeconds, kGitMaxBytes, kGitMaxLines,
                                        doctor_git_environment());
    if (!run) return std::nullopt;
    return std::move(run).value();
}

// Folds "no result" and "non-zero exit" into one answer. Once it is true, the optional holds a
// value and may be dereferenced.
bool exited_zero(const std::optional<CommandRunOutput>& run) { return run && run->exit_code == 0; }

CheckResult working_tree_check() {
    // The porcelain form prints one line per changed or untracked path and nothing for a clean
    // tree, so counting non-blank lines is enough.
    auto run = run_git({"status", "--porcelain"});
    if (!exited_zero(run)) {
        auto check = make_check("repo.working_tree", "Git working tree", "repository", CheckStatus::Warn,
                                CheckSeverity::Low);
        check.message = "Unable to determine Git working tree status.";
        check.suggested_fix = "Run `git status` manually to inspect repository state.";
        // This reason matches the table row that applies to every id, so an undetermined state
        // also yields the general advice to investigate the tool's output.
        check.reason = "version_unparseable";
        return check;
    }
    std::vector<std::string> changed;
    for (auto line : string_split(run->stdout, "\n")) {
        // Trimming drops the blank piece a final newline can leave, so "M a.txt" and a newline
        // count as one path. It also removes the leading space of entries such as " M a.txt".
        auto trimmed = string_trim(line);
        if (!trimmed.empty()) changed.emplace_back(trimmed);
    }
    if (changed.empty()) {
        auto check = make_check("repo.working_tree", "Git working tree", "repository", CheckStatus::Pass,
                                CheckSeverity::Info);
        check.observed = "clean";
        return check;
    }
    std::string preview;
    // The preview names at most five paths while the count covers the whole list: with seven
    // entries the message shows five names and observed says "7 changed paths".
    for (size_t i = 0; i < changed.size() && i < 5; ++i) preview += (i > 0 ? ", " : "") + changed[i];
    auto check = make_check("repo.working_tree", "Git working tree", "repository", CheckStatus::Warn,
                            CheckSeverity::Medium);
    check.observed = std::to_string(changed.size()) + " changed paths";
    check.expected = "clean";
    check.message = "Repository has uncommitted changes (" + preview + ")";
    // The same sentence stands in table_recommendation for this reason. Because the two are
    // identical, the recommendations list it once; if the wording of one changes, both will
    // appear.
    check.suggested_fix = "Review/stage/commit changes before handoff to CI or automation.";
    check.reason = "dirty_worktree";
    return check;
}

// Outside a work tree only the detection check is given.
std::vector<CheckResult> repository_checks() {
    auto inside = run_git({"rev-parse", "--is-inside-work-tree"});
    // Both tests are needed: git can exit zero and still print "false", for example inside the
    // .git directory. The exit test comes first because the output can be read only when there is
    // a result.
    if (!exited_zero(inside) || string_trim(inside->stdout) != "true") {
        auto check = make_check("repo.detected", "Git repository detected", "repository", CheckStatus::Info,
                                CheckSeverity::Info);
        check.observed = "not a git repository";
        check.message = "Current directory is not inside a Git repository.";
        check.reason = "not_git_repo";
        // Returning here keeps the branch and working tree commands from running where they have
        // nothing to report on.
        return {check};
    }
    std::vector<CheckResult> checks;
    auto detected = make_check("repo.detected", "Git repository detected", "repository", CheckStatus::Pass,
                               CheckSeverity::Info);
    detected.observed = "inside repository";
    checks.push_back(std::move(detected));

    // This command succeeds with empty output on a detached HEAD, which is why an empty name is
    // treated below as a state of its own and not as a failure.
    auto branch_run = run_git({"branch", "--show-current"});
    if (exited_zero(branch_run)) {
        auto branch = make_check("repo.branch", "Current Git branch", "repository", CheckStatus::Info,
                                 CheckSeverity::Info);
        auto name = string_trim(branch_run->stdout);
        branch.observed = name.empty() ? std::string("(detached HEAD)") : std::string(name);
        checks.push_back(std::move(branch));
    } else {
        // Only a failed command leads here. The check keeps the id "repo.branch", so a reader of
        // the report finds one branch entry either way.
        auto branch = make_check("repo.branch", "Current Git branch", "repository", CheckStatus::Warn,
                                 CheckSeverity::Low);
        branch.message = "Unable to determine the current Git branch.";
        branch.suggested_fix = "Run `git branch --show-current` manually to inspect branch state.";
        branch.reason = "version_unparseable";
        checks.push_back(std::move(branch));
    }
    checks.push_back(working_tree_check());
    return checks;
}

// One tool to probe. With version_rule set, minimum and upgrade_fix take part in the check;
// without it only presence matters and both are ignored.
struct ToolRow {
    const char* id;
    const char* label;
    const char* program;
    bool version_rule;
    int64_t minimum;
    // A pointer to a member, not a value: the table is fixed at compile time, while the signals
    // are known only once a directory has been examined.
    bool ProjectSignals::*required_by;
    const char* missing_fix;
    const char* upgrade_fix;
};

// Rows are probed and reported from top to bottom. The npm row has no version rule, so its zero
// and empty text are placeholders that are not read.
constexpr ToolRow kToolRows[] = {
    {"env.node", "Node.js", "node", true, 18, &ProjectSignals::package_json, "Install Node.js 18 or later.",
     "Upgrade Node.js to version 18 or later."},
    {"env.npm", "npm", "npm", false, 0, &ProjectSignals::package_json, "Install npm (usually bundled with Node.js).",
     ""},
    {"env.php", "PHP", "php", true, 8, &ProjectSignals::composer_json, "Install PHP and ensure it is on PATH.",
     "Upgrade PHP to a supported major version."},
    {"env.composer", "Composer", "composer", true, 2, &ProjectSignals::composer_json,
     "Install Composer and ensure it is on PATH.", "Upgrade Composer to version 2 or later."},
};

// WP-CLI is optional, so its absence is Info without a fix and adds no recommendation. Only an
// installed copy that prints noise can lead to a warning.
CheckResult wp_cli_check() {
    ToolProbe probe = probe_tool("wp", "--info");
    if (!probe.available) {
        auto check = make_check("project.wp_cli", "WP-CLI", "project", CheckStatus::Info, CheckSeverity::Info);
        check.observed = "missing";
        check.message = "WP-CLI not found (optional).";
        check.reason = "missing";
        return check;
    }
    auto check = make_check("project.wp_cli", "WP-CLI", "project", CheckStatus::Pass, CheckSeverity::Info);
    check.observed = probe.version_text;
    check.observed_major = probe.observed_major;
    // The check starts as a pass and is downgraded here, so the version text and major number
    // already recorded stay in the report beside the warning.
    if (probe.noisy) {
        check.status = CheckStatus::Warn;
        check.severity = CheckSeverity::Medium;
        // A probe marked noisy has to carry its noisy line, since it is dereferenced here without
        // a test.
        check.message = "WP-CLI emitted warning/deprecation/fatal output: " + *probe.noisy_line;
        check.suggested_fix = "Update WP-CLI and verify PHP compatibility for local tooling.";
        check.reason = "command_noisy";
    }
    return check;
}

// Three outcomes: Skip without a package.json, Info with "no scripts" for an empty list, and Info
// with the names otherwise. None of them is a warning, so this check adds no recommendation.
CheckResult npm_scripts_check(const ProjectSignals& signals) {
    auto check = make_check("build.npm_scripts", "npm script inventory", "build", CheckStatus::Info,
                            CheckSeverity::Info);
    if (!signals.package_json) {
        check.status = CheckStatus::Skip;
        check.message = "Skipped because package.json is not present.";
        check.reason = "not_applicable";
    } else if (signals.npm_scripts.empty()) {
        check.observed = "no scripts";
        check.message = "package.json has no scripts block.";
        check.reason = "not_applicable";
    } else {
        std::string joined;
        // The separator goes in only once something has been written, so keys "build" and "test"
        // give "build, test".
        for (const auto& name : signals.npm_scripts) joined += (joined.empty() ? "" : ", ") + name;
        check.observed = joined;
    }
    return check;
}

// Reports a signal and passes no judgement: the status is Info in both branches, so it never moves
// the overall status.
CheckResult wordpress_check(const ProjectSignals& signals) {
    auto check = make_check("project.wordpress_signal", "WordPress project signal", "project", CheckStatus::Info,
                            CheckSeverity::Info);
    if (signals.wordpress) {
        check.observed = "detected";
        check.message = "Detected WordPress-like project structure (wp-config.php or wp-content).";
    } else {
        check.observed = "not detected";
        check.message = "No WordPress-specific project signals detected.";
        check.reason = "not_applicable";
    }
    return check;
}

// The manifest decides first: without it the check is skipped even if the directory exists. With
// it, the directory gives a pass and its absence a medium warning. The same steps serve
// node_modules and vendor.
CheckResult dependency_dir_check(const char* id, const char* label, bool manifest, bool present,
                                 const char* manifest_name, const char* dir_name, const char* fix) {
    if (!manifest) {
        auto check = make_check(id, label, "dependencies", CheckStatus::Skip, CheckSeverity::Info);
        check.message = std::string("Skipped because ") + manifest_name + " is not present.";
        check.reason = "not_applicable";
        return check;
    }
    if (present) {
        auto check = make_check(id, label, "dependencies", CheckStatus::Pass, CheckSeverity::Info);
        check.observed = "present";
        return check;
    }
    auto check = make_check(id, label, "dependencies", CheckStatus::Warn, CheckSeverity::Medium);
    check.observed = "missing";
    check.expected = "present";
    check.message = std::string(manifest_name) + " exists but " + dir_name + " is missing.";
    check.suggested_fix = fix;
    // Together with the id, this reason selects the install advice in table_recommendation.
    check.reason = "dependency_missing";
    return check;
}

// The table rows matched by id and reason; "any" rows match every id.
std::optional<std::string_view> table_recommendation(const CheckResult& check) {
    // Checks without a reason, such as passing ones, have no row to match.
    if (!check.reason) return std::nullopt;
    const std::string& id = check.id;
    const std::string& reason = *check.reason;
    if (id == "env.node" && reason == "version_too_old") return "Upgrade Node.js to major version 18 or later.";
    if (id == "env.node" && reason == "missing") return "Install Node.js (recommended major version 18 or later).";
    // The one row that ignores the id. An "env.node" check with this reason gets here too, since
    // the two rows above ask for other reasons.
    if (reason == "version_unparseable") return "Investigate tool version output and verify local installation health.";
    if (id == "project.vendor" && reason == "dependency_missing") return "Install PHP dependencies with `composer install`.";
    if (id == "project.node_modules" && reason == "dependency_missing") {
        return "Install JavaScript dependencies with `npm install`.";
    }
    if (id == "project.wp_cli" && reason == "command_noisy") {
        return "Update WP-CLI and verify PHP compatibility to remove noisy output.";
    }
    if (id == "repo.working_tree" && reason == "dirty_worktree") {
        return "Review/stage/commit changes before handoff to CI or automation.";
    }
    // No row is not an error: the caller can still use the fix carried by the check itself.
    return std::nullopt;
}

}  // namespace

// The setting is added after any the caller already passes this way, so
// their own entries keep their places.
const ChildEnvironment& doctor_git_environment() {
    // Built on the first call and shared from then on, so a later change to the process's
    // environment has no effect on it.
    static const ChildEnvironment env = [] {
        uint64_t index = 0;
        if (auto count = env_get("GIT_CONFIG_COUNT")) {
            uint64_t parsed = 0;
            auto [ptr, ec] = std::from_chars(count->data(), count->data() + count->size(), parsed);
            // The whole text must be a number below 1000000. Anything else, such as "2x" or an
            // empty value, leaves the index at 0, as if the variable were not set.
            if (ec == std::errc() && ptr == count->data() + count->size() && parsed < 1000000) index = parsed;
        }
        std::string n = std::to_string(index);
        // Git numbers these entries from 0, so the old count is the next free index. A count of 2
        // gives a new count of 3 with key and value number 2; with no count set, the new count is
        // 1 and the entry is number 0.
        return ChildEnvironment{{"GIT_CONFIG_COUNT", std::to_string(index + 1)},
                                {"GIT_CONFIG_KEY_" + n, "core.fsmonitor"},
                                {"GIT_CONFIG_VALUE_" + n, "false"}};
    }();
    return env;
}

// The manifest text is parsed on each call, and a parse error goes back to the caller with a
// prefix that names the bundled manifest.
Result<BuiltinPackManifest, std::string> load_builtin_doctor_manifest() {
    auto manifest = parse_pack_manifest(kBuiltinManifest, false);
    if (!manifest) return fail("Failed to parse bundled Zorv Doctor manifest: " + manifest.error());
    return BuiltinPackManifest{std::move(manifest).value(), "tools/zorv-doctor"};
}

// Only "--deep" among the arguments means anything to the suite.
Result<DoctorReport, std::string> builtin_doctor_handler(const PackCommandContext& context) {
    bool deep = false;
    for (const auto& arg : context.args) deep = deep || arg == "--deep";
    DoctorReport report = run_generic_checks(context.cwd, deep);
    // Has to follow the run: the suite leaves tool, profile and schema version unset, and this
    // call fills them in.
    report.set_builtin_identity("generic");
    return report;
}

// Overwrites the identity fields whatever they held before, and leaves checks, summary and status
// as they are.
void DoctorReport::set_builtin_identity(const std::string& profile_name) {
    tool = "zorv-doctor";
    pack = "zorv-doctor";
    namespace_name = "doctor";
    command = "doctor";
    profile = profile_name;
    schema_version = "0.1.0";
}

// File lookups first, then the reading of package.json.
ProjectSignals gather_project_signals(const std::string& cwd) {
    ProjectSignals s;
    s.package_json = has_file(cwd, "package.json");
    s.node_modules = has_dir(cwd, "node_modules");
    // Any one of the three lockfiles is enough, whichever package manager wrote it.
    s.node_lockfile =
        has_file(cwd, "package-lock.json") || has_file(cwd, "pnpm-lock.yaml") || has_file(cwd, "yarn.lock");
    s.composer_json = has_file(cwd, "composer.json");
    s.vendor = has_dir(cwd, "vendor");
    s.composer_lock = has_file(cwd, "composer.lock");
    s.wordpress = has_file(cwd, "wp-config.php") || has_dir(cwd, "wp-content");
    // Read only when the manifest is a regular file; otherwise the list keeps its empty default.
    if (s.package_json) s.npm_scripts = read_npm_scripts(join_path(cwd, "package.json"));
    return s;
}

// Runs the whole suite in report order: git, repository, tools, WP-CLI, project files and
// dependencies, scripts, WordPress. The deep flag affects only the lockfile checks.
DoctorReport run_generic_checks(const std::string& cwd, bool deep) {
    ProjectSignals signals = gather_project_signals(cwd);
    std::vector<CheckResult> checks;
    // The probe gets the same environment as the commands in run_git, so every git child started
    // here has the same setting.
    ToolProbe git = probe_tool("git", "--version", doctor_git_environment());
    checks.push_back(tool_presence_check("env.git", "Git", git, true, "Install Git and ensure it is on PATH."));
    if (git.available) {
        for (auto& check : repository_checks()) checks.push_back(std::move(check));
    } else {
        // One skipped entry stands in for all repository checks, so the report shows why they are
        // absent.
        auto check = make_check("repo.status", "Git repository status", "repository", CheckStatus::Skip,
                                CheckSeverity::Info);
        check.message = "Skipped because Git is not available.";
        check.reason = "not_applicable";
        checks.push_back(std::move(check));
    }
    for (const auto& row : kToolRows) {
        ToolProbe probe = probe_tool(row.program, "--version");
        // Reads the signal the row points at: without a composer.json, PHP and Composer are probed
        // but not required.
        bool required = signals.*row.required_by;
        if (row.version_rule) {
            checks.push_back(tool_version_check(row.id, row.label, probe,
                                                {row.minimum, required, row.missing_fix, row.upgrade_fix}));
        } else {
            checks.push_back(tool_presence_check(row.id, row.label, probe, required, row.missing_fix));
        }
    }
    checks.push_back(wp_cli_check());
    for (auto& check : project_dependency_checks(signals, deep)) checks.push_back(std::move(check));
    checks.push_back(npm_scripts_check(signals));
    checks.push_back(wordpress_check(signals));
    // Must come before the next statement, which moves the checks into the report and leaves this
    // vector without its contents.
    auto actions = recommend_next_actions(checks);
    DoctorReport report = DoctorReport::from_checks("zorv-doctor", "doctor", "doctor", std::move(checks));
    report.recommended_next_actions = std::move(actions);
    return report;
}

// A missing manifest is Info, not a warning, because a project need not use Node.js or PHP. The
// label doubles as the file name in the message.
CheckResult project_file_check(const std::string& id, const std::string& label, bool present) {
    if (present) {
        auto check = make_check(id, label, "project", CheckStatus::Pass, CheckSeverity::Info);
        check.observed = "present";
        return check;
    }
    auto check = make_check(id, label, "project", CheckStatus::Info, CheckSeverity::Info);
    check.observed = "missing";
    check.message = label + " was not found in the current directory.";
    check.reason = "config_missing";
    return check;
}

// Gives four checks for any input, and in deep mode up to two more for lockfiles.
std::vector<CheckResult> project_dependency_checks(const ProjectSignals& signals, bool deep) {
    std::vector<CheckResult> checks;
    checks.push_back(project_file_check("project.package_json", "package.json", signals.package_json));
    checks.push_back(project_file_check("project.composer_json", "composer.json", signals.composer_json));
    checks.push_back(dependency_dir_check("project.node_modules", "node_modules directory", signals.package_json,
                                          signals.node_modules, "package.json", "node_modules",
                                          "Run `npm install` to install JavaScript dependencies."));
    checks.push_back(dependency_dir_check("project.vendor", "vendor directory", signals.composer_json, signals.vendor,
                                          "composer.json", "vendor",
                                          "Run `composer install` to install PHP dependencies."));
    // A lockfile check appears only when there is something to warn about. With package.json and
    // yarn.lock present, nothing is added, not even a pass.
    if (deep && signals.package_json && !signals.node_lockfile) {
        auto check = make_check("project.node_lockfile", "Node lockfile", "project", CheckStatus::Warn,
                                CheckSeverity::Low);
        check.observed = "missing";
        check.expected = "package-lock.json, pnpm-lock.yaml, or yarn.lock";
        check.message = "No Node lockfile detected.";
        check.suggested_fix = "Generate and commit a lockfile for reproducible installs.";
        check.reason = "config_missing";
        checks.push_back(std::move(check));
    }
    if (deep && signals.composer_json && !signals.composer_lock) {
        auto check = make_check("project.composer_lock", "Composer lockfile", "project", CheckStatus::Warn,
                                CheckSeverity::Low);
        check.observed = "missing";
        check.expected = "composer.lock";
        check.message = "composer.json is present but composer.lock is missing.";
        check.suggested_fix = "Run `composer install` and commit composer.lock for deterministic installs.";
        check.reason = "config_missing";
        checks.push_back(std::move(check));
    }
    return checks;
}

// Keeps the order of first appearance, which a set alone would lose. The set and the list must be
// the same pair on each call, or repeats get through.
void push_unique_string(std::set<std::string>& seen, std::vector<std::string>& list, const std::string& text) {
    if (seen.insert(text).second) list.push_back(text);
}

// Warn and fail checks only: first the table's text, then the check's fix.
std::vector<std::string> recommend_next_actions(const std::vector<CheckResult>& checks) {
    std::set<std::string> seen;
    std::vector<std::string> actions;
    for (const auto& check : checks) {
        if (check.status != CheckStatus::Warn && check.status != CheckStatus::Fail) continue;
        if (auto text = table_recommendation(check)) push_unique_string(seen, actions, std::string(*text));
        // Both texts may go in for one check: a missing vendor directory gives the table's install
        // sentence and then its own fix, which is worded differently. Only exact repeats are
        // dropped.
        if (check.suggested_fix) push_unique_string(seen, actions, *check.suggested_fix);
    }
    return actions;
}

}  // namespace zorv
