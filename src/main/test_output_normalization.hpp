#pragma once
// What `zorv test` compares and writes: a fixture's output with optimizer
// remarks, timing remarks and the old compile-error code taken out, so that
// output that varies between runs and builds does not fail a fixture.
#include <string>
#include <string_view>

namespace zorv {

std::string normalize_fixture_output(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace zorv
