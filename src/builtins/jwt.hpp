#pragma once
// JSON Web Tokens signed with a shared secret: HS256 in the compact
// three-part form. The natives check the argument kinds; these bodies build
// and check the tokens and word every failure.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

// The token of these claims (name, value) signed with `secret`, or
// "Failed to convert payload to JSON: ..." / "JWT encoding error: ...".
Result<std::string, std::string> jwt_encode_impl(const std::vector<std::pair<std::string, Value>>& claims,
                                                 std::string_view secret);

// The claims of a token that passes every check as a new Dict, or
// "JWT decoding error: ..." naming the first check that failed.
Result<Value, std::string> jwt_decode_impl(std::string_view token, std::string_view secret);

// Whether the token passes the checks of jwt_decode_impl.
bool jwt_verify_impl(std::string_view token, std::string_view secret);

}  // namespace zorv
