#pragma once
// ICU's table: character properties and case mappings past ASCII, the
// UTS #46 domain mapping and the charset converters. ASCII text never
// loads it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "builtins/charset.hpp"
#include "support/result.hpp"

namespace zorv {

struct UnicodeLibrary {
    bool (*is_white_space)(uint32_t cp);
    bool (*is_alphabetic)(uint32_t cp);
    bool (*is_number)(uint32_t cp);  // Nd, Nl or No
    bool (*is_uppercase)(uint32_t cp);
    uint32_t (*simple_lowercase)(uint32_t cp);
    // False when memory runs out; the piece fits ICU's int32_t lengths.
    bool (*append_case_mapped)(std::string& out, std::string_view piece, bool upper);
    // ToASCII of a whole domain as URLs need it, or the URL error's text.
    Result<std::string, std::string> (*url_domain_to_ascii)(std::string_view domain);
    // ToASCII of one query-name label; nothing when it has no A-label.
    std::optional<std::string> (*dns_label_to_ascii)(std::string_view label);
    // A converter by ICU name; null when ICU cannot open it.
    std::unique_ptr<WhatwgDecoder> (*open_decoder)(std::string_view converter, bool replace);
};

// The table, opened on first use, or the loader's failure.
Result<const UnicodeLibrary*, std::string> unicode_library();
// For the character properties and case mappings, which have no failure
// of their own to report: a missing library ends the process with the
// loader's message rather than answer wrongly.
const UnicodeLibrary& required_unicode_library();

}  // namespace zorv

extern "C" const void* zorv_lazy_unicode() __attribute__((weak));
