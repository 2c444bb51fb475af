// The anchors a local link may point at: HTML id and name attributes and
// the slugs of "#" heading lines.
#include <fcntl.h>
#include <sys/stat.h>

#include "builtins/numbers.hpp"
#include "docgen/link_checks.hpp"
#include "files/plain_io.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The file's bytes when it is a regular file within the cap: a pipe or a
// device would block or never end, a huge file would fill memory.
std::optional<std::string> read_bounded_regular_file(const std::string& path, uint64_t max_bytes) {
    auto opened = open_plain(path, O_RDONLY);
    if (!opened) return std::nullopt;
    FileDescriptor file(opened.value());
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return std::nullopt;
    uint64_t cap = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
    auto text = read_at_most(file.get(), cap);
    if (!text || text.value().size() > max_bytes) return std::nullopt;
    return std::move(text).value();
}

// One line's anchors: its attributes, then its heading slug.
void collect_line_anchors(std::string_view line, std::set<std::string>& anchors) {
    collect_attribute_anchors(line, "id", anchors);
    collect_attribute_anchors(line, "name", anchors);
    std::string_view rest = trim_unicode_space(line);
    if (!rest.starts_with('#')) return;
    rest.remove_prefix(std::min(rest.find_first_not_of('#'), rest.size()));
    std::string slug = heading_slug(trim_unicode_space(rest));
    if (!slug.empty()) anchors.insert(std::move(slug));
}

}  // namespace

// A plain substring search, so "data-id" and "grid" count as "id" too.
void collect_attribute_anchors(std::string_view line, std::string_view attribute, std::set<std::string>& anchors) {
    std::string needle = std::string(attribute) + "=\"";
    size_t from = 0;
    for (;;) {
        size_t at = line.find(needle, from);
        if (at == std::string_view::npos) return;
        size_t start = at + needle.size();
        size_t close = line.find('"', start);
        if (close == std::string_view::npos) return;
        if (close > start) anchors.emplace(line.substr(start, close - start));
        from = close + 1;
    }
}

// Non-ASCII bytes are separators like punctuation, so any code point is.
std::string heading_slug(std::string_view heading) {
    std::string slug;
    bool separated = false;
    for (unsigned char c : heading) {
        if (is_ascii_alnum(c)) {
            slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            separated = false;
        } else if (!separated) {
            slug += '-';
            separated = true;
        }
    }
    size_t first = slug.find_first_not_of('-');
    if (first == std::string::npos) return {};
    size_t last = slug.find_last_not_of('-');
    return slug.substr(first, last - first + 1);
}

// Every file type is scanned the same way, so a "# Setup" comment line in
// a script is an anchor too.
std::optional<std::set<std::string>> read_file_anchors(const std::string& path, uint64_t max_bytes) {
    auto bytes = read_bounded_regular_file(path, max_bytes);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    std::set<std::string> anchors;
    std::string_view text = *bytes;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        collect_line_anchors(line, anchors);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return anchors;
}

}  // namespace zorv
