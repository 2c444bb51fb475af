#pragma once
// Content-Type and Content-Encoding of a served file, from its name.
#include <optional>
#include <string_view>

namespace zorv {

// The last component of a "/"-separated path.
std::string_view path_file_name(std::string_view path);

// The text after the last "." of a file name; none for a name whose only
// "." leads it, for "..", and for an extension that is not UTF-8.
std::optional<std::string_view> file_name_extension(std::string_view file_name);

// The type of a lower-cased extension; application/octet-stream otherwise.
std::string_view content_type_for_extension(std::optional<std::string_view> lower_extension);

struct FileContentType {
    std::string_view content_type;
    std::optional<std::string_view> content_encoding;  // "gzip" or "br"
};

// A .gz or .br file whose stem has an extension of its own is that type,
// compressed; any other name is typed by its own extension.
FileContentType file_content_type(std::string_view file_name);

}  // namespace zorv
