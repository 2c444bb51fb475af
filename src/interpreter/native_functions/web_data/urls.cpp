// URL normalisation and URL components, parsed as browsers parse URLs and
// never touching the network.
#include <algorithm>
#include <utility>
#include <vector>

#include "support/ascii_case.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/value_ops.hpp"
#include "builtins/native_conversions.hpp"
#include "support/utf8_text.hpp"
#include "net/whatwg_url.hpp"
#include "net/whatwg_url_parts.hpp"

namespace zorv {
namespace {

enum class QueryMode : uint8_t { Preserve, Sort, Drop };

// Values used for members the caller leaves out: the pairs keep their order and none is denied.
// The mode stays as text here and is only validated in rewrite_query.
struct NormalizeOptions {
    std::string query_mode = "preserve";
    std::vector<std::string> deny_params;
};

// Works on the JSON form of the options, so after the conversion only dictionaries, arrays and
// strings need to be told apart. Absent members keep their defaults, while a member of the wrong
// type is an error.
Result<NormalizeOptions, std::string> read_normalize_options(const Value& options) {
    auto json = web_data_json_form(options);
    if (!json) return fail(std::move(json).error());
    if (!json->is(ValueTag::Dict)) return fail(std::string("URL options must be an object"));
    NormalizeOptions out;
    if (const Value* mode = dict_get(*json, "query_mode")) {
        if (!mode->is(ValueTag::Str)) return fail(std::string("query_mode must be a string"));
        out.query_mode = mode->text();
    }
    if (const Value* deny = dict_get(*json, "deny_params")) {
        if (!deny->is(ValueTag::Array)) return fail(std::string("deny_params must be an array of strings"));
        for (const Value& name : deny->items()) {
            if (!name.is(ValueTag::Str)) return fail(std::string("deny_params must be an array of strings"));
            out.deny_params.push_back(name.text());
        }
    }
    return out;
}

bool has_control_character(std::string_view text) {
    // The cast keeps bytes of 0x80 and above, which are negative where char is signed, from
    // passing as control characters; otherwise non-ASCII URLs would be refused.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The code points with the Unicode White_Space property, which is wider than the ASCII set: it
// includes the no-break space 0xA0 and the ideographic space 0x3000.
bool is_unicode_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `i`, and its length; a stray byte counts
// as itself so that it is never taken for white space.
std::pair<uint32_t, size_t> code_point_at(std::string_view text, size_t i) {
    size_t length = utf8_sequence_length(text, i);
    if (length == 0) return {0xFFFD, 1};
    return {utf8_decode(text, i, length), length};
}

// Leading and trailing Unicode white space removed.
std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto [c, length] = code_point_at(text, 0);
        if (!is_unicode_white_space(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes to the start of the last code point. For "x" followed
        // by E3 80 80, start goes from 3 to 1, and the three bytes decode to 0x3000 and are
        // removed.
        size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto [c, length] = code_point_at(text, start);
        // The sequence must end exactly at the end of the text. If it does not, the tail is
        // malformed UTF-8 and trimming stops.
        if (start + length != text.size() || !is_unicode_white_space(c)) break;
        text.remove_suffix(length);
    }
    return text;
}

bool is_kept_path_byte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("/%:@!$&'()*+,;=-._~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Slashes collapsed, escapes decoded (as UTF-8, lossily) and the bytes
// written again with only the path characters left bare.
std::string tidy_path(std::string_view path) {
    std::string collapsed;
    for (char c : path) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
        collapsed.push_back(c);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned loop variable matters for the shift below: a negative char would index outside
    // kHex.
    for (unsigned char c : lossy_utf8_text(url_percent_decode(collapsed))) {
        if (is_kept_path_byte(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// Names are compared whole and without regard to ASCII case, so denying "ref" also removes "REF"
// but not "referrer".
bool is_denied(std::string_view name, const std::vector<std::string>& deny) {
    return std::any_of(deny.begin(), deny.end(), [&](const std::string& d) { return ascii_equals_ignore_case(name, d); });
}

// The query's pairs filtered and ordered, or the unknown mode's message.
Status<std::string> rewrite_query(WhatwgUrl& url, const NormalizeOptions& options) {
    auto pairs = parse_form_urlencoded(url.query.value_or(""));
    // Denied names go first, whatever the mode. They are compared after form decoding, so a
    // percent-escaped spelling of a name is matched too.
    std::erase_if(pairs, [&](const auto& pair) { return is_denied(pair.first, options.deny_params); });
    if (options.query_mode == "sort") {
        // Orders by name and then by value, and keeps duplicates. With "ref" denied,
        // "b=2&ref=x&a=1" becomes "a=1&b=2".
        std::sort(pairs.begin(), pairs.end());
    } else if (options.query_mode == "drop") {
        pairs.clear();
    } else if (options.query_mode != "preserve") {
        return fail(std::string("invalid URL query_mode"));
    }
    // Cleared rather than set to an empty string: a URL with an empty query still ends in "?", one
    // without a query does not.
    url.query.reset();
    if (pairs.empty()) return Unit{};
    std::string query;
    for (const std::string& pair : encode_query_pairs(pairs)) {
        if (!query.empty()) query.push_back('&');
        query += pair;
    }
    url.query = std::move(query);
    return Unit{};
}

// The parsed URL, or nothing when it is not one that normalising accepts.
std::optional<WhatwgUrl> parse_for_normalize(std::string_view text, std::string_view base_text) {
    // Tested before trimming and parsing, because the URL standard's parser drops tabs and
    // newlines silently; here such text is refused instead.
    if (has_control_character(text)) return std::nullopt;
    std::string_view trimmed = trim_white_space(text);
    Result<WhatwgUrl, std::string> url = fail(std::string());
    // An empty base means there is none, so the text must then be an absolute URL.
    if (base_text.empty()) {
        url = parse_whatwg_url(trimmed);
    } else {
        auto base = parse_whatwg_url(base_text);
        if (!base) return std::nullopt;
        url = parse_whatwg_url(trimmed, *base);
    }
    if (!url) return std::nullopt;
    // These tests look at the parsed result, so they also cover what a relative URL takes over
    // from its base.
    if (url->scheme != "http" && url->scheme != "https") return std::nullopt;
    if (!url->host || url->host->kind == UrlHost::Kind::Empty) return std::nullopt;
    // A URL with credentials is refused, not stripped of them.
    if (!url->username.empty() || !url->password.empty()) return std::nullopt;
    return std::move(url).value();
}

// The one canonical form of an HTTP(S) URL, or "" for anything else.
Result<std::string, std::string> normalize_url(std::string_view text, std::string_view base_text,
                                               const NormalizeOptions& options) {
    std::optional<WhatwgUrl> url = parse_for_normalize(text, base_text);
    // A URL that is not accepted gives an empty string, not an error, and returns before the query
    // mode is looked at. An unknown mode is thus reported only for URLs that get this far.
    if (!url) return std::string();
    // The fragment is dropped because it is not sent to the server, so URLs that differ only there
    // name the same resource.
    url->fragment.reset();
    set_url_pathname(*url, tidy_path(serialize_url_path(*url)));
    if (auto query = rewrite_query(*url, options); !query) return fail(std::move(query).error());
    return url->href();
}

Value text_or_null(const std::optional<std::string>& text) {
    return text ? value_string_from_str(*text) : Value::null();
}

}  // namespace

// The base must be a string even when there is none to give; an empty one stands for no base.
WebDataResult web_data_url_normalize(WebDataArgs args) {
    auto url = expect_string_value(args[0]);
    if (!url) return fail(std::move(url).error());
    auto base = expect_string_value(args[1]);
    if (!base) return fail(std::move(base).error());
    auto options = read_normalize_options(args[2]);
    if (!options) return fail(std::move(options).error());
    auto normalized = normalize_url(*url, *base, *options);
    if (!normalized) return fail(std::move(normalized).error());
    return value_string_from_owned(std::move(*normalized));
}

WebDataResult web_data_url_components(WebDataArgs args) {
    auto text = expect_string_value(args[0]);
    if (!text) return fail(std::move(text).error());
    // The text goes to the parser as it is, without the trimming or the scheme and credential
    // tests of normalising. A parse failure is an error here, not an empty result.
    auto url = parse_whatwg_url(*text);
    if (!url) return fail(std::move(url).error());
    std::optional<std::string> host;
    // Some URLs, such as "mailto:" ones, have no host; the member is then null, which keeps it
    // apart from an empty host.
    if (url->host) host = serialize_url_host(*url->host);
    std::optional<uint16_t> port = url->effective_port();
    DictMap map;
    dict_insert(map, "host", text_or_null(host));
    dict_insert(map, "origin", value_string_from_owned(serialize_url_origin(*url)));
    dict_insert(map, "path", value_string_from_owned(serialize_url_path(*url)));
    dict_insert(map, "port", port ? Value::from_int(*port) : Value::null());
    // A missing query and an empty one both give "", so the two cannot be told apart in the
    // result.
    dict_insert(map, "query", value_string_from_owned(url->query.value_or("")));
    dict_insert(map, "scheme", value_string_from_owned(url->scheme));
    return Value::new_dict(std::move(map));
}

}  // namespace zorv
