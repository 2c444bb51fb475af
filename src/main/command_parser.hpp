#pragma once
// The table-driven command-line parser: words in, Matches out, or the exit
// to take instead (help and version with 0, usage errors with 2).
#include <span>
#include <string>

#include "main/command_tree.hpp"
#include "main/fast_run_cli.hpp"
#include "main/parsed_command.hpp"
#include "support/result.hpp"

namespace zorv::cli {

// `words` are the arguments after the program path; help and usage lines
// name the program `program_name`.
Result<Matches, CommandLineExit> parse_words(const CommandSpec& root, std::span<const std::string> words,
                                             std::string_view program_name = "zorv");

// A usage error of the command `path` as the parser reports it.
CommandLineExit usage_error(std::string_view message);

}  // namespace zorv::cli
