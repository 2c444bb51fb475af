// Placeholder: the allow list is not built yet, so it allows everything.
#include "ai_endpoint_allowlist.hpp"

namespace zorv {

Status<std::string> enforce_ai_endpoint_allowlist_from_env(std::string_view, std::string_view) { return Unit{}; }
Status<std::string> check_ai_endpoint_allowlist(std::string_view, std::string_view, std::string_view) { return Unit{}; }
HttpRedirectGuard ai_redirect_guard(std::string, std::string, bool) { return {}; }

}  // namespace zorv
