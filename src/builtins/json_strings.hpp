#pragma once
// A strict reader for the two JSON shapes the system builtins take from the
// outside: an object whose members are all strings (the key-value store
// file) and an array of strings (published script arguments). Only white
// space may surround the document. Faults are described the way the store's
// messages quote them, ending with the line and column of the fault.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace zorv {

using StringMembers = std::vector<std::pair<std::string, std::string>>;

// Members in document order; a repeated key appears twice (callers keep the
// last).
Result<StringMembers, std::string> parse_json_string_object(std::string_view text);

Result<std::vector<std::string>, std::string> parse_json_string_array(std::string_view text);

}  // namespace zorv
