// Entity tags from size and modification time: cheap, and they change
// whenever a preview edit rewrites a file.
#include "http_server/serve_http/entity_tag.hpp"

#include <cstdio>

#include "http_server/serve_http/header_text.hpp"

namespace zorv {

std::string weak_etag(uint64_t size, int64_t mtime_seconds) {
    unsigned long long seconds = mtime_seconds > 0 ? static_cast<unsigned long long>(mtime_seconds) : 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "W/\"%llx-%llx\"", static_cast<unsigned long long>(size), seconds);
    return buffer;
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
    std::string_view value = trim_header_blanks(if_none_match);
    if (value == "*") return true;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        if (trim_header_blanks(value.substr(start, comma - start)) == etag) return true;
        start = comma + 1;
    }
    return false;
}

}  // namespace zorv
