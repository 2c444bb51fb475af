// ZORV_AI_ALLOWED_ENDPOINTS confines AI requests, and every redirect they
// take, to the operator's endpoints: scheme, host, port and path prefix.
#include "http_client/ai_endpoint_allowlist.hpp"

#include <cstdlib>

#include "support/ascii_case.hpp"
#include "builtins/numbers.hpp"
#include "net/network_policy.hpp"
#include "support/utf8_text.hpp"
#include "net/whatwg_url.hpp"

namespace zorv {
namespace {

// Built from a literal, so data() ends in NUL as getenv requires.
constexpr std::string_view kVariable = "ZORV_AI_ALLOWED_ENDPOINTS";

// The path part as the URL writes it, without query and fragment.
std::string url_path_text(const WhatwgUrl& url) {
    // An opaque path is held as a single string; otherwise segments "v1" and "chat" give
    // "/v1/chat", and no segments give an empty text.
    if (url.opaque_path) return url.path.empty() ? std::string() : url.path.front();
    std::string text;
    for (const std::string& segment : url.path) text += "/" + segment;
    return text;
}

std::string host_text(const WhatwgUrl& url) { return url.host ? serialize_url_host(*url.host) : std::string(); }

// The entry's path without trailing '/' must be empty, the endpoint's
// path, or a prefix of it ending at a '/'.
bool path_allowed(std::string_view entry_path, std::string_view path) {
    while (entry_path.ends_with('/')) entry_path.remove_suffix(1);
    // Entry "/v1/" is cut to "/v1" and allows "/v1" and "/v1/chat", but not "/v1beta", where the
    // character after the prefix is not a slash.
    if (entry_path.empty() || path == entry_path) return true;
    return path.starts_with(entry_path) && path.size() > entry_path.size() && path[entry_path.size()] == '/';
}

// All four parts must agree; query and fragment play no role in the comparison.
bool entry_matches(const WhatwgUrl& entry, const WhatwgUrl& endpoint) {
    return entry.scheme == endpoint.scheme && ascii_equals_ignore_case(host_text(entry), host_text(endpoint)) &&
           entry.effective_port() == endpoint.effective_port() &&
           path_allowed(url_path_text(entry), url_path_text(endpoint));
}

// An endpoint URL that also has what matching compares: a host and a port.
Result<WhatwgUrl, std::string> parse_allowlist_url(std::string_view url, std::string_view label) {
    auto parsed = parse_endpoint_url(url, label);
    if (!parsed) return parsed;
    if (!parsed->host || parsed->host->kind == UrlHost::Kind::Empty) {
        return fail(std::string(label) + " failed: URL '" + std::string(url) +
                    "' is missing a host for AI endpoint allowlist evaluation");
    }
    // Two empty optionals compare equal, so without this check two URLs lacking a port would count
    // as having the same one.
    if (!parsed->effective_port()) {
        return fail(std::string(label) + " failed: URL '" + std::string(url) +
                    "' has unsupported scheme/port for AI endpoint allowlist evaluation");
    }
    return parsed;
}

std::string denied_message(std::string_view url, std::string_view label) {
    return std::string(label) + " failed: kind:\"endpoint_denied\" endpoint '" + std::string(url) +
           "' is not allowed by " + std::string(kVariable);
}

}  // namespace

std::string read_ai_endpoint_allowlist_env() {
    const char* raw = std::getenv(kVariable.data());
    if (raw == nullptr) return {};
    std::string_view text(raw);
    if (!is_valid_utf8(text)) return {};
    return std::string(text);
}

Status<std::string> enforce_ai_endpoint_allowlist_from_env(std::string_view url, std::string_view label) {
    return check_ai_endpoint_allowlist(url, label, read_ai_endpoint_allowlist_env());
}

// A blank list returns before the URL is even parsed. Otherwise the URL is parsed first, then the
// entries from left to right, and the first match allows it.
Status<std::string> check_ai_endpoint_allowlist(std::string_view url, std::string_view label, std::string_view list) {
    if (trim_unicode_space(list).empty()) return Unit{};
    auto endpoint = parse_allowlist_url(url, label);
    if (!endpoint) return fail(std::move(endpoint).error());
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string_view raw = list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // Stepping past the end stops the loop after the last entry: in "a,b" pos goes 0, 2, 4. A
        // trailing comma leaves pos equal to the size, which yields one empty piece that is
        // skipped.
        pos = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        std::string_view entry_text = trim_unicode_space(raw);
        if (entry_text.empty()) continue;
        auto entry = parse_allowlist_url(entry_text, label);
        if (!entry) {
            // A malformed entry fails the whole check, even if a later one would match. Entries
            // after a match are not parsed.
            return fail(std::string(label) + " failed: invalid " + std::string(kVariable) + " entry '" +
                        std::string(entry_text) + "': " + entry.error());
        }
        if (entry_matches(entry.value(), endpoint.value())) return Unit{};
    }
    // A list of only commas also ends here: it is not blank, yet it holds no entry that could
    // match.
    return fail(denied_message(url, label));
}

HttpRedirectGuard ai_redirect_guard(std::string label, std::string list, bool policy_in_force) {
    // The guard owns its label and list because it outlives this call, so every redirect is judged
    // by the list given here, not by a fresh read of the variable.
    return [label = std::move(label), list = std::move(list),
            policy_in_force](std::string_view next_url) -> std::optional<std::string> {
        // A returned text is the refusal and nullopt lets the redirect go on. The list is asked
        // first, so its message wins when both checks would refuse.
        auto allowed = check_ai_endpoint_allowlist(next_url, label, list);
        if (!allowed) return std::move(allowed).error();
        if (policy_in_force) return deny_private_redirect_guard(next_url);
        return std::nullopt;
    };
}

}  // namespace zorv
