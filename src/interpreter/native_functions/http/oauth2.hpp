#pragma once
// The client side of the OAuth 2.0 authorization-code flow: the URL a user
// is sent to, and the exchange of the returned code for tokens.
#include <string>
#include <string_view>

#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

struct OAuth2TokenRequest {
    std::string code;
    std::string client_id;
    std::string client_secret;
    std::string token_url;
    std::string redirect_uri;
};

// "{auth_url}?client_id=..&redirect_uri=..&response_type=code&scope=..&state=.."
// with a fresh random state.
Result<std::string, std::string> oauth2_auth_url_build(std::string_view client_id, std::string_view redirect_uri,
                                                       std::string_view auth_url, std::string_view scope);

// The token endpoint's JSON members, as the raw body text; the arm turns
// it into a Dict on the script's thread.
Result<std::string, std::string> oauth2_token_request_worker(OAuth2TokenRequest request);

}  // namespace zorv
