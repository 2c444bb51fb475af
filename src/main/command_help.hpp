#pragma once
// Names of arguments as the user sees them, and the help text of a command
// rendered from its table.
#include <string>
#include <string_view>

#include "main/command_tree.hpp"

namespace zorv::cli {

// "--line-length" for the id line_length.
std::string long_name(const ArgSpec& arg);
// "LINE_LENGTH" for the id line_length.
std::string value_name(const ArgSpec& arg);
// How usage errors name an argument: "--line-length" or "FILE".
std::string plain_name(const ArgSpec& arg);
// Whether `name` (without the leading "--") is the long name of `arg`.
bool is_long_name_of(const ArgSpec& arg, std::string_view name);

// The help of `command`, whose full name (such as "zorv agent new") is
// `path`.
std::string render_help(const CommandSpec& command, std::string_view path);

}  // namespace zorv::cli
