// The display texts of Database and DatabasePool values: the core prints
// them without the database library.
#include <string>

#include "support/ascii_case.hpp"
#include "interpreter/database_handle.hpp"
#include "interpreter/native_functions/database/pool.hpp"

namespace zorv {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Masks "user:password@" in the authority of a URL form ("scheme://…").
// The last '@' before the query ends it, so a password holding '/' or '@'
// is masked whole.
void mask_url_userinfo(std::string& text) {
    size_t scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return;
    size_t start = scheme_end + 3;
    size_t end = text.find_first_of("?#", start);
    if (end == std::string::npos) end = text.size();
    size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return;
    size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) return;
    text.replace(colon + 1, at - colon - 1, "***");
}

// The end of a key=value setting's value starting at `i`: a quoted value
// to its closing quote (backslash escapes), else to the next separator.
size_t setting_value_end(std::string_view text, size_t i, bool url_form) {
    if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
        char quote = text[i];
        for (size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] == '\\' && j + 1 < text.size()) {
                ++j;
            } else if (text[j] == quote) {
                return j + 1;
            }
        }
        return text.size();
    }
    size_t j = i;
    while (j < text.size() && !is_space(text[j]) && !(url_form && (text[j] == '&' || text[j] == '#'))) ++j;
    return j;
}

// Masks every "password=…" setting: space-separated key=value lists and
// the query settings of a URL.
void mask_password_settings(std::string& text) {
    bool url_form = text.find("://") != std::string::npos;
    constexpr std::string_view kKey = "password";
    for (size_t i = 0; i + kKey.size() <= text.size(); ++i) {
        bool starts_key = i == 0 || is_space(text[i - 1]) || (url_form && (text[i - 1] == '?' || text[i - 1] == '&'));
        if (!starts_key || !ascii_equals_ignore_case(std::string_view(text).substr(i, kKey.size()), kKey)) continue;
        size_t eq = i + kKey.size();
        while (eq < text.size() && is_space(text[eq])) ++eq;
        if (eq >= text.size() || text[eq] != '=') continue;
        size_t value = eq + 1;
        while (value < text.size() && is_space(text[value])) ++value;
        size_t end = setting_value_end(text, value, url_form);
        text.replace(i, end - i, "password=***");
        i += std::string_view("password=***").size() - 1;
    }
}

}  // namespace

std::string mask_connection_password(std::string_view connection_text) {
    std::string text(connection_text);
    mask_url_userinfo(text);
    mask_password_settings(text);
    return text;
}

std::string database_display_text(const DatabaseHandle& handle) {
    return "Database(type=" + handle.db_type + ", connection=" + mask_connection_password(handle.connection_string) +
           ")";
}

std::string database_pool_display_text(const DatabasePoolHandle& pool) {
    return "DatabasePool(type=" + pool.type + ", max=" + std::to_string(pool.max_connections) + ")";
}

}  // namespace zorv
