#pragma once
// The rest of the URL Standard that normalising URLs needs, beside the
// parser of whatwg_url.hpp: references resolved against a base, the
// pathname setter, path and origin serialisation, and form-urlencoded
// queries. Kept apart so that the many users of the parser alone do not
// depend on it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "net/whatwg_url.hpp"

namespace zorv {

// Parses a URL that may be relative to `base`.
Result<WhatwgUrl, std::string> parse_whatwg_url(std::string_view input, const WhatwgUrl& base);

// The pathname setter: replaces the path by `path` parsed as one, so "."
// and ".." segments resolve; a URL with an opaque path is left alone.
void set_url_pathname(WhatwgUrl& url, std::string_view path);

// The path as the URL writes it ("/a/b"), or the whole opaque path.
std::string serialize_url_path(const WhatwgUrl& url);

// Every "%" followed by two hex digits becomes that byte; the rest is kept.
std::string url_percent_decode(std::string_view bytes);

// The application/x-www-form-urlencoded parser: pairs split at "&" (empty
// pieces skipped) and the first "=", "+" read as a space, escapes decoded,
// malformed UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// The ASCII serialisation of the URL's origin: "scheme://host[:port]", or
// "null" for an opaque origin.
std::string serialize_url_origin(const WhatwgUrl& url);

}  // namespace zorv
