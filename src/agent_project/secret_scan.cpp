// A depth-first walk over directory descriptors: one open folder a level
// and one open file at a time, so 20,000 files cost little more than the
// system calls a plain recursive grep makes.
#include "agent_project/secret_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "agent_project/provider_config.hpp"
#include "builtins/numbers.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr int kDeepestLevel = 8;
constexpr uint64_t kLargestFile = 1048576;

constexpr std::array<std::string_view, 5> kSkippedFolders = {".git", ".ostrill", ".vantry_tmp", ".eval-results",
                                                             "vantry_packages"};
constexpr std::array<std::string_view, 5> kAssignmentPrefixes = {
    "OPENAI_API_KEY=", "ANTHROPIC_API_KEY=", "LUMBREL_TOKEN=", "MCP_TOKEN=", "BEARER_TOKEN="};
// Any other name with one of these endings holds a credential unless its
// value is a stand-in.
constexpr std::array<std::string_view, 3> kCredentialSuffixes = {"_API_KEY", "_TOKEN", "_SECRET"};
// Words of stand-in values, matched in the lower-cased value.
constexpr std::array<std::string_view, 11> kPlaceholderWords = {
    "your", "changeme", "change-me", "change_me", "placeholder", "example", "replace", "dummy", "todo", "fixme",
    "redacted"};
// The member name in quotes, a colon, one blank, the opening quote and the
// start of an OpenAI secret key.
constexpr std::array<std::string_view, 2> kJsonOpenings = {"\"api_key\": \"sk-", "\"token\": \"sk-"};

bool is_skipped_folder(std::string_view name) {
    for (auto skipped : kSkippedFolders) {
        if (name == skipped) return true;
    }
    return false;
}

bool contains(std::string_view text, std::string_view needle) {
    return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A value that stands for a credential still to be filled in: nothing, a
// comment, a <slot>, a reference to another variable, one character
// repeated ("xxxx", "****") or a word such as "your-key-here".
bool is_placeholder_value(std::string_view value) {
    value = trim_unicode_space(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = trim_unicode_space(value.substr(1, value.size() - 2));
    }
    if (value.empty() || value.front() == '#' || value.front() == '$') return true;
    if (value.front() == '<' && value.back() == '>') return true;
    if (value.find_first_not_of(value.front()) == std::string_view::npos) return true;
    std::string lower = lower_ascii(value);
    for (auto word : kPlaceholderWords) {
        if (contains(lower, word)) return true;
    }
    return false;
}

bool has_credential_suffix(std::string_view name) {
    for (auto suffix : kCredentialSuffixes) {
        if (name.ends_with(suffix)) return true;
    }
    return false;
}

// NAME=value with a credential name: a preset's key name with any value,
// another *_API_KEY, *_TOKEN or *_SECRET with a real-looking one.
bool assigns_credential(std::string_view line) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view name = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (!is_credential_name(name)) return false;
    if (is_preset_credential_name(name)) return !trim_unicode_space(value).empty();
    return has_credential_suffix(name) && !is_placeholder_value(value);
}

bool line_holds_secret(std::string_view line) {
    for (auto prefix : kAssignmentPrefixes) {
        if (line.starts_with(prefix) && !trim_unicode_space(line.substr(prefix.size())).empty()) return true;
    }
    if (assigns_credential(line)) return true;
    for (auto opening : kJsonOpenings) {
        if (contains(line, opening)) return true;
    }
    return false;
}

// Every finding needs one of these inside a line, so most files are
// cleared by a few substring searches without splitting lines.
bool may_hold_secret(std::string_view text) {
    return contains(text, "_API_KEY=") || contains(text, "_TOKEN=") || contains(text, "_SECRET=") ||
           contains(text, "\": \"sk-");
}

bool text_holds_secret(std::string_view text) {
    if (!may_hold_secret(text)) return false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_unicode_space(line);
        if (!line.empty() && line.front() != '#' && line_holds_secret(line)) return true;
        start = end + 1;
    }
    return false;
}

// Opening without blocking keeps a FIFO planted in the tree from hanging
// the scan; the descriptor's own status decides whether it is read.
bool file_holds_secret(int dir_fd, const char* name) {
    int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    FileDescriptor file(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kLargestFile) {
        return false;
    }
    auto text = read_at_most(fd, kLargestFile + 1);
    if (!text || text->size() > kLargestFile || !is_valid_utf8(*text)) return false;
    return text_holds_secret(*text);
}

enum class EntryKind { Folder, File, Other, Unknown };

// The listing's type is trusted except for links, which are followed.
EntryKind entry_kind(int dir_fd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return EntryKind::Folder;
        case DT_REG: return EntryKind::File;
        case DT_LNK:
        case DT_UNKNOWN: break;
        default: return EntryKind::Other;
    }
    struct stat st;
    if (fstatat(dir_fd, entry.d_name, &st, 0) != 0) return EntryKind::Unknown;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

// `dir_fd` is owned here; `prefix` is the folder's root-relative path with
// its trailing "/", restored before returning.
void scan_folder(int dir_fd, std::string& prefix, int depth, std::vector<std::string>& findings) {
    DIR* listing = fdopendir(dir_fd);
    if (listing == nullptr) {
        close(dir_fd);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryKind kind = entry_kind(dir_fd, *entry);
        if (kind == EntryKind::Folder) {
            if (is_skipped_folder(name) || depth + 1 > kDeepestLevel) continue;
            int child = openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child < 0) continue;
            size_t kept = prefix.size();
            prefix.append(name).push_back('/');
            scan_folder(child, prefix, depth + 1, findings);
            prefix.resize(kept);
        } else if (kind == EntryKind::File) {
            if (name == ".env.local" || name == ".env.example") continue;
            if (file_holds_secret(dir_fd, entry->d_name)) findings.push_back(lossy_utf8_text(prefix + std::string(name)));
        }
    }
    closedir(listing);
}

// The folder's path relative to the root, with a trailing "/"; the whole
// path when it does not lie below the root.
std::string relative_prefix(const std::string& root, const std::string& dir) {
    std::string_view base = root;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    std::string_view path = dir;
    if (path == base) return "";
    if (path.starts_with(base) && path.size() > base.size() && (base == "/" || path[base.size()] == '/')) {
        path.remove_prefix(base == "/" ? 1 : base.size() + 1);
    }
    std::string prefix(path);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (!prefix.empty()) prefix.push_back('/');
    return prefix;
}

}  // namespace

void scan_for_committed_secrets(const std::string& root, const std::string& dir, int depth,
                                std::vector<std::string>& findings) {
    if (depth > kDeepestLevel || dir.find('\0') != std::string::npos) return;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    std::string prefix = relative_prefix(root, dir);
    scan_folder(fd, prefix, depth, findings);
}

}  // namespace zorv
