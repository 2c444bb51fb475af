#pragma once
// Patterns as scripts mean them, in the form the engine reads. RE2 takes
// \d, \w and \s (and their negations) as ASCII classes, where scripts expect
// the Unicode ones (decimal digits; letters, marks, digits, connector
// punctuation and the joiners; White_Space), so they are spelled out. Inside
// a bracket class only the positive forms can be spelled out; a negated one
// there keeps the engine's meaning. \b stays ASCII: the engine has no
// Unicode word boundary. Groups named in the "(?<name>" form become
// "(?P<name>", the engine's spelling.
#include <string>
#include <string_view>

namespace zorv {

std::string unicode_pattern(std::string_view pattern);

}  // namespace zorv
