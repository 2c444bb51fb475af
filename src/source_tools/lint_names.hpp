#pragma once
// The names a source text uses, as the linter counts them: every identifier
// token, the embedded expressions of interpolated strings included.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/token.hpp"

namespace zorv {

using NameCounts = std::unordered_map<std::string, size_t>;

// How often each name appears as an identifier among the tokens and inside
// their `${…}` parts, however deeply those nest.
NameCounts count_identifier_uses(const std::vector<Token>& tokens);

}  // namespace zorv
