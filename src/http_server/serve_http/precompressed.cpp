// The choice of a precompressed sibling file.
#include "http_server/serve_http/precompressed.hpp"

#include <sys/stat.h>

#include "support/ascii_case.hpp"
#include "http_server/serve_http/content_type.hpp"
#include "http_server/serve_http/header_text.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Follows links, as the sibling may itself be one.
bool is_regular_file(const std::string& path) {
    struct stat status {};
    // A failed stat, for instance on a missing file, simply counts as no sibling.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool encoding_accepted(std::string_view accept_encoding, std::string_view coding) {
    size_t start = 0;
    // The bound includes the end so that an empty last element is still looked at. For "gzip, br"
    // the start moves from 0 to 5 to 9, past the 8 bytes, and the loop ends.
    while (start <= accept_encoding.size()) {
        size_t comma = accept_encoding.find(',', start);
        if (comma == std::string_view::npos) comma = accept_encoding.size();
        std::string element = ascii_lower_text(trim_header_blanks(accept_encoding.substr(start, comma - start)));
        start = comma + 1;
        bool qualifies = element.starts_with('*') || element.starts_with(coding);
        if (qualifies && element.find("q=0") == std::string::npos) return true;
    }
    return false;
}

std::string select_precompressed_variant(const std::string& path, std::optional<std::string_view> accept_encoding) {
    std::string_view name = path_file_name(path);
    auto extension = file_name_extension(name);
    if (extension) {
        std::string lower = ascii_lower_text(*extension);
        // A request for a compressed file itself gets that file, so "a.gz" never leads to
        // "a.gz.br".
        if (lower == "br" || lower == "gz") return path;
    }
    if (!is_valid_utf8(name) || !accept_encoding) return path;
    // Brotli is tried first whatever order the client listed, and the disk is only probed for a
    // coding the client accepts.
    if (encoding_accepted(*accept_encoding, "br") && is_regular_file(path + ".br")) return path + ".br";
    if (encoding_accepted(*accept_encoding, "gzip") && is_regular_file(path + ".gz")) return path + ".gz";
    return path;
}

}  // namespace zorv
