// The evidence files of the golden path. Free-form objects are written with
// their keys already in ascending byte order; stage records and the report
// keep their field order.
#include "ecosystem_golden_path/evidence.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "beneath/beneath_digest.hpp"
#include "beneath/beneath_write.hpp"
#include "files/confined_path.hpp"
#include "files/private_publish.hpp"
#include "files/plain_io.hpp"
#include "main/pretty_json_writer.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Writes the evidence of a golden path run beneath one root folder and hashes it. Each stage
// leaves its streams, an optional blocked receipt and a record, and the returned stage objects
// feed the reference and hand-off files. A DigestMemo filled while streams are written is passed
// on to the hashing steps, which read a file only when the memo has no matching entry. The tree is
// then walked into manifest entries, which are sorted and written. Order matters: a file written
// after the walk is absent from the manifest, and the report carries the manifest's digest.
constexpr std::string_view kBlockedReceiptSchema = "zorv-ecosystem-blocked-receipt/v1";

// One separator between the parts, whether or not the folder ends in "/".
std::string join_path(std::string_view dir, std::string_view name) {
    // An empty folder adds no separator, so the result stays relative: "" and "a" give "a", while
    // "out" and "out/" both give "out/a".
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += name;
    return path;
}

// The same file as the records name it, relative to the evidence root.
std::string stage_artifact(std::string_view id, std::string_view file) {
    return "stages/" + std::string(id) + "/" + std::string(file);
}

// A path's components as a strip-prefix comparison sees them: repeated
// slashes and inner "." parts do not count, a leading "/" does.
std::vector<std::string_view> components(std::string_view path) {
    // The views point into `path`, which must outlive them. "/a/./b//c" gives "/", "a", "b", "c",
    // while "./a" keeps its leading "." as a part of its own, so it does not compare equal to "a".
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.push_back("/");
    size_t start = 0;
    // With `<=`, the step after the last part sets `start` past the end and stops the loop; an
    // empty path makes one pass and adds nothing.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// `command` may be null, for a stage that never ran, and the key is then left out rather than
// written empty. The members stand in ascending key order, which a new one must keep.
void write_receipt(const std::string& out, std::string_view id, std::string_view evidence, std::string_view reason,
                   const std::string* command) {
    std::string json;
    PrettyJsonWriter w(json);
    w.begin_object();
    if (command != nullptr) w.member("command", *command);
    w.member("evidence", evidence);
    w.member("reason", reason);
    w.member("schema", kBlockedReceiptSchema);
    w.member("stage", id);
    w.member("status", "blocked");
    w.end_object();
    (void)write_evidence_file(out, stage_artifact(id, "blocked-receipt.json"), json);
}

// The stage record beside its files; a failed write only leaves it out.
void write_record(const std::string& out, const GoldenPathStage& stage) {
    (void)write_evidence_file(out, stage_artifact(stage.id, "result.json"), golden_path_stage_to_json(stage));
}

// A synthetic stage's record: no command, no duration, exit code 0.
GoldenPathStage synthetic_stage(std::string id, StageStatus status, std::string reason, std::string artifact) {
    // Builds the object only and writes nothing to disk. The single artifact is the file the
    // calling stage has just written.
    GoldenPathStage stage;
    stage.id = std::move(id);
    stage.status = status;
    stage.evidence = "local_real";
    stage.exit_code = 0;
    stage.reason = std::move(reason);
    stage.artifacts = {std::move(artifact)};
    return stage;
}

// The hand-off file spells statuses as its readers expect them.
std::string_view handoff_status(StageStatus status) {
    switch (status) {
        case StageStatus::Passed: return "pass";
        case StageStatus::Failed: return "fail";
        case StageStatus::Blocked: return "blocked";
    }
    return "fail";
}

// An inode number is unique only within one device, so both are needed to tell folders apart. The
// defaulted comparison supplies the ordering std::set requires.
struct DirectoryKey {
    dev_t device;
    ino_t inode;
    auto operator<=>(const DirectoryKey&) const = default;
};

// A link is evidence only when it resolves inside the root: one planted by
// a stage must not get a file of the user's hashed into the manifest.
Status<std::string> check_link_stays(const std::string& path, const std::string& canonical_root) {
    // The status is taken without following the link, since a followed status would never show
    // S_ISLNK. Anything that is not a link passes at once; a link whose target cannot be resolved
    // is refused like one that leads outside.
    auto own = status_of(path, false);
    if (!own || !S_ISLNK(own->st_mode)) return Unit{};
    auto target = canonical_path(path);
    if (target && path_is_beneath(*target, canonical_root)) return Unit{};
    return fail("'" + display_path(path) + "' links outside the evidence root");
}

// Depth first in listing order. A folder met before (a link back to an
// ancestor, or two links to one folder) is not walked again, so the walk
// always ends.
Status<std::string> walk(const std::string& root, const std::string& canonical_root, const std::string& dir,
                         const DigestMemo& digests, std::set<DirectoryKey>& seen,
                         std::vector<ArtifactManifestEntry>& entries) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return fail(os_error_text(errno));
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before every call.
    errno = 0;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Saved before closedir, which may change errno itself.
    int listing_error = errno;
    ::closedir(listing);
    if (listing_error != 0) return fail(os_error_text(listing_error));
    // The names are gathered and the listing closed before any descent, so deep trees do not hold
    // one open directory per level.
    for (const std::string& name : names) {
        std::string path = join_path(dir, name);
        // Links are followed here, so a link to a folder is walked and a link to a file is
        // recorded with its target's size. An entry whose status cannot be had ends the whole walk
        // with an error.
        auto status = status_of(path, true);
        if (!status) return fail(io_error_text(status.error()));
        if (S_ISDIR(status->st_mode)) {
            // The link check comes before the folder is marked as seen or opened, so one that
            // leads outside fails the walk without being listed.
            if (auto stays = check_link_stays(path, canonical_root); !stays) return stays;
            if (!seen.insert({status->st_dev, status->st_ino}).second) continue;
            if (auto walked = walk(root, canonical_root, path, digests, seen, entries); !walked) return walked;
            continue;
        }
        // Skipped at any depth, because the manifest cannot hold its own digest. The test follows
        // the folder branch, so a folder of that name is still walked.
        if (name == "artifacts.json") continue;
        // Checked before reading, so an outside file is never opened; what
        // is not a regular file is refused by the digest without a read.
        if (S_ISREG(status->st_mode)) {
            if (auto stays = check_link_stays(path, canonical_root); !stays) return stays;
        }
        // The followed status goes along with the path, so a link to a remembered stream file
        // finds the entry of its target.
        auto digest = digests.sha256_file(path, *status);
        if (!digest) return fail(std::move(digest).error());
        entries.push_back(
            {artifact_relative_path(root, path), std::move(*digest), static_cast<uint64_t>(status->st_size)});
    }
    return Unit{};
}

// Writes one captured stream and remembers its digest.
void write_stream(const std::string& out, const std::string& relative, const std::string& text,
                  DigestMemo& digests) {
    // Remembered only after a successful write; otherwise the digest of these bytes could be tied
    // to whatever file already stood at the path.
    if (write_evidence_file(out, relative, text)) digests.remember(join_path(out, relative), text);
}

}  // namespace

// Must be called straight after the write, as it records the file's present state as that of
// `bytes`. If the status fails or the size differs, nothing is stored and the file is read later
// instead. A second write that lands on the same inode replaces the entry.
void DigestMemo::remember(const std::string& path, std::string_view bytes) {
    auto status = status_of(path, false);
    if (!status || status->st_size != static_cast<off_t>(bytes.size())) return;
    written_[{status->st_dev, status->st_ino}] = {status->st_size, status->st_ctim, sha256_hex(bytes)};
}

// Only regular files are read: a FIFO or a link to a device such as
// /dev/zero would otherwise stall the hashing for good.
Result<std::string, std::string> DigestMemo::sha256_file(const std::string& path, const struct stat& status) const {
    if (!S_ISREG(status.st_mode)) return fail("'" + display_path(path) + "' is not a regular file");
    // `status` must describe the file at `path`, since the lookup trusts it and does not ask
    // again. Size and both parts of the change time must match, so a later rewrite or metadata
    // change leads to a fresh read.
    auto found = written_.find({status.st_dev, status.st_ino});
    if (found != written_.end() && found->second.size == status.st_size &&
        found->second.changed.tv_sec == status.st_ctim.tv_sec &&
        found->second.changed.tv_nsec == status.st_ctim.tv_nsec) {
        return found->second.sha256;
    }
    return sha256_file_hex(path);
}

Status<std::string> write_evidence_file(const std::string& out, std::string_view relative, std::string_view json) {
    // The lambda captures a view of the text, which is fine because it is used only during this
    // call. Its receipt is empty as no digest is wanted here.
    auto writer = [json](int fd) -> Result<DigestReceipt, std::string> {
        if (auto written = write_all(fd, text_bytes(json)); !written) return fail(io_error_text(written.error()));
        return DigestReceipt{};
    };
    auto written = write_beneath_atomically(out, relative, writer, true);
    if (!written) return fail(std::move(written).error());
    return Unit{};
}

// Comparing whole components keeps "/a/bc" from counting as below "/a/b". For root "out/" and path
// "out/stages//x" the base is one part, and the rest is joined as "stages/x".
std::string artifact_relative_path(std::string_view root, std::string_view path) {
    std::vector<std::string_view> base = components(root);
    std::vector<std::string_view> full = components(path);
    std::string text(path);
    if (full.size() >= base.size() && std::equal(base.begin(), base.end(), full.begin())) {
        text.clear();
        for (size_t i = base.size(); i < full.size(); ++i) {
            if (!text.empty()) text.push_back('/');
            text += full[i];
        }
    }
    // Invalid UTF-8 is replaced so the path can stand in JSON. Backslashes then become "/", also
    // inside a file name, so the text is a label and may not open the file again.
    text = lossy_utf8_text(text);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Produces text for the records, not a command to run. The argument `say "hi"` is shown as `"say
// \"hi\""`, and an empty argument stays visible as a pair of quotes.
std::string render_stage_command(std::string_view program, const std::vector<std::string>& args) {
    std::string text = display_path(program);
    for (const std::string& arg : args) {
        text += " \"";
        for (char c : arg) {
            if (c == '"') text.push_back('\\');
            text.push_back(c);
        }
        text.push_back('"');
    }
    return text;
}

Result<std::string, std::string> sha256_file_hex(const std::string& path) {
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return fail(io_error_text(opened.error()));
    FileDescriptor file(*opened);
    Sha256Stream digest;
    // The file is hashed in pieces of 65536 bytes, so memory use does not grow with its size.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal has taken no bytes and is simply tried again; any
            // other error drops the partial digest.
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) break;
        digest.update(buffer.data(), static_cast<size_t>(n));
    }
    // An empty file arrives here without an update and yields the digest of no bytes, not an
    // error.
    return digest.hex_digest();
}

// The streams go first, then the receipt, and the record last, once the artifact list is complete.
// The stream digests enter `digests`, so the same memo should be handed to write_reference_stage
// and collect_artifact_entries to spare the reads. `status` is the caller's judgement and is not
// derived from the outcome here.
GoldenPathStage record_stage_result(const std::string& out, std::string_view id, std::string_view evidence,
                                    const std::string& working_directory, const std::string& command,
                                    const StageCommandOutcome& outcome, StageStatus status,
                                    std::string_view reason, DigestMemo& digests) {
    write_stream(out, stage_artifact(id, "stdout.txt"), outcome.stdout_text, digests);
    write_stream(out, stage_artifact(id, "stderr.txt"), outcome.stderr_text, digests);
    GoldenPathStage stage;
    stage.id = std::string(id);
    stage.status = status;
    stage.evidence = std::string(evidence);
    stage.command = command;
    stage.working_directory = working_directory;
    // Nanoseconds are cut down to whole milliseconds: 1999999 gives 1. A negative duration is
    // raised to 0 first, as the unsigned type would turn it into a huge number.
    stage.duration_ms = static_cast<unsigned __int128>(std::max<int64_t>(0, outcome.duration.count())) / 1000000;
    stage.exit_code = outcome.exit_code;
    stage.timed_out = outcome.timed_out;
    stage.reason = std::string(reason);
    stage.artifacts = {stage_artifact(id, "stdout.txt"), stage_artifact(id, "stderr.txt"),
                       stage_artifact(id, "result.json")};
    if (status == StageStatus::Blocked) {
        // The list grows before write_record runs, so the record on disk names the receipt as
        // well.
        write_receipt(out, id, evidence, reason, &command);
        stage.artifacts.push_back(stage_artifact(id, "blocked-receipt.json"));
    }
    write_record(out, stage);
    return stage;
}

// Without a run there are no streams, so the artifacts are only the record and the receipt, and
// command, working folder and duration keep their defaults.
GoldenPathStage write_blocked_stage(const std::string& out, std::string_view id, std::string_view evidence,
                                    std::string_view reason) {
    write_receipt(out, id, evidence, reason, nullptr);
    GoldenPathStage stage;
    stage.id = std::string(id);
    stage.status = StageStatus::Blocked;
    stage.evidence = std::string(evidence);
    stage.reason = std::string(reason);
    stage.artifacts = {stage_artifact(id, "result.json"), stage_artifact(id, "blocked-receipt.json")};
    write_record(out, stage);
    return stage;
}

// Goes to the path write_record would use for a stage with the id "runtime", so if both are
// written, their order decides which one stays.
Status<std::string> write_runtime_result(const std::string& out, const std::string& executable) {
    std::string json;
    PrettyJsonWriter w(json);
    w.begin_object();
    w.member("evidence", "local_real");
    w.member("executable", display_path(executable));
    w.member("stage", "runtime");
    w.member("zorv_version", kZorvVersion);
    w.end_object();
    return write_evidence_file(out, stage_artifact("runtime", "result.json"), json);
}

// Hashes what is on disk at the time of the call, so the stages passed in must have written their
// files already. A failed write does not stop the run here but comes back as a stage with status
// Failed.
GoldenPathStage write_reference_stage(const std::string& out, const std::vector<GoldenPathStage>& stages,
                                      const DigestMemo& digests) {
    std::string json;
    PrettyJsonWriter w(json);
    w.begin_object();
    w.member("adapter", "local_reference");
    w.key("external_pennick_invoked");
    w.boolean(false);
    w.member("reason",
             "The isolated runner records redacted stage paths and hashes without writing outside its evidence root.");
    w.member("schema", "zorv-ecosystem-pennick-reference/v1");
    w.key("source_artifacts");
    w.begin_array();
    for (const GoldenPathStage& stage : stages) {
        for (const std::string& artifact : stage.artifacts) {
            std::string path = join_path(out, artifact);
            // Links are not followed, so a link standing at an artifact's name is not a regular
            // file, gets no digest and is left out.
            auto status = status_of(path, false);
            if (!status) continue;
            auto digest = digests.sha256_file(path, *status);
            if (!digest) continue;
            // The element is opened only once the digest is in hand, so a skipped artifact leaves
            // no half-written entry in the array.
            w.element();
            w.begin_object();
            w.member("path", artifact);
            w.member("sha256", *digest);
            w.member("stage", stage.id);
            w.end_object();
        }
    }
    w.end_array();
    w.member("status", "recorded");
    w.end_object();
    auto written = write_evidence_file(out, stage_artifact("pennick-reference", "reference.json"), json);
    return synthetic_stage("pennick-reference", written ? StageStatus::Passed : StageStatus::Failed,
                           "local Pennick-compatible path/hash reference recorded",
                           "stages/pennick-reference/reference.json");
}

// Works from the stage objects alone and reads no files. The paths are relative to the evidence
// root, and the order of `stages` is kept.
Result<GoldenPathStage, std::string> write_handoff_stage(const std::string& out,
                                                         const std::vector<GoldenPathStage>& stages) {
    std::string json;
    PrettyJsonWriter w(json);
    w.begin_object();
    w.member("evidence_policy", "fixture-first; external-live claims are forbidden");
    w.member("ostrill", "stages/ostrill/ledger");
    w.member("pennick_reference", "stages/pennick-reference/reference.json");
    w.member("schema", "zorv-ecosystem-evidence-handoff/v1");
    w.key("stages");
    w.begin_array();
    for (const GoldenPathStage& stage : stages) {
        w.element();
        w.begin_object();
        w.string_array_member("artifacts", stage.artifacts);
        w.member("evidence", stage.evidence);
        w.member("id", stage.id);
        w.member("result", stage_artifact(stage.id, "result.json"));
        w.member("status", handoff_status(stage.status));
        w.end_object();
    }
    w.end_array();
    w.end_object();
    if (auto written = write_evidence_file(out, "evidence-handoff.json", json); !written) {
        return fail(std::move(written).error());
    }
    return synthetic_stage("evidence-handoff", StageStatus::Passed,
                           "local evidence-handoff.json references every stage result", "evidence-handoff.json");
}

Result<std::vector<ArtifactManifestEntry>, std::string> collect_artifact_entries(const std::string& out,
                                                                                 const DigestMemo& digests) {
    std::vector<ArtifactManifestEntry> entries;
    std::set<DirectoryKey> seen;
    // The root is marked as seen before the walk, so a link inside that leads back to it is not
    // walked a second time.
    if (auto root = status_of(out, true); root) seen.insert({root->st_dev, root->st_ino});
    // The root is resolved once so that link targets, which are resolved too, are compared in the
    // same form; a relative or linked root would otherwise never match them.
    auto canonical_root = canonical_path(out);
    if (!canonical_root) return fail(os_error_text(canonical_root.error()));
    if (auto walked = walk(out, *canonical_root, out, digests, seen, entries); !walked) {
        return fail(std::move(walked).error());
    }
    // The entries are still in listing order, which varies between file systems;
    // write_artifact_manifest does the sorting.
    return entries;
}

Status<std::string> write_artifact_manifest(const std::string& out, std::vector<ArtifactManifestEntry> entries) {
    // Sorting makes the manifest independent of directory order. The comparison is by bytes, so
    // "stages/a-b" comes before "stages/a/b", since "-" is below "/".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    std::string json;
    PrettyJsonWriter w(json);
    w.begin_object();
    w.key("artifacts");
    w.begin_array();
    for (const ArtifactManifestEntry& entry : entries) {
        w.element();
        w.begin_object();
        w.member("bytes", entry.bytes);
        w.member("path", entry.path);
        w.member("sha256", entry.sha256);
        w.end_object();
    }
    w.end_array();
    w.member("schema", "zorv-ecosystem-artifacts/v1");
    w.end_object();
    return write_evidence_file(out, "artifacts.json", json);
}

std::string golden_path_report_to_json_pretty(const GoldenPathReport& report) {
    std::string json;
    PrettyJsonWriter w(json);
    w.begin_object();
    w.member("schema", "zorv-ecosystem-golden-path/v1");
    w.member("zorv_version", kZorvVersion);
    w.member("repository_root", report.repository_root);
    w.member("output_root", report.output_root);
    w.key("allow_blocked");
    w.boolean(report.allow_blocked);
    w.member("evidence_policy", "fixture-first; no live credentials or external certification claims");
    w.key("stages");
    w.begin_array();
    for (const GoldenPathStage& stage : report.stages) {
        w.element();
        // Appends straight to the string the writer is filling, so element() must come first to
        // set the separator. The 2 is the nesting depth at this point, inside the object and its
        // array.
        append_golden_path_stage_json(json, stage, 2);
    }
    w.end_array();
    w.member("artifact_manifest", "artifacts.json");
    // Copied from the report, not computed here, so the manifest has to be written and hashed
    // before this text is made.
    w.member("artifact_manifest_sha256", report.artifact_manifest_sha256);
    w.member("failed_stages", report.failed_stages);
    w.member("blocked_stages", report.blocked_stages);
    w.key("ok");
    w.boolean(report.ok);
    w.end_object();
    return json;
}

}  // namespace zorv
