// The options dictionaries of the TLS family. Keys are walked in the
// dictionary's order and the first unknown one is named, so a misspelt
// option never passes silently.
#include "interpreter/native_functions/tls/internal.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {

namespace {

// A CA bundle beyond this is refused before OpenSSL sees it.
constexpr size_t kMaxCaPemBytes = 1048576;

}  // namespace

bool is_tls_options_dict(const Value& value) { return value.is(ValueTag::Dict) || value.is(ValueTag::FixedDict); }

// The match is exact, so only these two strings pass; a number such as 1.2 already fails the type
// check.
Result<TlsMinVersion, std::string> parse_tls_min_version(const Value& value) {
    if (!value.is(ValueTag::Str)) return fail(std::string("TLS min_version must be a string"));
    if (value.text() == "1.2") return TLS1_2_VERSION;
    if (value.text() == "1.3") return TLS1_3_VERSION;
    return fail(std::string("TLS min_version must be '1.2' or '1.3'; legacy TLS is not supported"));
}

// Starts from the defaults, so an empty dictionary yields no CA text and a minimum of TLS 1.2. The
// first faulty entry ends the parse and nothing of the partial result is returned.
Result<TlsClientOptions, std::string> parse_tls_client_options(const Value& options) {
    if (!is_tls_options_dict(options)) return fail(std::string("TLS client options must be a dictionary"));
    TlsClientOptions parsed;
    // Dereferenced without a test because the dictionary check above has passed.
    auto entries = dict_entries(options);
    for (auto& [key, value] : *entries) {
        if (key == "ca_pem") {
            if (!value.is(ValueTag::Str)) return fail(std::string("TLS ca_pem must be a string"));
            // The limit counts bytes and is inclusive: 1048576 pass, 1048577 do not. Whether the
            // text holds certificates is not examined here.
            if (value.text().size() > kMaxCaPemBytes) return fail(std::string("TLS ca_pem exceeds the 1 MiB limit"));
            parsed.ca_pem = value.text();
        } else if (key == "min_version") {
            auto version = parse_tls_min_version(value);
            if (!version) return fail(std::move(version.error()));
            parsed.min_version = *version;
        } else {
            return fail("unknown TLS client option '" + key + "'");
        }
    }
    return parsed;
}

// Only the version can be set, so `ca_pem`, valid for a client, is refused here as unknown.
Result<TlsMinVersion, std::string> parse_tls_acceptor_options(const Value& options) {
    if (!is_tls_options_dict(options)) return fail(std::string("TLS acceptor options must be a dictionary"));
    // Stays in force when the dictionary is empty.
    TlsMinVersion min_version = TLS1_2_VERSION;
    auto entries = dict_entries(options);
    for (auto& [key, value] : *entries) {
        if (key != "min_version") return fail("unknown TLS acceptor option '" + key + "'");
        auto version = parse_tls_min_version(value);
        if (!version) return fail(std::move(version.error()));
        min_version = *version;
    }
    return min_version;
}

}  // namespace zorv
