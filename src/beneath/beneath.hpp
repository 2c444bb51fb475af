#pragma once
// Rooted file access: a trusted root, an untrusted relative path, and a walk
// that opens one plain name at a time relative to the directory before it,
// never following a symbolic link, so nothing outside the root is reached.
// Every failure is one text, "label[kind]: detail"; scripts match the kind.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/plain_io.hpp"
#include "support/result.hpp"

namespace zorv {

enum class BeneathErrorKind : uint8_t {
    RootOpenFailed,
    ComponentRejected,
    TargetOpenFailed,
    TargetMetadataFailed,
    TargetNotRegularFile,
    SizeLimitExceeded,
    InvalidMaxBytes,
    InvalidRelativePath,
    InvalidUtf8,
    ReadFailed,
    WriteFailed,
    ParentCreateFailed,
    TemporaryCreateFailed,
    SyncFailed,
    TargetRejected,
    PublishFailed,
    CleanupFailed,
    CleanupFailedAfterPublish,
    SyncHandleOpenFailed,
    DurabilityUnconfirmed,
    InvalidBounds,
    InvalidCursor,
    ScanLimit,
    DirectoryReadFailed,
    EntryReadFailed,
};

// The fixed operation labels errors carry.
inline constexpr std::string_view kReadLabel = "read_file_beneath";
inline constexpr std::string_view kPrefixLabel = "read_binary_prefix_beneath";
inline constexpr std::string_view kDigestLabel = "digest_file_beneath";
inline constexpr std::string_view kSha256Label = "sha256_file_beneath";
inline constexpr std::string_view kCopyLabel = "copy_file_beneath";
inline constexpr std::string_view kWriteLabel = "write_file_atomic_beneath";
inline constexpr std::string_view kSyncLabel = "sync_directory_beneath";
inline constexpr std::string_view kListLabel = "list_dir_beneath";

// The kind as scripts see it between the brackets.
std::string_view beneath_kind_name(BeneathErrorKind kind);

// "label[kind]: detail".
std::string beneath_error(std::string_view label, BeneathErrorKind kind, std::string_view detail);

// The message with every occurrence of the reader's label replaced by `label`.
std::string beneath_relabel(std::string message, std::string_view label);

// The non-empty components of an untrusted relative path, or the reader's
// invalid_relative_path error naming the first rule it breaks.
Result<std::vector<std::string_view>, std::string> split_beneath_relative_path(std::string_view relative_path);

// An owned descriptor, closed when it goes.
using BeneathFd = FileDescriptor;

// The OS failure of one open: an errno, or a name the OS cannot take.
struct BeneathOpenError {
    int error_number = 0;  // 0: the name held a NUL byte
    std::string text() const;
};

// Opens the trusted root as a path-only directory, links in it followed.
Result<BeneathFd, BeneathOpenError> open_beneath_root(std::string_view root);
// Opens one plain name beneath `dir` as a path-only directory, not
// following a link at that name.
Result<BeneathFd, BeneathOpenError> open_beneath_directory(int dir, std::string_view name);
// Opens one plain name beneath `dir` with `flags` (O_NOFOLLOW added).
Result<BeneathFd, BeneathOpenError> open_beneath_name(int dir, std::string_view name, int flags);
// Opens a whole relative path beneath `dir` for reading, following links as
// long as they resolve inside `dir` (absolute links and climbs above it fail).
Result<BeneathFd, BeneathOpenError> open_beneath_following(int dir, std::string_view relative_path);

// Which component a descent stopped at, and why.
struct BeneathDescentError {
    std::string_view component;
    BeneathOpenError error;
};

// Walks from `dir` through the components as directories, not following
// links, holding one handle at a time.
Result<BeneathFd, BeneathDescentError> descend_beneath(BeneathFd dir, std::span<const std::string_view> components);

// Walks from the root through every component but the last to the
// directory that holds the target; errors carry `label`.
Result<BeneathFd, std::string> walk_beneath_parent(std::string_view root,
                                                   const std::vector<std::string_view>& components,
                                                   std::string_view label);

// A read handle of a regular file beneath the root, no larger than
// max_bytes when opened; errors carry the reader's label.
Result<BeneathFd, std::string> open_file_beneath(std::string_view root, std::string_view relative_path,
                                                 uint64_t max_bytes);

// Whether the single-name opens may use openat2; tests turn it off to
// drive the openat component walk. On by default where the kernel has it.
void set_beneath_openat2_allowed(bool allowed);
// Whether the opens use openat2 now.
bool beneath_uses_openat2();

}  // namespace zorv
