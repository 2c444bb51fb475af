// Rooted reads and digests over the handle the no-follow walk opens.
#include "beneath/beneath_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "beneath/beneath.hpp"
#include "files/confined_path.hpp"

namespace zorv {

namespace {

constexpr size_t kDigestChunk = 65536;
constexpr uint64_t kPrefixInitialReserve = 8388608;

using Kind = BeneathErrorKind;

// Reads until end of file or until `budget` bytes arrived, retrying
// interrupted reads; errno on failure.
Status<int> read_up_to(int fd, std::string& out, uint64_t budget) {
    while (budget > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(budget, kDigestChunk));
        size_t used = out.size();
        out.resize(used + want);
        ssize_t n = ::read(fd, out.data() + used, want);
        if (n < 0) {
            out.resize(used);
            if (errno == EINTR) continue;
            return fail(errno);
        }
        out.resize(used + static_cast<size_t>(n));
        if (n == 0) break;
        budget -= static_cast<uint64_t>(n);
    }
    return Unit{};
}

}  // namespace

Result<std::string, std::string> read_whole_file_beneath(std::string_view root, std::string_view relative_path,
                                                         uint64_t max_bytes) {
    if (max_bytes < 1 || max_bytes > kBeneathWholeReadLimit) {
        return fail(beneath_error(kReadLabel, Kind::InvalidMaxBytes, "max_bytes must be between 1 and 8388608"));
    }
    auto file = open_file_beneath(root, relative_path, max_bytes);
    if (!file) return fail(std::move(file.error()));
    struct stat status {};
    if (::fstat(file->get(), &status) != 0) {
        return fail(beneath_error(kReadLabel, Kind::TargetMetadataFailed, os_error_text(errno)));
    }
    std::string out;
    out.reserve(static_cast<size_t>(std::min<uint64_t>(max_bytes, static_cast<uint64_t>(status.st_size))));
    if (auto read = read_up_to(file->get(), out, max_bytes + 1); !read) {
        return fail(beneath_error(kReadLabel, Kind::ReadFailed,
                                  "cannot read target '" + display_path(relative_path) + "': " +
                                      os_error_text(read.error())));
    }
    if (out.size() > max_bytes) {
        return fail(beneath_error(kReadLabel, Kind::SizeLimitExceeded,
                                  "target '" + display_path(relative_path) + "' grew beyond maximum read size"));
    }
    return out;
}

Result<std::string, std::string> read_prefix_beneath(std::string_view root, std::string_view relative_path,
                                                     uint64_t max_bytes) {
    if (auto checked = split_beneath_relative_path(relative_path); !checked) {
        return fail(beneath_relabel(std::move(checked.error()), kPrefixLabel));
    }
    auto dir = open_beneath_root(root);
    if (!dir) return fail(beneath_error(kPrefixLabel, Kind::RootOpenFailed, dir.error().text()));
    auto file = open_beneath_following(dir->get(), relative_path);
    if (!file) return fail(beneath_error(kPrefixLabel, Kind::TargetOpenFailed, file.error().text()));
    struct stat status {};
    if (::fstat(file->get(), &status) != 0) {
        return fail(beneath_error(kPrefixLabel, Kind::TargetMetadataFailed, os_error_text(errno)));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(beneath_error(kPrefixLabel, Kind::TargetNotRegularFile,
                                  "target '" + display_path(relative_path) + "' is not a regular file"));
    }
    std::string out;
    out.reserve(static_cast<size_t>(
        std::min({static_cast<uint64_t>(status.st_size), max_bytes, kPrefixInitialReserve})));
    if (auto read = read_up_to(file->get(), out, max_bytes); !read) {
        return fail(beneath_error(kPrefixLabel, Kind::ReadFailed, os_error_text(read.error())));
    }
    return out;
}

Result<DigestReceipt, std::string> digest_file_beneath(std::string_view root, std::string_view relative_path,
                                                       uint64_t max_bytes) {
    if (max_bytes < 1 || max_bytes > kBeneathDigestLimit) {
        return fail(beneath_error(kDigestLabel, Kind::InvalidMaxBytes, "limit must be 1..=67108864"));
    }
    auto file = open_file_beneath(root, relative_path, max_bytes);
    if (!file) return fail(std::move(file.error()));
    Sha256Stream hash;
    std::vector<char> buffer(kDigestChunk);
    uint64_t total = 0;
    uint64_t budget = max_bytes + 1;
    while (true) {
        ssize_t n = ::read(file->get(), buffer.data(), static_cast<size_t>(std::min<uint64_t>(budget, kDigestChunk)));
        if (n < 0) return fail(beneath_error(kReadLabel, Kind::ReadFailed, os_error_text(errno)));
        if (n == 0) break;
        if (total + static_cast<uint64_t>(n) > max_bytes) {
            return fail(beneath_error(kDigestLabel, Kind::SizeLimitExceeded, "file exceeds byte limit"));
        }
        hash.update(buffer.data(), static_cast<size_t>(n));
        total += static_cast<uint64_t>(n);
        budget -= static_cast<uint64_t>(n);
    }
    return DigestReceipt{hash.hex_digest(), total};
}

Result<DigestReceipt, std::string> sha256_file_beneath(std::string_view root, std::string_view relative_path,
                                                       uint64_t max_bytes) {
    if (max_bytes < 1 || max_bytes > kBeneathSha256Limit) {
        return fail(beneath_error(kSha256Label, Kind::InvalidMaxBytes, "max_bytes must be 1..4294967296"));
    }
    auto file = open_file_beneath(root, relative_path, max_bytes);
    if (!file) return fail(beneath_relabel(std::move(file.error()), kSha256Label));
    // Hashing sequentially: ask the kernel to read ahead generously.
    ::posix_fadvise(file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256Stream hash;
    std::vector<char> buffer(kDigestChunk);
    uint64_t total = 0;
    while (true) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(max_bytes + 1 - total, kDigestChunk));
        ssize_t n = ::read(file->get(), buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(beneath_error(kSha256Label, Kind::ReadFailed, os_error_text(errno)));
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        if (total > max_bytes) {
            return fail(beneath_error(kSha256Label, Kind::SizeLimitExceeded, "input exceeded maximum bytes"));
        }
        hash.update(buffer.data(), static_cast<size_t>(n));
    }
    return DigestReceipt{hash.hex_digest(), total};
}

}  // namespace zorv
