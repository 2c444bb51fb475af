#pragma once
// The files a module name may live in, shared by the module loader and the
// type checker so both read an import the same way.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

// "Unsafe module import '{name}': {reason}".
std::string unsafe_module_import(std::string_view name, std::string_view reason);

// Relative paths to try beneath a root, in order: the name as a flat
// "<name>.zorv", then for a dotted name its segments as directories. A name
// that would leave the root or has an empty segment gets the message.
Result<std::vector<std::string>, std::string> module_candidate_files(std::string_view name);

}  // namespace zorv
