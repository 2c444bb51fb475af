// mysql://user[:password]@host[:port][/database][?key=value&...], read by
// our own parser so that every error can say what is wrong without ever
// quoting the user part, where the password lives.
#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "interpreter/native_functions/database/mysql.hpp"

namespace zorv {

namespace {

constexpr std::string_view kScheme = "mysql://";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; `what` names the part for the error, which never
// quotes the text itself (it may be the password).
Result<std::string, std::string> percent_decode(std::string_view text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0) return fail("invalid percent-escape in the " + std::string(what));
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The client library takes C strings: a NUL would cut the text short.
    if (out.find('\0') != std::string::npos) return fail("the " + std::string(what) + " may not contain a NUL byte");
    return out;
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

Result<uint16_t, std::string> parse_port(std::string_view text) {
    if (text.empty()) return fail(std::string("missing port number after ':'"));
    uint32_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return fail("invalid port '" + std::string(text) + "'; expected a number 1..65535");
    }
    return static_cast<uint16_t>(port);
}

// host[:port], the host a name, an IPv4 address or [IPv6].
Status<std::string> parse_host_port(std::string_view text, MySqlOptions& options) {
    std::string_view rest;
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return fail(std::string("unterminated '[' in the host"));
        std::string address(text.substr(1, close - 1));
        in6_addr parsed;
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
            return fail("invalid IPv6 address '" + address + "'");
        }
        options.host = address;
        rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return fail(std::string("unexpected text after ']' in the host"));
    } else {
        size_t colon = text.find(':');
        std::string_view host = text.substr(0, colon);
        if (host.empty()) return fail(std::string("missing host"));
        if (!std::all_of(host.begin(), host.end(), is_host_char)) return fail("invalid host '" + std::string(host) + "'");
        options.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (rest.empty()) return Unit{};
    auto port = parse_port(rest.substr(1));
    if (!port) return fail(std::move(port).error());
    options.port = *port;
    return Unit{};
}

Status<std::string> check_setting(std::string_view key, std::string_view value) {
    if (key == "socket") {
        if (value.empty()) return fail(std::string("setting 'socket' needs a path"));
        return Unit{};
    }
    if (key == "ssl-mode") {
        if (value == "disabled" || value == "verify_identity") return Unit{};
        return fail(std::string("setting 'ssl-mode' must be disabled or verify_identity"));
    }
    if (key == "connect_timeout") {
        uint32_t seconds = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 86400) {
            return fail(std::string("setting 'connect_timeout' must be whole seconds 1..86400"));
        }
        return Unit{};
    }
    return fail("unknown setting '" + std::string(key) + "'");
}

Status<std::string> parse_settings(std::string_view query, MySqlOptions& options) {
    if (query.empty()) return Unit{};
    for (bool last = false; !last;) {
        size_t amp = query.find('&');
        last = amp == std::string_view::npos;
        std::string_view pair = query.substr(0, amp);
        if (!last) query.remove_prefix(amp + 1);
        if (pair.empty()) return fail(std::string("empty setting between '&'"));
        size_t eq = pair.find('=');
        auto key = percent_decode(pair.substr(0, eq), "setting name");
        if (!key) return fail(std::move(key).error());
        if (eq == std::string_view::npos) return fail("setting '" + *key + "' needs a value");
        auto value = percent_decode(pair.substr(eq + 1), "value of setting '" + *key + "'");
        if (!value) return fail(std::move(value).error());
        if (auto checked = check_setting(*key, *value); !checked) return fail(std::move(checked).error());
        for (const auto& [seen, _] : options.settings) {
            if (seen == *key) return fail("setting '" + *key + "' given twice");
        }
        options.settings.emplace_back(std::move(key).value(), std::move(value).value());
    }
    return Unit{};
}

}  // namespace

Result<MySqlOptions, std::string> parse_mysql_url(std::string_view url) {
    if (!url.starts_with(kScheme)) return fail(std::string("expected a URL beginning with mysql://"));
    std::string_view rest = url.substr(kScheme.size());
    // The authority ends at the first '/' or '?'; the user part at its last '@'.
    size_t authority_end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return fail(std::string("missing user name and '@' before the host"));
    std::string_view userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    MySqlOptions options;
    auto user = percent_decode(userinfo.substr(0, colon), "user name");
    if (!user) return fail(std::move(user).error());
    if (user->empty()) return fail(std::string("missing user name before '@'"));
    options.user = std::move(user).value();
    if (colon != std::string_view::npos) {
        auto password = percent_decode(userinfo.substr(colon + 1), "password");
        if (!password) return fail(std::move(password).error());
        options.password = std::move(password).value();
    }
    if (auto host = parse_host_port(authority.substr(at + 1), options); !host) return fail(std::move(host).error());
    size_t question = tail.find('?');
    std::string_view path = tail.substr(0, question);
    if (path.starts_with('/')) path.remove_prefix(1);
    auto database = percent_decode(path, "database name");
    if (!database) return fail(std::move(database).error());
    options.database = std::move(database).value();
    if (question != std::string_view::npos) {
        if (auto settings = parse_settings(tail.substr(question + 1), options); !settings) {
            return fail(std::move(settings).error());
        }
    }
    return options;
}

}  // namespace zorv
