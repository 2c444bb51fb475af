#pragma once
// The files the ecosystem golden path leaves under its evidence root: stage
// outputs and records, blocked receipts, the runtime, reference and
// hand-off files, the SHA-256 artifact manifest and the report. Every JSON
// file is pretty and ends right after its closing brace.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/report_serialization.hpp"
#include "support/result.hpp"

namespace zorv {

using StageStatus = GoldenPathStageStatus;
using GoldenPathStage = GoldenPathStageResult;

// What one child process left behind; the streams are lossy UTF-8.
struct StageCommandOutcome {
    std::string stdout_text;
    std::string stderr_text;
    std::optional<int32_t> exit_code;  // only for a normal exit
    bool timed_out = false;
    std::chrono::nanoseconds duration{0};
};

struct ArtifactManifestEntry {
    std::string path;  // relative to the evidence root, "/" separated
    std::string sha256;
    uint64_t bytes = 0;
};

struct GoldenPathReport {
    std::string repository_root;
    std::string output_root;  // as the run used it, relative when given so
    bool allow_blocked = false;
    std::vector<GoldenPathStage> stages;
    std::string artifact_manifest_sha256;
    uint64_t failed_stages = 0;
    uint64_t blocked_stages = 0;
    bool ok = false;
};

inline constexpr std::string_view kZorvVersion = "1.8.2";

// Digests of the stage output files the run wrote itself, taken from the
// bytes in hand, so the reference and the manifest do not read them again.
// An entry counts only while the file keeps the identity, size and change
// time it had just after the write.
class DigestMemo {
public:
    void remember(const std::string& path, std::string_view bytes);
    // The file's digest: remembered when it is unchanged, else read; a
    // file that is not regular is refused.
    Result<std::string, std::string> sha256_file(const std::string& path, const struct stat& status) const;

private:
    struct Written {
        off_t size;
        struct timespec changed;
        std::string sha256;
    };
    std::map<std::pair<dev_t, ino_t>, Written> written_;
};

// Writes the text as the whole file at `relative` beneath the evidence
// root, creating its folders; no link on the way is followed and a link at
// the name is refused, so a stage cannot send our files elsewhere.
Status<std::string> write_evidence_file(const std::string& out, std::string_view relative, std::string_view json);

// The path below `root` ("/"-separated), or the whole path when it is not.
std::string artifact_relative_path(std::string_view root, std::string_view path);

// The program, then each argument quoted with its inner quotes escaped.
std::string render_stage_command(std::string_view program, const std::vector<std::string>& args);

// 64 lower-case hex digits of the file's SHA-256, or the read error's text.
Result<std::string, std::string> sha256_file_hex(const std::string& path);

// Writes a run stage's streams, receipt and record; write failures are
// ignored and the record is returned all the same.
GoldenPathStage record_stage_result(const std::string& out, std::string_view id, std::string_view evidence,
                                    const std::string& working_directory, const std::string& command,
                                    const StageCommandOutcome& outcome, StageStatus status,
                                    std::string_view reason, DigestMemo& digests);

// Records a stage that was never run: receipt without a command, record.
GoldenPathStage write_blocked_stage(const std::string& out, std::string_view id, std::string_view evidence,
                                    std::string_view reason);

Status<std::string> write_runtime_result(const std::string& out, const std::string& executable);

// Stage 9: hashes every artifact of the stages so far (unreadable ones are
// skipped) into the reference file.
GoldenPathStage write_reference_stage(const std::string& out, const std::vector<GoldenPathStage>& stages,
                                      const DigestMemo& digests);

// Stage 10: the hand-off file naming every stage result; its write failure
// is the run's.
Result<GoldenPathStage, std::string> write_handoff_stage(const std::string& out,
                                                         const std::vector<GoldenPathStage>& stages);

// Every file under the evidence root except those named artifacts.json,
// links followed while they stay inside the root, each folder walked once.
Result<std::vector<ArtifactManifestEntry>, std::string> collect_artifact_entries(const std::string& out,
                                                                                 const DigestMemo& digests);

// Sorts the entries by path and writes <out>/artifacts.json.
Status<std::string> write_artifact_manifest(const std::string& out, std::vector<ArtifactManifestEntry> entries);

// Both the content of golden-path.json and what --json prints.
std::string golden_path_report_to_json_pretty(const GoldenPathReport& report);

}  // namespace zorv
