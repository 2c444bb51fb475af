// The token request carries the client secret in its form body, so it is
// never re-sent to another origin, whatever the redirect says.
#include "interpreter/native_functions/http/oauth2.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

#include "builtins/csv_uri.hpp"
#include "builtins/random.hpp"
#include "http_client/http_request_utils.hpp"
#include "net/network_policy.hpp"
#include "support/utf8_text.hpp"
#include "net/whatwg_url.hpp"

namespace zorv {
namespace {

constexpr std::string_view kOp = "OAuth2 token request";

// The application/x-www-form-urlencoded byte serializer.
std::string form_encode(std::string_view text) {
    // Reading each byte as unsigned keeps c >> 4 within 0 to 15, so it can index this table even
    // for bytes above 0x7F. The byte 0xC3 becomes "%C3", high nibble first, and "a b/c" becomes
    // "a+b%2Fc".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

// Each field value is encoded on its own, so an '&' or '=' inside a code or secret stays data and
// cannot start another form field.
std::string token_form_body(const OAuth2TokenRequest& request) {
    return "grant_type=authorization_code&code=" + form_encode(request.code) +
           "&client_id=" + form_encode(request.client_id) + "&client_secret=" + form_encode(request.client_secret) +
           "&redirect_uri=" + form_encode(request.redirect_uri);
}

// Scheme, host and effective port; nothing for a URL that does not parse.
std::optional<std::string> url_origin(std::string_view url) {
    auto parsed = parse_whatwg_url(url);
    if (!parsed || !parsed->host) return std::nullopt;
    auto port = parsed->effective_port();
    // A URL without an effective port is written with port 0, so two such URLs still compare equal
    // by scheme and host. The path and query are left out and play no part in the comparison.
    return parsed->scheme + "://" + serialize_url_host(*parsed->host) + ":" + std::to_string(port ? *port : 0);
}

// The client's own guard first, then the same-origin rule: a redirected
// POST would carry the secret to whoever the endpoint names.
HttpRedirectGuard same_origin_guard(HttpRedirectGuard inner, std::string token_url) {
    // The guard owns its inner guard and the origin string, because it is called after this
    // function has returned. The origin is worked out once, here, from the configured token URL,
    // so a chain of redirects is judged against that URL and not against the previous hop.
    return [inner = std::move(inner), origin = url_origin(token_url)](std::string_view next) -> std::optional<std::string> {
        if (inner) {
            if (auto refused = inner(next)) return refused;
        }
        auto next_origin = url_origin(next);
        // An origin that could not be determined on either side counts as a mismatch. If the token
        // URL itself does not parse, every redirect the inner guard lets through is refused here.
        if (!origin || !next_origin || *origin != *next_origin) {
            return std::string("redirect to another origin refused: the token request carries the client secret");
        }
        return std::nullopt;
    };
}

Result<std::string, std::string> exchange_on_worker(const OAuth2TokenRequest& token) {
    auto client = build_blocking_http_client(token.token_url);
    if (!client) return fail(std::move(client).error());
    // The client's existing guard is moved into the new one, which keeps its checks in force. This
    // must happen before the request is sent, since redirects are judged during sending.
    client->redirect_guard = same_origin_guard(std::move(client->redirect_guard), token.token_url);
    HttpRequest request;
    request.method = "POST";
    request.url = token.token_url;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    std::string form = token_form_body(token);
    request.body.emplace(form.begin(), form.end());
    auto response = send_http_request(*client, std::move(request));
    if (!response) return fail(std::string(kOp) + " failed: " + response.error());
    auto read = read_blocking_response_limited(std::move(response).value(), kOp, kMaxNetworkBodyBytes);
    if (!read) return fail(std::move(read).error());
    // Converted before the status check because both outcomes use the text: a failure quotes it in
    // its message and a success returns it.
    std::string body =
        lossy_utf8_text(std::string_view(reinterpret_cast<const char*>(read->body.data()), read->body.size()));
    if (read->status < 200 || read->status > 299) {
        return fail(std::string(kOp) + " failed with status " + std::to_string(read->status) + ": " + body);
    }
    return body;
}

}  // namespace

Result<std::string, std::string> oauth2_auth_url_build(std::string_view client_id, std::string_view redirect_uri,
                                                       std::string_view auth_url, std::string_view scope) {
    std::array<uint8_t, 8> bytes{};
    if (auto drawn = os_random_bytes(bytes); !drawn) return fail("oauth2_auth_url failed: " + drawn.error());
    uint64_t state = 0;
    // The first byte drawn ends up most significant: 0x01 then 0x02 gives 0x0102 after two rounds.
    for (uint8_t byte : bytes) state = (state << 8) | byte;
    // Room for the 16 hex digits of a 64-bit value and the terminating NUL. %llx does not pad, so
    // a state with leading zero digits comes out shorter.
    char state_hex[17];
    std::snprintf(state_hex, sizeof state_hex, "%llx", static_cast<unsigned long long>(state));
    return std::string(auth_url) + "?client_id=" + encode_uri_component_value(client_id) +
           "&redirect_uri=" + encode_uri_component_value(redirect_uri) +
           "&response_type=code&scope=" + encode_uri_component_value(scope) + "&state=" + state_hex;
}

Result<std::string, std::string> oauth2_token_request_worker(OAuth2TokenRequest request) {
    if (auto allowed = check_http_url_destination(request.token_url, kOp); !allowed) return fail(allowed.error());
    // The worker reads request by reference, so run_http_worker_thread must not return before the
    // worker is done with it.
    return run_http_worker_thread<std::string>(kOp, [&request] { return exchange_on_worker(request); });
}

}  // namespace zorv
