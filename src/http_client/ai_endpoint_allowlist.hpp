#pragma once
// ZORV_AI_ALLOWED_ENDPOINTS: an operator's list confining AI requests (and
// their redirects) to known endpoints by scheme, host, port and path prefix.
#include <string>
#include <string_view>

#include "http_client/http_request_utils.hpp"
#include "support/result.hpp"

namespace zorv {

// The variable's text now; unset or not valid UTF-8 reads as empty.
std::string read_ai_endpoint_allowlist_env();
// Reads the variable on every call; unset or blank allows everything.
Status<std::string> enforce_ai_endpoint_allowlist_from_env(std::string_view url, std::string_view label);
// The same against a list the caller read.
Status<std::string> check_ai_endpoint_allowlist(std::string_view url, std::string_view label, std::string_view list);
// The redirect guard of an AI request's client: the list, then blocked IP
// literals when the policy was in force when the client was built.
HttpRedirectGuard ai_redirect_guard(std::string label, std::string list, bool policy_in_force);

}  // namespace zorv
