// Request targets to confined relative paths. The checks run on the
// decoded text so an escaped "." or "/" is judged like a plain one.
#include "http_server/serve_http/request_path.hpp"

#include <array>

#include "support/ascii_case.hpp"
#include "support/ascii_digits.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Turns raw request targets into relative paths and judges those paths by name alone, without
// touching the file system. decode_request_path drops the query, decodes the escapes once, and
// validates the result before stripping leading slashes. is_hidden_or_backup_path then expects
// such decoded text, and a ".." component counts as hidden there because it starts with a dot.
constexpr size_t kMaxTargetBytes = 4096;

constexpr std::array<std::string_view, 8> kBackupSuffixes{"~",    ".bak", ".backup", ".tmp",
                                                          ".old", ".orig", ".swp",   ".swo"};

}  // namespace

Result<std::string, RequestPathRefusal> decode_request_path(std::string_view target) {
    if (target.size() > kMaxTargetBytes) return fail(RequestPathRefusal{414});
    if (target.find('#') != std::string_view::npos) return fail(RequestPathRefusal{400});
    // The query is cut before decoding, so an escaped "%3F" stays part of the path. Without a "?"
    // the whole target is kept.
    std::string_view path = target.substr(0, target.find('?'));
    std::string decoded;
    decoded.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded.push_back(path[i]);
            continue;
        }
        // Both digits must lie inside the path: "a%4" has 3 bytes with "%" at 1, and 1 + 2 reaches
        // the end, so it is refused.
        if (i + 2 >= path.size()) return fail(RequestPathRefusal{400});
        int high = hex_digit_value(path[i + 1]);
        int low = hex_digit_value(path[i + 2]);
        if (high < 0 || low < 0) return fail(RequestPathRefusal{400});
        // For "%2e" the digits are 2 and 14, giving 46, the code of ".".
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos) return fail(RequestPathRefusal{400});
    size_t start = decoded.find_first_not_of('/');
    return start == std::string::npos ? std::string() : decoded.substr(start);
}

bool is_hidden_or_backup_path(std::string_view path) {
    std::string last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view component = path.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || !is_valid_utf8(component)) continue;
        if (component.front() == '.') return true;
        // Only a component that ends the path is kept for the suffix test, so "x.bak/" is not
        // taken for a backup while "x.BAK" is.
        last = slash == path.size() ? ascii_lower_text(component) : std::string();
    }
    for (std::string_view suffix : kBackupSuffixes) {
        if (last.ends_with(suffix)) return true;
    }
    return false;
}

}  // namespace zorv
