// The upgrade's HTTP client and its bounded download.
#include "upgrade/release_download.hpp"

#include <cstdlib>

#include "net/network_policy.hpp"
#include "upgrade/archive_verify.hpp"

namespace zorv {

namespace {

constexpr std::string_view kUserAgent = "zorv-upgrade/1.8.2";

// A test may point the upgrade at its own HTTPS host; nothing else is taken.
std::string https_setting(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    if (value && std::string_view(value).starts_with("https://")) return value;
    return std::string(fallback);
}

// A hop to anything but https:// ends the request.
std::optional<std::string> https_redirect_guard(std::string_view next_url) {
    // Returning nothing lets the hop go on; a text refuses it and becomes the reason.
    if (next_url.starts_with("https://") || next_url.starts_with("HTTPS://")) return std::nullopt;
    return "redirect to a non-HTTPS address refused: " + std::string(next_url);
}

// Appends at most limit + 1 body bytes; the description of a failed read.
Result<std::vector<uint8_t>, std::string> read_body(HttpOpenResponse& response, uint64_t limit) {
    std::vector<uint8_t> body;
    while (body.size() <= limit) {
        // Asks for at most 1 MiB at a time and at most one byte beyond the limit. With a limit of
        // 10 and 10 bytes read, it asks for 1 more: an end of data there accepts the body, and an
        // eleventh byte is what shows that the body is too long.
        size_t want = static_cast<size_t>(std::min<uint64_t>(limit + 1 - body.size(), 1 << 20));
        auto got = response.read_some(body, want);
        if (!got) return fail("interrupted or invalid download: " + got.error());
        if (*got == 0) break;
    }
    // Exceeding the limit is a failure and not a shortened body, so a caller does not receive the
    // beginning of a longer file.
    if (body.size() > limit) return fail(over_limit_text(limit));
    return body;
}

}  // namespace

std::string releases_api_url() {
    return https_setting("ZORV_RELEASES_API_URL", "https://api.github.com/repos/zorvlang/zorv/releases");
}

std::string release_download_url_base() {
    return https_setting("ZORV_RELEASE_DOWNLOAD_URL_BASE", "https://github.com/zorvlang/zorv");
}

// Sets the time limits, the number of redirects and the HTTPS rule first, then tightens the client
// if the process forbids private destinations.
Result<HttpClient, std::string> build_upgrade_http_client() {
    HttpClient client;
    client.timeout = std::chrono::seconds(120);
    client.connect_timeout = std::chrono::seconds(10);
    client.max_redirects = 5;
    client.https_only = true;
    client.redirect_guard = https_redirect_guard;
    // The process's destination policy holds here as for every request.
    auto denied = private_destinations_denied();
    // If the policy cannot be determined, no client is returned, so the upgrade does not go on
    // under the looser settings.
    if (!denied) return fail(std::move(denied).error());
    if (*denied) {
        // An HTTP proxy resolves the target's name itself, so the addresses judged on this side
        // would not be those of the target. The proxy is therefore switched off together with
        // turning on the address check.
        client.no_proxy = true;
        client.judge_resolved_addresses = true;
        // Replaces the guard set above, so the HTTPS test is called again inside it. A hop has to
        // pass both tests, and the HTTPS refusal is reported first.
        client.redirect_guard = [](std::string_view next_url) {
            if (auto refusal = https_redirect_guard(next_url)) return refusal;
            return deny_private_redirect_guard(next_url);
        };
    }
    return client;
}

// Turns a request into a complete body or a message for the user. The status is examined before
// the body, the declared length before the first body byte is read, and the real length at the
// end.
Result<std::vector<uint8_t>, std::string> download_release_bytes(const HttpClient& client, std::string_view url,
                                                                 uint64_t limit) {
    HttpRequest request;
    request.url = std::string(url);
    request.headers.emplace_back("user-agent", std::string(kUserAgent));
    auto sent = send_http_request(client, std::move(request));
    if (!sent) return fail("release request failed (check connectivity/timeouts): " + sent.error());
    HttpOpenResponse response = std::move(sent).value();
    uint16_t status = response.status();
    // These two and 404 have their own advice, so they must be tested before the general range
    // below, which includes them.
    if (status == 403 || status == 429) {
        return fail(std::string("GitHub denied the request or rate limit was reached; retry later"));
    }
    if (status == 404) {
        return fail(std::string(
            "published release or required asset not found; check the version on zorvlang/zorv releases"));
    }
    // Names the final address, which after redirects may differ from the one requested.
    if (status >= 400 && status <= 599) {
        return fail("GitHub release request failed: HTTP status " + http_status_text(status) + " for url (" +
                    response.final_url() + ")");
    }
    std::optional<uint64_t> declared = response.declared_length();
    // Refuses early, without reading the body. The declaration may be missing, so read_body
    // enforces the limit on the bytes themselves as well.
    if (declared && *declared > limit) return fail(std::string("release response is too large"));
    auto body = read_body(response, limit);
    if (!body) return body;
    // A connection can end early without a read error. If 500 bytes were declared and 480 arrived,
    // the body is refused here; without a declared length this test is skipped, and
    // install_release still compares the archive with the size in its plan.
    if (declared && body->size() != *declared) return fail(std::string("truncated release response"));
    return body;
}

}  // namespace zorv
