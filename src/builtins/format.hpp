#pragma once
// The bodies behind `format`, `assert` and the IntDict case of
// `assert_contains`; the core natives check counts and kinds first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// The printf-like template with %s, %d, %f and %% (no widths or flags),
// the arguments consumed left to right; extra arguments are ignored.
Result<std::string, std::string> format_template(std::string_view template_text, std::span<const Value> args);

// Success for a true condition; otherwise the message, or "Assertion
// failed" when none was given.
Status<std::string> assertion_outcome(bool condition, std::optional<std::string_view> message);

bool int_dict_contains_key(const IntDictMap& map, int64_t key);

}  // namespace zorv
