// Types by extension for the files the serve command sends.
#include "http_server/serve_http/content_type.hpp"

#include <array>
#include <string>
#include <utility>

#include "support/ascii_case.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Turns file names into Content-Type and Content-Encoding values. The extension after the last dot
// is cut off, lower-cased and searched for in a fixed table, and whatever is not found there
// becomes application/octet-stream. file_content_type builds on this by looking beneath a .gz or
// .br ending for the type of the stem. Returned types view string literals and stay valid for the
// whole run, while path_file_name and file_name_extension return views into the caller's text.
constexpr std::string_view kOctetStream = "application/octet-stream";

// Keys are compared exactly against a lower-cased extension, so they must be lower case and carry
// no dot. The array size has to grow with the list: a size larger than the list would leave empty
// pairs that match the empty extension of a name like "a.".
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "application/javascript; charset=utf-8"},
    {"mjs", "application/javascript; charset=utf-8"},
    {"cjs", "application/javascript; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"map", "application/json; charset=utf-8"},
    {"xml", "application/xml; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"text", "text/plain; charset=utf-8"},
    {"md", "text/plain; charset=utf-8"},
    {"csv", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"zip", "application/zip"},
    {"tar", "application/x-tar"},
    {"gz", "application/gzip"},
    {"tgz", "application/gzip"},
    {"7z", "application/x-7z-compressed"},
}};

std::optional<std::string> lower_extension(std::string_view file_name) {
    auto extension = file_name_extension(file_name);
    if (!extension) return std::nullopt;
    return ascii_lower_text(*extension);
}

std::string_view type_of_name(std::string_view file_name) {
    auto extension = lower_extension(file_name);
    // The lower-cased copy dies with this call, but the result views a literal and not that copy.
    if (!extension) return kOctetStream;
    return content_type_for_extension(std::string_view(*extension));
}

}  // namespace

std::string_view path_file_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> file_name_extension(std::string_view file_name) {
    if (file_name == "..") return std::nullopt;
    size_t dot = file_name.rfind('.');
    // A dot at position 0 marks a name like ".profile", which has no extension. A trailing dot is
    // different: "a." yields an empty extension, not none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view extension = file_name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return std::nullopt;
    return extension;
}

std::string_view content_type_for_extension(std::optional<std::string_view> lower_extension) {
    if (!lower_extension) return kOctetStream;
    for (const auto& [extension, type] : kTypes) {
        if (extension == *lower_extension) return type;
    }
    return kOctetStream;
}

FileContentType file_content_type(std::string_view file_name) {
    auto extension = lower_extension(file_name);
    std::optional<std::string_view> encoding;
    // A missing extension compares unequal to both literals, so such names leave with no encoding.
    if (extension == "gz") encoding = "gzip";
    if (extension == "br") encoding = "br";
    if (!encoding) return {type_of_name(file_name), std::nullopt};
    // The extra 1 is the dot: "app.js.gz" has 9 bytes, 9 - 2 - 1 leaves the 6 of "app.js", and the
    // result is the JavaScript type with encoding "gzip".
    std::string_view stem = file_name.substr(0, file_name.size() - extension->size() - 1);
    if (!is_valid_utf8(stem)) return {type_of_name(file_name), encoding};
    // "backup.gz" has the stem "backup", so it is sent as application/gzip with no encoding and
    // the client keeps the archive as it is.
    if (!file_name_extension(stem)) return {type_of_name(file_name), std::nullopt};
    return {type_of_name(stem), encoding};
}

}  // namespace zorv
