// The shared ground of the rooted natives: the error form and the rules a
// relative path must satisfy.
#include "beneath/beneath.hpp"

#include <unistd.h>

#include <array>

#include "files/confined_path.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 25> kKindNames{
    "root_open_failed",
    "component_rejected",
    "target_open_failed",
    "target_metadata_failed",
    "target_not_regular_file",
    "size_limit_exceeded",
    "invalid_max_bytes",
    "invalid_relative_path",
    "invalid_utf8",
    "read_failed",
    "write_failed",
    "parent_create_failed",
    "temporary_create_failed",
    "sync_failed",
    "target_rejected",
    "publish_failed",
    "cleanup_failed",
    "cleanup_failed_after_publish",
    "sync_handle_open_failed",
    "durability_unconfirmed",
    "invalid_bounds",
    "invalid_cursor",
    "scan_limit",
    "directory_read_failed",
    "entry_read_failed",
};

std::string path_rule_error(std::string_view detail) {
    return beneath_error(kReadLabel, BeneathErrorKind::InvalidRelativePath, detail);
}

}  // namespace

std::string_view beneath_kind_name(BeneathErrorKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

std::string beneath_error(std::string_view label, BeneathErrorKind kind, std::string_view detail) {
    std::string out(label);
    out += '[';
    out += beneath_kind_name(kind);
    out += "]: ";
    out += detail;
    return out;
}

std::string beneath_relabel(std::string message, std::string_view label) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = message.find(kReadLabel, from)) != std::string::npos; from = at + kReadLabel.size()) {
        out.append(message, from, at - from);
        out += label;
    }
    out.append(message, from);
    return out;
}

Result<std::vector<std::string_view>, std::string> split_beneath_relative_path(std::string_view relative_path) {
    if (relative_path.empty() || relative_path.front() == '/') {
        return fail(path_rule_error("relative_path must be a non-empty relative path"));
    }
    std::vector<std::string_view> components;
    size_t start = 0;
    while (true) {
        size_t slash = relative_path.find('/', start);
        std::string_view part = relative_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return fail(path_rule_error("relative_path must contain only normal non-empty components"));
        }
        components.push_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Every segment is a plain name by now; no root or prefix exists on
    // this platform, so the platform reading agrees.
    if (components.empty()) return fail(path_rule_error("relative_path must name a file"));
    return components;
}

std::string BeneathOpenError::text() const {
    if (error_number == 0) return "file name contained an unexpected NUL byte";
    return os_error_text(error_number);
}

}  // namespace zorv
