// HS256 tokens: header and claims as compact JSON, each part Base64url
// without padding, the signature an HMAC-SHA-256 of the first two parts.
#include "builtins/jwt.hpp"

#include <array>
#include <chrono>
#include <unordered_map>

#include "builtins/base64_codec.hpp"
#include "builtins/json.hpp"
#include "lazy_libraries/crypto_library.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

constexpr std::string_view kHeaderJson = R"({"typ":"JWT","alg":"HS256"})";
// Subtracted from the current time when `exp` is checked, so a token stays acceptable for this
// long after its expiry.
constexpr int64_t kExpiryLeewaySeconds = 60;

using Digest = std::array<unsigned char, 32>;

// Base64url without padding: the shared codec with the two URL-safe
// symbols swapped in and the padding dropped.
std::string encode_base64_url(std::string_view bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

// Strict: only the URL-safe alphabet, no padding; the codec words faults.
Result<std::vector<uint8_t>, std::string> decode_base64_url(std::string_view text) {
    // Each symbol carries 6 bits, so a single symbol left over after the groups of four, as in a
    // text of 5, cannot fill a byte. Refusing it here also means the padding added below is at
    // most two signs.
    if (text.size() % 4 == 1) return fail("Invalid input length: " + std::to_string(text.size()));
    std::string standard(text);
    for (size_t i = 0; i < standard.size(); ++i) {
        char& c = standard[i];
        // These must be refused before the swap below, because afterwards a '+' that came from '-'
        // could not be told from one in the input. The offset therefore counts in the caller's
        // text.
        if (c == '+' || c == '/' || c == '=') {
            return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                        std::to_string(i) + ".");
        }
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    // Restores the padding the shared codec is given: 6 symbols get two signs, 7 get one, and for
    // 8 the outer modulo turns 4 into 0.
    standard.append((4 - standard.size() % 4) % 4, '=');
    return base64_decode(standard);
}

// HMAC-SHA-256 in the crypto library; a library that cannot be loaded is
// its failure's text.
Result<Digest, std::string> hmac_sha256(const CryptoLibrary& library, std::string_view secret,
                                        std::string_view message) {
    auto digest = library.hmac_sha256_bytes(secret, message);
    if (!digest) return fail(std::string("HMAC-SHA-256 failed"));
    return *digest;
}

Failure<std::string> decode_error(std::string_view detail) {
    return fail("JWT decoding error: " + std::string(detail));
}

// The JSON text of one Base64url part, checked to be UTF-8.
Result<std::string, std::string> decode_json_part(std::string_view part) {
    auto bytes = decode_base64_url(part);
    if (!bytes) return decode_error("Base64 error: " + bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return decode_error("UTF-8 error: invalid utf-8 sequence");
    return text;
}

// The parsed JSON object of one part; anything else is a JSON error.
Result<Value, std::string> decode_object_part(std::string_view part, std::string_view what) {
    auto text = decode_json_part(part);
    if (!text) return fail(std::move(text).error());
    auto parsed = parse_json_text(*text);
    if (!parsed) {
        std::string detail = std::move(parsed).error();
        constexpr std::string_view kPrefix = "JSON parse error: ";
        // The parser's own prefix is cut so that the message does not announce the JSON error
        // twice.
        if (detail.starts_with(kPrefix)) detail.erase(0, kPrefix.size());
        return decode_error("JSON error: " + detail);
    }
    // check_header and check_claims call dict() on the result without testing its tag, so this
    // check has to stay ahead of them.
    if (!parsed->is(ValueTag::Dict)) return decode_error("JSON error: " + std::string(what) + " is not a JSON object");
    return std::move(parsed).value();
}

int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The claim rules: an `exp` (whole seconds, 0 or more) not older than the
// leeway, and no audience, since none is ever expected.
Status<std::string> check_claims(const Value& claims) {
    // A token without `exp` passes this rule and does not expire. Because `exp` is looked at
    // before `aud`, a token that breaks both rules is reported for its expiry.
    if (const Value* exp = claims.dict().find("exp")) {
        if (!exp->is(ValueTag::Int) || exp->as_int() < 0) {
            return decode_error("JSON error: exp must be a non-negative integer number of seconds");
        }
        // With the clock at 1000 the limit is 940: an `exp` of 940 still passes and 939 is
        // expired. Subtracting from the clock, rather than adding to `exp`, keeps a huge `exp`
        // from overflowing.
        if (exp->as_int() < unix_now() - kExpiryLeewaySeconds) return decode_error("ExpiredSignature");
    }
    if (const Value* aud = claims.dict().find("aud")) {
        if (aud->is(ValueTag::Str)) return decode_error("InvalidAudience");
        if (!aud->is(ValueTag::Array)) return decode_error("JSON error: aud must be a string or an array of strings");
        // The whole array is checked for its kind first, so a list mixing strings and numbers is a
        // JSON error, not InvalidAudience. An empty array names no audience and passes.
        for (const Value& item : aud->items()) {
            if (!item.is(ValueTag::Str)) return decode_error("JSON error: aud must be a string or an array of strings");
        }
        if (!aud->items().empty()) return decode_error("InvalidAudience");
    }
    return Unit{};
}

Status<std::string> check_header(std::string_view part) {
    auto header = decode_object_part(part, "header");
    if (!header) return fail(std::move(header).error());
    const Value* alg = header->dict().find("alg");
    if (alg == nullptr || !alg->is(ValueTag::Str)) return decode_error("JSON error: header has no alg string");
    // The comparison is exact, so "hs256" or "none" is refused; the token cannot choose how it is
    // verified.
    if (alg->text() != "HS256") return decode_error("InvalidAlgorithm");
    return Unit{};
}

// The signature covers the encoded text exactly as it arrived, so `signed_text` must be the
// untouched slice of the token and not something encoded again.
Status<std::string> check_signature(std::string_view signed_text, std::string_view signature_part,
                                    std::string_view secret) {
    auto given = decode_base64_url(signature_part);
    if (!given) return decode_error("Base64 error: " + given.error());
    auto library = crypto_library();
    if (!library) return decode_error("Crypto error: " + library.error());
    auto expected = hmac_sha256(**library, secret, signed_text);
    if (!expected) return decode_error("Crypto error: " + expected.error());
    // The sizes must be compared first: the constant-time comparison is given one length for both
    // buffers, and a shorter signature would be read past its end.
    if (given->size() != expected->size() ||
        !(*library)->equal_in_constant_time(given->data(), expected->data(), expected->size())) {
        return decode_error("InvalidSignature");
    }
    return Unit{};
}

}  // namespace

Result<std::string, std::string> jwt_encode_impl(const std::vector<std::pair<std::string, Value>>& claims,
                                                 std::string_view secret) {
    // A FixedDict may repeat a name; the last entry stands, as in every
    // other conversion.
    std::unordered_map<std::string_view, size_t> last;
    // Maps each name to the index of its last entry. The keys are views into `claims`, which
    // outlives the map. For a=1, b=2, a=3 the loop below skips the first entry and writes
    // {"b":2,"a":3}.
    for (size_t i = 0; i < claims.size(); ++i) last[claims[i].first] = i;
    std::string body = "{";
    for (size_t i = 0; i < claims.size(); ++i) {
        if (last.at(claims[i].first) != i) continue;
        auto value = value_to_json_string(claims[i].second);
        if (!value) return fail("Failed to convert payload to JSON: " + std::move(value).error());
        auto key = value_to_json_string(value_string_from_str(claims[i].first));
        if (!key) return fail("Failed to convert payload to JSON: " + std::move(key).error());
        // Tests the text rather than `i`, since the first entries may have been skipped; a size of
        // 1 means only the opening brace is there.
        if (body.size() > 1) body += ',';
        body += *key;
        body += ':';
        body += *value;
    }
    body += '}';
    std::string token = encode_base64_url(kHeaderJson);
    token += '.';
    token += encode_base64_url(body);
    auto library = crypto_library();
    if (!library) return fail("JWT encoding error: " + library.error());
    // At this point `token` holds exactly "header.claims", the text that jwt_decode_impl later
    // cuts out as `signed_text`. The second dot may only be added after signing.
    auto signature = hmac_sha256(**library, secret, token);
    if (!signature) return fail("JWT encoding error: " + signature.error());
    token += '.';
    token += encode_base64_url(std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()));
    return token;
}

// Splits from the right: the last dot ends the signed text and the one before it separates header
// from claims. A further dot in the header part means more than three parts. All the parts are
// views into `token`, so nothing is copied until decoding.
Result<Value, std::string> jwt_decode_impl(std::string_view token, std::string_view secret) {
    size_t last_dot = token.rfind('.');
    if (last_dot == std::string_view::npos) return decode_error("InvalidToken");
    std::string_view signed_text = token.substr(0, last_dot);
    size_t first_dot = signed_text.rfind('.');
    if (first_dot == std::string_view::npos) return decode_error("InvalidToken");
    std::string_view header_part = signed_text.substr(0, first_dot);
    std::string_view claims_part = signed_text.substr(first_dot + 1);
    if (header_part.find('.') != std::string_view::npos) return decode_error("InvalidToken");

    if (auto header = check_header(header_part); !header) return fail(std::move(header).error());
    // The signature is verified before the claims are decoded, so claims that were not signed with
    // this secret never reach the JSON parser. Moving this step would also change which failure is
    // reported first.
    if (auto signature = check_signature(signed_text, token.substr(last_dot + 1), secret); !signature) {
        return fail(std::move(signature).error());
    }
    auto claims = decode_object_part(claims_part, "claims");
    if (!claims) return claims;
    if (auto rules = check_claims(*claims); !rules) return fail(std::move(rules).error());
    return claims;
}

// Runs the full decoding and drops both claims and message, so the two functions cannot disagree
// about a token.
bool jwt_verify_impl(std::string_view token, std::string_view secret) {
    return jwt_decode_impl(token, secret).ok();
}

}  // namespace zorv
