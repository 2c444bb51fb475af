// The golden-path run: set-up, the eleven stages strictly in order, the
// verdict told to the run-record tool, then manifest, report and summary.
// Children are handed the absolute evidence root, so a relative
// --output-root never puts their files outside it; the report keeps the
// root as it was typed.
#include "ecosystem_golden_path/run.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <iostream>
#include <utility>
#include <vector>

#include "builtins/numbers.hpp"
#include "beneath/beneath_write.hpp"
#include "builtins/random.hpp"
#include "ecosystem_golden_path/evidence.hpp"
#include "ecosystem_golden_path/stage_runner.hpp"
#include "files/confined_path.hpp"
#include "files/plain_io.hpp"
#include "process/env.hpp"
#include "support/current_executable.hpp"

namespace zorv {

namespace {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Turns a collection root into a list of stage records and one exit status. A shared run context
// carries the resolved paths, the time limit and the digest memo into the stages, and each stage
// hands back a record that is passed, blocked or failed. A missing repository, a timeout or a bad
// exit is therefore data in the list and later stages still run; only set-up and evidence-writing
// errors end the run early. The order is fixed because later steps read earlier results: the
// recorded verdict looks at the stages before it, the manifest at the files on disk, and the
// report at the manifest's hash.
struct GoldenPathStageSpec {
    // Either a path or a bare name such as "node"; only a path is checked for existence before the
    // run.
    std::string program;
    std::vector<std::string> args;
    std::string working_directory;
    EnvPairs env;
    std::chrono::seconds time_limit{0};
    std::string id;
    std::string evidence;
    // A run past the limit counts as blocked instead of failed; a bad exit within the limit is
    // still a failure.
    bool timeout_blocks = false;
    // The wider of the two flags: a bad exit, a missing exit code and a timeout all count as
    // blocked.
    bool failure_blocks = false;
};

// What every stage needs from the set-up.
struct RunContext {
    std::string repo;     // canonical collection root
    std::string out;      // evidence root as typed, for our own files
    // Children run inside their own repository folder, where a relative path would point somewhere
    // else.
    std::string out_abs;  // the same folder absolute, for children
    std::string zorv;     // the running executable
    std::chrono::seconds limit{0};
    // Mutable because the stages take the context by const reference, yet each recorded output may
    // add to the memo that the manifest step is given at the end.
    mutable DigestMemo digests;  // filled as stage outputs are written
};

// One separator between the parts, whether or not the folder ends in "/".
std::string join(std::string_view dir, std::string_view name) {
    std::string path(dir);
    // An empty folder adds no separator, so join("", "x") stays the relative "x" and does not
    // become "/x".
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += name;
    return path;
}

// Both checks follow links, as a stage's child would.
bool is_directory(const std::string& path) {
    auto status = status_of(path, true);
    return status && S_ISDIR(status->st_mode);
}

bool is_regular_file(const std::string& path) {
    auto status = status_of(path, true);
    return status && S_ISREG(status->st_mode);
}

// Path components, as the check for a bare program name counts them.
size_t component_count(std::string_view path) {
    // A leading "/" counts as one component and a "." only when it comes first. So "node" gives 1,
    // "./node" gives 2, "a/./b" gives 2 and "/usr/bin/node" gives 4; an empty path gives 0.
    size_t count = path.starts_with('/') ? 1 : 0;
    size_t start = 0;
    while (start <= path.size()) {
        // Without the min, a search that finds no further "/" would yield npos, and end + 1 would
        // wrap to 0 and restart the loop for ever.
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && !(part == "." && count > 0)) ++count;
        start = end + 1;
    }
    return count;
}

// Nothing when the folder is gone or its path is too long.
std::optional<std::string> current_directory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

// Prints the set-up or recording failure and gives its status.
int refuse(const std::string& message, int status) {
    // Goes to standard error, so standard output holds nothing but the report or the summary.
    std::cerr << "golden path: " << message << "\n";
    return status;
}

// A fresh default root below the temporary folder; without a random
// name, the message a root that cannot be created gets.
Result<std::string, std::string> default_output_root() {
    std::optional<std::string> tmp = env_get("TMPDIR");
    // An empty TMPDIR is treated like an unset one; otherwise join would produce a path relative
    // to the current folder.
    std::string base = join(tmp && !tmp->empty() ? *tmp : std::string("/tmp"), "zorv-golden-path-");
    auto uuid = uuid_v4_string();
    if (!uuid) return fail("cannot create output root '" + display_path(base) + "': " + uuid.error());
    return base + *uuid;
}

// An existing root must be an empty folder; a missing one is created.
Status<std::string> prepare_output_root(const std::string& out) {
    std::string shown = display_path(out);
    if (status_of(out, true)) {
        // A root that exists but is not a folder fails here too, with the system's reason in the
        // message.
        DIR* listing = ::opendir(out.c_str());
        if (listing == nullptr) return fail("cannot inspect output root '" + shown + "': " + os_error_text(errno));
        bool empty = true;
        // readdir returns null both at the end and on an error; only an errno that was cleared
        // beforehand tells the two apart.
        errno = 0;
        while (dirent* entry = ::readdir(listing)) {
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                empty = false;
                break;
            }
        }
        // Saved before closedir, which may overwrite errno.
        int error = errno;
        ::closedir(listing);
        // Comes before the error test: once one real entry is seen the answer is settled, whatever
        // errno holds.
        if (!empty) return fail("output root '" + shown + "' must be new and empty");
        if (error != 0) return fail("cannot inspect output root '" + shown + "': " + os_error_text(error));
        return Unit{};
    }
    if (int error = make_directories(out)) {
        return fail("cannot create output root '" + shown + "': " + os_error_text(error));
    }
    return Unit{};
}

// The absolute form children are given; the typed one joined to the
// current folder when the root cannot be resolved.
std::string absolute_root(const std::string& out) {
    // Resolving needs an existing folder, so this must run after prepare_output_root has checked
    // or created it.
    if (auto resolved = resolve_existing_path(out, "output root")) return *resolved;
    if (out.starts_with('/')) return out;
    // If even the current folder is unknown, the result is still relative, for example "./out".
    return join(current_directory().value_or("."), out);
}

// Stage 0 runs nothing: it records which executable ran the path.
GoldenPathStage runtime_stage(const RunContext& run) {
    GoldenPathStage stage;
    stage.id = "runtime";
    stage.evidence = "local_real";
    // Text for the record only; no child is started for it.
    stage.command = display_path(run.zorv) + " --version";
    if (auto cwd = current_directory()) stage.working_directory = display_path(*cwd);
    stage.exit_code = 0;
    stage.artifacts = {"stages/runtime/result.json"};
    // The stage passes or fails solely on whether its result file could be written.
    stage.status = write_runtime_result(run.out, run.zorv) ? StageStatus::Passed : StageStatus::Failed;
    return stage;
}

// Each child of a stage gets the whole limit to itself.
StageCommandOutcome run_child(const RunContext& run, const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const EnvPairs& env = {}) {
    // With a limit of 60 seconds, a stage that runs two children, such as a doctor and then the
    // real command, can take about 120 seconds.
    return run_stage_command(program, args, cwd, run.limit, env);
}

// Runs a stage whose folder and program are there, and judges it by its flags.
GoldenPathStage run_checked_stage(const RunContext& run, const GoldenPathStageSpec& spec) {
    constexpr std::string_view kMissing = "required executable or working directory is missing";
    if (!is_directory(spec.working_directory)) return write_blocked_stage(run.out, spec.id, spec.evidence, kMissing);
    // A bare name has one component and goes on to the runner even though no such file lies in the
    // current folder; a path with two or more must name a regular file.
    if (!is_regular_file(spec.program) && component_count(spec.program) >= 2) {
        return write_blocked_stage(run.out, spec.id, spec.evidence, kMissing);
    }
    StageCommandOutcome outcome = run_stage_command(spec.program, spec.args, spec.working_directory, spec.time_limit,
                                                    spec.env);
    StageStatus status = StageStatus::Passed;
    // The flags matter only here. With timeout_blocks, a timeout is blocked but exit status 3 is
    // failed; with failure_blocks, both are blocked; with neither, both are failed.
    if (outcome.timed_out && spec.timeout_blocks) {
        status = StageStatus::Blocked;
    } else if (outcome.timed_out || outcome.exit_code.value_or(1) != 0) {
        // A child that never started or was ended by a signal has no exit code; value_or(1) turns
        // that into an unsuccessful exit.
        status = spec.failure_blocks ? StageStatus::Blocked : StageStatus::Failed;
    }
    // The timeout is tested first, so the record names it whether the stage ended up blocked or
    // failed.
    std::string_view reason = outcome.timed_out               ? "stage timed out"
                              : status != StageStatus::Passed ? "stage exited unsuccessfully"
                                                              : "stage completed";
    return record_stage_result(run.out, spec.id, spec.evidence, display_path(spec.working_directory),
                               render_stage_command(spec.program, spec.args), outcome, status, reason, run.digests);
}

// A script stage is blocked, not failed, when its repository or script is absent.
GoldenPathStage run_script_stage(const RunContext& run, const GoldenPathStageSpec& spec) {
    // Relies on the argument layout "run", script, and so on, which puts the script at index 1; a
    // shorter list skips the script check.
    if (!is_directory(spec.working_directory) || (spec.args.size() >= 2 && !is_regular_file(spec.args[1]))) {
        return write_blocked_stage(run.out, spec.id, spec.evidence, "required repository or script is missing");
    }
    return run_checked_stage(run, spec);
}

// A command stage of the table: `<repo>/<folder>` as working directory.
GoldenPathStageSpec command_spec(const RunContext& run, std::string id, std::string evidence, std::string program,
                                 std::vector<std::string> args) {
    GoldenPathStageSpec spec;
    // The id doubles as the folder name, and it must be read here before it is moved into the spec
    // below.
    spec.working_directory = join(run.repo, id);
    spec.program = std::move(program);
    spec.args = std::move(args);
    spec.time_limit = run.limit;
    spec.id = std::move(id);
    spec.evidence = std::move(evidence);
    return spec;
}

// A file below the collection root, as a child's argument.
std::string repo_file(const RunContext& run, std::string_view relative) {
    return display_path(join(run.repo, relative));
}

// Runs the Quillbay example only when its Docker doctor passes.
GoldenPathStage quillbay_stage(const RunContext& run) {
    std::string dir = join(run.repo, "quillbay");
    std::string program = join(dir, "bin/quillbay");
    if (!is_regular_file(program)) {
        return write_blocked_stage(run.out, "quillbay", "local_real", "Quillbay CLI is missing");
    }
    // A cheap probe first: if Docker cannot be used, the example would fail for a reason that says
    // nothing about the repository, so the stage is blocked instead.
    StageCommandOutcome doctor = run_child(run, program, {"doctor", "--backend", "docker", "--json"}, dir);
    // An empty exit code also compares unequal to 0, so a doctor that could not start takes this
    // branch too.
    if (doctor.timed_out || doctor.exit_code != 0) {
        return record_stage_result(run.out, "quillbay", "local_real", display_path(dir),
                                   "quillbay doctor --backend docker --json", doctor, StageStatus::Blocked,
                                   doctor.timed_out ? "Docker doctor timed out"
                                                    : "Docker backend is unavailable or failed doctor", run.digests);
    }
    (void)make_directories_beneath(run.out, "stages/quillbay/output");
    // The example file is relative to the Quillbay folder, which is the child's working directory,
    // while the output folder must be absolute to land under the evidence root.
    std::vector<std::string> args{"run",      "--file", "examples/hello/quillbay.json",
                                  "--repo",   display_path(dir),
                                  "--output", display_path(join(run.out_abs, "stages/quillbay/output")),
                                  "--no-pull", "--json"};
    StageCommandOutcome outcome = run_child(run, program, args, dir);
    // A timeout is blocked here without any flag, unlike the stages driven by a spec, where the
    // default is failed.
    StageStatus status = outcome.timed_out             ? StageStatus::Blocked
                         : outcome.exit_code.value_or(1) != 0 ? StageStatus::Failed
                                                              : StageStatus::Passed;
    return record_stage_result(run.out, "quillbay", "local_real", display_path(dir),
                               render_stage_command(program, args), outcome, status,
                               "Quillbay execution and receipt stage", run.digests);
}

// The id after "Started run: " on the first line that carries it.
std::optional<std::string> started_run_id(std::string_view text) {
    constexpr std::string_view kPrefix = "Started run: ";
    size_t start = 0;
    while (start <= text.size()) {
        // The last line may lack a newline; the min then ends it at the end of the text.
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        // Accepts CRLF output: "Started run: abc\r\n" gives "abc".
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(kPrefix)) {
            return std::string(trim_unicode_space(line.substr(kPrefix.size())));
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return std::nullopt;
}

// The verdict the run-record tool is told, over the stages run so far.
std::pair<std::string_view, std::string_view> ostrill_verdict(const std::vector<GoldenPathStage>& stages) {
    auto any = [&](StageStatus status) {
        return std::any_of(stages.begin(), stages.end(), [&](const auto& s) { return s.status == status; });
    };
    // Failed outranks blocked: one failed and two blocked stages give "fail". The caller's
    // allow_blocked plays no part, so a run accepted with blocked stages is still recorded as
    // "partial".
    if (any(StageStatus::Failed)) return {"fail", "golden path contains failed stages"};
    if (any(StageStatus::Blocked)) return {"partial", "golden path recorded with explicit blocked stages"};
    return {"pass", "golden path completed"};
}

// Starts a run record and finishes it with the verdict of the stages so far.
GoldenPathStage ostrill_stage(const RunContext& run, const std::vector<GoldenPathStage>& stages) {
    std::string dir = join(run.repo, "ostrill");
    std::string program = join(dir, "bin/ostrill");
    if (!is_regular_file(program)) {
        return write_blocked_stage(run.out, "ostrill", "local_real", "Ostrill CLI is missing");
    }
    (void)make_directories_beneath(run.out, "stages/ostrill/ledger");
    // Both commands get the same ledger path, so that finish looks where start wrote its record.
    std::string ledger = display_path(join(run.out_abs, "stages/ostrill/ledger"));
    std::string zorv_checkout = join(run.repo, "zorv");
    // Links are not followed and the type is not checked, because .git is a plain file, not a
    // folder, in a linked worktree. Without a .git entry the collection root is named instead.
    std::string repository = status_of(join(zorv_checkout, ".git"), false) ? zorv_checkout : run.repo;
    std::vector<std::string> start_args{"start",  "--model", "zorv-golden-path",        "--provider",
                                        "fixture", "--task",  "ecosystem-golden-path", "--repo",
                                        display_path(repository), "--ledger", ledger};
    StageCommandOutcome start = run_child(run, program, start_args, dir);
    std::string start_command = render_stage_command(program, start_args);
    // The printed id, not the exit code of start, decides whether finish can run, since finish
    // needs it as an argument.
    std::optional<std::string> id = started_run_id(start.stdout_text);
    if (!id) {
        // No run was opened, so only the start command and its output are recorded.
        return record_stage_result(run.out, "ostrill", "local_real", display_path(dir), start_command, start,
                                   start.timed_out ? StageStatus::Blocked : StageStatus::Failed,
                                   "Ostrill start did not produce a run id", run.digests);
    }
    // The list ends just before this stage, so neither its own outcome nor the reference and
    // hand-off stages can affect the recorded verdict.
    auto [verdict, message] = ostrill_verdict(stages);
    std::vector<std::string> finish_args{"finish", *id, "--status", std::string(verdict), "--verdict",
                                         std::string(message), "--ledger", ledger};
    StageCommandOutcome finish = run_child(run, program, finish_args, dir);
    StageCommandOutcome both;
    // The two children are merged into one outcome, since a stage has a single record: texts are
    // joined by a newline and durations added, so 2 and 3 seconds give 5.
    both.stdout_text = start.stdout_text + "\n" + finish.stdout_text;
    both.stderr_text = start.stderr_text + "\n" + finish.stderr_text;
    both.duration = start.duration + finish.duration;
    // The status of finish stands for the pair; a timeout of either child still blocks the stage
    // through the flag below.
    both.exit_code = finish.exit_code;
    both.timed_out = start.timed_out || finish.timed_out;
    StageStatus status = both.timed_out                     ? StageStatus::Blocked
                         : finish.exit_code.value_or(1) != 0 ? StageStatus::Failed
                                                             : StageStatus::Passed;
    return record_stage_result(run.out, "ostrill", "local_real", display_path(dir),
                               start_command + " && " + render_stage_command(program, finish_args), both, status,
                               "Ostrill start and finish recorded the golden-path status", run.digests);
}

// Stages 0 to 8; the synthetic 9 and 10 follow in the caller.
std::vector<GoldenPathStage> run_stages(const RunContext& run) {
    std::vector<GoldenPathStage> stages;
    stages.push_back(runtime_stage(run));
    // The script goes in as a full path because the child works in the stage's own folder, not in
    // the collection root.
    stages.push_back(run_script_stage(
        run, command_spec(run, "briskit", "fixture", run.zorv, {"run", repo_file(run, "briskit/examples/main.zorv")})));
    stages.push_back(run_script_stage(
        run, command_spec(run, "tesselkit", "fixture", run.zorv,
                          {"run", repo_file(run, "tesselkit/examples/examples_smoke_runner.zorv")})));
    GoldenPathStageSpec dispatch =
        command_spec(run, "dispatch", "fixture", run.zorv,
                     {"run", repo_file(run, "dispatch/dispatch.zorv"), "demo", "Golden path fixture", "--yes",
                      "--non-interactive"});
    // Added to the PATH and HOME that each child gets; nothing else of this process's environment
    // is passed on.
    dispatch.env = {{"MERROW_OFFLINE_FIXTURE", "true"}};
    dispatch.timeout_blocks = true;
    stages.push_back(run_script_stage(run, dispatch));
    stages.push_back(quillbay_stage(run));
    GoldenPathStageSpec lumbrel =
        command_spec(run, "lumbrel", "fixture", "node", {"tests/telemetry_redaction_check.js"});
    // A missing node or a missing test script shows up as a bad exit, and this flag records it as
    // blocked.
    lumbrel.failure_blocks = true;
    stages.push_back(run_checked_stage(run, lumbrel));
    // Uses the plain check, so a missing eval folder is blocked, but a missing main.zorv reaches
    // the child and its bad exit is a failure.
    stages.push_back(run_checked_stage(
        run, command_spec(run, "eval", "fixture", run.zorv,
                          {"run", repo_file(run, "eval/main.zorv"), "run", "examples/release_gate_suite.json",
                           "--output-dir", display_path(join(run.out_abs, "eval")), "--artifact-checksums",
                           "--json"})));
    // The "." after --dir is the dorvale folder itself, as that is the child's working directory.
    stages.push_back(run_script_stage(
        run, command_spec(run, "dorvale", "local_real", run.zorv,
                          {"run", repo_file(run, "dorvale/dorvale.zorv"), "gate", "--dir", ".", "--format", "json"})));
    // The argument is evaluated before the push, so the verdict is formed over the eight stages
    // already in the list. This call must stay last.
    stages.push_back(ostrill_stage(run, stages));
    return stages;
}

// The counts the verdict and the summary line are made of.
uint64_t count_status(const std::vector<GoldenPathStage>& stages, StageStatus status) {
    return static_cast<uint64_t>(
        std::count_if(stages.begin(), stages.end(), [&](const auto& s) { return s.status == status; }));
}

// Reference, hand-off, manifest and report; the report, or the failure's
// printed message and status.
Result<GoldenPathReport, int> record_evidence(const RunContext& run, std::vector<GoldenPathStage> stages,
                                              bool allow_blocked) {
    // Evidence is built in layers: the reference stage sees stages 0 to 8, and the hand-off below
    // sees those plus the reference.
    stages.push_back(write_reference_stage(run.out, stages, run.digests));
    auto handoff = write_handoff_stage(run.out, stages);
    if (!handoff) return fail(refuse("cannot write evidence handoff: " + handoff.error(), 5));
    stages.push_back(std::move(*handoff));
    // Collected only after all stage files are written, and before artifacts.json exists, so the
    // manifest need not contain its own hash.
    auto entries = collect_artifact_entries(run.out, run.digests);
    if (!entries) return fail(refuse("cannot hash evidence artifacts: " + entries.error(), 5));
    if (auto written = write_artifact_manifest(run.out, std::move(*entries)); !written) {
        return fail(refuse("cannot write artifact manifest: " + written.error(), 5));
    }
    // Hashes the file as it lies on disk, which ties the report to the manifest actually written.
    auto manifest_hash = sha256_file_hex(join(run.out, "artifacts.json"));
    if (!manifest_hash) return fail(refuse("cannot hash artifact manifest: " + manifest_hash.error(), 5));
    GoldenPathReport report;
    report.repository_root = display_path(run.repo);
    report.output_root = display_path(run.out);
    report.allow_blocked = allow_blocked;
    // Both counts must be taken before the list is moved into the report below.
    report.failed_stages = count_status(stages, StageStatus::Failed);
    report.blocked_stages = count_status(stages, StageStatus::Blocked);
    // With 0 failed and 2 blocked the result is ok only under allow_blocked; with 1 failed it is
    // never ok.
    report.ok = report.failed_stages == 0 && (report.blocked_stages == 0 || allow_blocked);
    report.stages = std::move(stages);
    report.artifact_manifest_sha256 = std::move(*manifest_hash);
    return report;
}

}  // namespace

int run_golden_path(const std::string& repo_root, const std::optional<std::string>& output_root,
                    uint64_t timeout_seconds, bool allow_blocked, bool json) {
    RunContext run;
    {
        char buffer[PATH_MAX];
        // A NUL inside the text would cut the path short in c_str and resolve a different folder,
        // so it is rejected before realpath sees it.
        if (repo_root.find('\0') != std::string::npos || ::realpath(repo_root.c_str(), buffer) == nullptr) {
            // For a NUL, realpath was not called and errno means nothing, hence the explicit
            // EINVAL.
            int error = repo_root.find('\0') != std::string::npos ? EINVAL : errno;
            return refuse("repository root is unavailable: " + os_error_text(error), 5);
        }
        run.repo = buffer;
    }
    if (output_root) {
        run.out = *output_root;
    } else {
        auto made = default_output_root();
        if (!made) return refuse(made.error(), 5);
        run.out = std::move(*made);
    }
    // Done before any child starts. A root created here stays behind if a later set-up step fails.
    if (auto prepared = prepare_output_root(run.out); !prepared) return refuse(prepared.error(), 5);
    auto executable = current_executable();
    if (!executable) return refuse("cannot locate Zorv executable: " + executable.error(), 6);
    run.zorv = std::move(*executable);
    // The limit set below is capped at 2^32 seconds, about 4.29e18 nanoseconds, which fits a
    // signed 64-bit count of about 9.22e18.
    run.out_abs = absolute_root(run.out);
    // Far beyond any real limit, and safely inside the clock's range.
    run.limit = std::chrono::seconds(std::min<uint64_t>(timeout_seconds, uint64_t{1} << 32));

    auto report = record_evidence(run, run_stages(run), allow_blocked);
    // The message was already printed by refuse, so only the status is passed on.
    if (!report) return report.error();
    std::string text = golden_path_report_to_json_pretty(*report);
    // Written after the manifest because it holds the manifest's hash; for the same reason the
    // manifest cannot list it.
    if (auto written = write_evidence_file(run.out, "golden-path.json", text); !written) {
        return refuse("cannot write report: " + written.error(), 5);
    }
    if (json) {
        std::cout << text << "\n";
    } else {
        // Whatever is neither failed nor blocked has passed: 11 stages with 1 failed and 2 blocked
        // leave 8.
        uint64_t passed = report->stages.size() - report->failed_stages - report->blocked_stages;
        std::cout << "Golden path: " << (report->ok ? "passed" : "blocked or failed") << "\n"
                  << "Evidence root: " << display_path(run.out) << "\n"
                  << "Stages: " << passed << " passed, " << report->blocked_stages << " blocked, "
                  << report->failed_stages << " failed\n";
    }
    std::cout.flush();
    // By now the evidence and report are on disk, so a status of 4 still leaves a full record to
    // inspect.
    return report->ok ? 0 : 4;
}

}  // namespace zorv
