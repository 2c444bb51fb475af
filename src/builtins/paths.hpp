#pragma once
// Lexical path texts for `dirname`, `basename` and `join_path`: slash-separated
// components, no file-system access, no normalisation of the result.
#include <span>
#include <string>
#include <string_view>

namespace zorv {

// The path without its last component ("" for a bare name, "/" when there is
// no parent: the root alone or the empty text).
std::string path_dirname(std::string_view path);
// The last component when it is a name; "" for the root, ".", ".." and "".
std::string path_basename(std::string_view path);
// Parts joined with one "/" where needed; a part starting with "/" restarts.
std::string path_join_value(std::span<const std::string_view> parts);

}  // namespace zorv
