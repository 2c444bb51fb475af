// Request targets of the script servers: the path before the first '?',
// the query pairs raw and percent-decoded.
#include "support/ascii_digits.hpp"
#include "http_client/http_request_utils.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Splits a request target into path and query, and decodes query text where it can.
// parse_request_target cuts at the first '?' and runs parse_query_pairs twice over the same query
// string, once raw and once decoded. Decoding works on one key or value at a time and gives
// nothing for a broken escape or a result that is not UTF-8, in which case the raw text is used.
std::optional<std::string> percent_decode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // An escape needs three characters, so "%4" at the end fails here before the digits
            // are read past the end.
            if (text.size() - i < 3) return std::nullopt;
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    // Checked on the whole result because one character may span several escapes, as in "%C3%A9".
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

// Empty pieces and pieces without a key, such as "=5", are skipped; "b" without '=' gets an empty
// value. A repeated key keeps its last value, so "x=1&x=2" gives "2".
std::map<std::string, std::string> parse_query_pairs(std::string_view query, bool decode) {
    std::map<std::string, std::string> pairs;
    size_t start = 0;
    // A start equal to the size yields one empty piece, which is skipped, and then moves past the
    // end to stop the loop.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view piece = query.substr(start, amp - start);
        start = amp + 1;
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        if (key.empty()) continue;
        if (!decode) {
            pairs.insert_or_assign(std::string(key), std::string(value));
            continue;
        }
        // Key and value fall back separately: "a%20b=%zz" is stored as "a b" with the value "%zz".
        std::optional<std::string> decoded_key = percent_decode_component(key);
        std::optional<std::string> decoded_value = percent_decode_component(value);
        pairs.insert_or_assign(decoded_key ? std::move(*decoded_key) : std::string(key),
                               decoded_value ? std::move(*decoded_value) : std::string(value));
    }
    return pairs;
}

RequestTarget parse_request_target(std::string_view target) {
    RequestTarget parsed;
    size_t mark = target.find('?');
    if (mark == std::string_view::npos) {
        parsed.path = std::string(target);
        return parsed;
    }
    // The path stays percent-encoded; only query text is decoded.
    parsed.path = std::string(target.substr(0, mark));
    parsed.query_string = std::string(target.substr(mark + 1));
    parsed.query = parse_query_pairs(parsed.query_string, false);
    parsed.query_decoded = parse_query_pairs(parsed.query_string, true);
    return parsed;
}

}  // namespace zorv
