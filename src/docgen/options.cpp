// Parsing the docgen settings: the format, the discovery limits, the
// language filter and the external-link allowlist.
#include "docgen/options.hpp"

#include <cstdlib>

#include "builtins/native_conversions.hpp"
#include "builtins/numbers.hpp"
#include "support/ascii_case.hpp"
#include "support/ascii_digits.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

Result<DocgenFormat, std::string> parse_docgen_format(const std::optional<std::string>& text) {
    if (!text) return DocgenFormat::Html;
    std::string lowered = ascii_lower_text(*text);
    if (lowered == "html") return DocgenFormat::Html;
    if (lowered == "md" || lowered == "markdown") return DocgenFormat::Markdown;
    if (lowered == "json") return DocgenFormat::Json;
    if (lowered == "all") return DocgenFormat::All;
    return fail("unsupported docgen format '" + lowered + "' (supported: html, markdown, json, all)");
}

// The option wins without reading the environment, even when the variable
// holds garbage; a value that is not UTF-8 counts as unset.
Result<uint64_t, std::string> resolve_count_limit(std::optional<uint64_t> option, const char* env_name,
                                                  uint64_t fallback, std::string_view label) {
    if (option) {
        if (*option == 0) return fail(std::string(label) + " must be greater than 0");
        return *option;
    }
    const char* raw = std::getenv(env_name);
    if (raw == nullptr || !is_valid_utf8(raw)) return fallback;
    std::optional<uint64_t> parsed = parse_unsigned_decimal(raw);
    if (!parsed) return fail(std::string(env_name) + " environment value '" + raw + "' is not a valid integer");
    if (*parsed == 0) return fail(std::string(env_name) + " must be greater than 0");
    return *parsed;
}

// --language wins and is kept even when trimming empties it; the run then
// refuses it by name.
Result<std::optional<std::vector<std::string>>, std::string> parse_language_filter(
    const std::optional<std::string>& language, const std::optional<std::string>& languages) {
    if (language) {
        return std::optional<std::vector<std::string>>(
            std::vector<std::string>{ascii_lower_text(trim_unicode_space(*language))});
    }
    if (!languages) return std::optional<std::vector<std::string>>{};
    std::vector<std::string> names = split_lines_on_byte(*languages, ',');
    if (names.empty()) return fail(std::string("--languages was provided but no values were parsed"));
    return std::optional<std::vector<std::string>>(std::move(names));
}

std::set<std::string> parse_external_link_allowlist(const std::optional<std::string>& text) {
    if (!text) return {};
    std::vector<std::string> hosts = split_lines_on_byte(*text, ',');
    return std::set<std::string>(hosts.begin(), hosts.end());
}

}  // namespace zorv
