// The client and the body reader of async_http_get and async_http_post.
// The request itself runs blocking on a pool thread of the shared runtime;
// these only decide how it connects and how much of its answer is kept.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/http_request_utils.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Where the first invalid sequence starts, when there is one.
std::optional<size_t> first_invalid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length = utf8_sequence_length(text, i);
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

std::string exceeds_message(std::string_view op, uint64_t length) {
    return std::string(op) + " failed: response body exceeds maximum network body size (" + std::to_string(length) +
           " bytes > " + std::to_string(kMaxNetworkBodyBytes) + " bytes)";
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

// The async requests connect exactly as the plain verbs do; only the
// thread that drives the transfer differs.
Result<HttpClient, std::string> build_async_http_client(std::string_view url) {
    return build_blocking_http_client(url);
}

// Reads piece by piece so the cap is judged before a piece is kept.
Result<HttpTextResponse, std::string> read_async_response_limited(HttpOpenResponse response, std::string_view op) {
    HttpTextResponse out;
    out.status = response.status();
    out.headers = response.headers();
    if (auto declared = response.declared_length(); declared && *declared > kMaxNetworkBodyBytes) {
        return fail(exceeds_message(op, *declared));
    }
    std::vector<uint8_t> piece;
    uint64_t total = 0;
    for (;;) {
        piece.clear();
        auto got = response.read_some(piece, 65536);
        if (!got) return fail(std::string(op) + " failed while reading response body: " + std::move(got).error());
        if (*got == 0) break;
        total = saturating_add(total, *got);
        if (total > kMaxNetworkBodyBytes) return fail(exceeds_message(op, total));
        out.body.append(reinterpret_cast<const char*>(piece.data()), *got);
    }
    if (auto bad = first_invalid_utf8(out.body)) {
        return fail(std::string(op) + " failed: response body is not valid UTF-8: invalid UTF-8 sequence at byte " +
                    std::to_string(*bad));
    }
    return out;
}

}  // namespace zorv
