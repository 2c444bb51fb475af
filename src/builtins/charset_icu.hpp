#pragma once
// The ICU converters behind WhatwgDecoder::open; part of the unicode
// library, reached through its table.
#include <memory>
#include <string_view>

#include "builtins/charset.hpp"

namespace zorv {

// The converter of that ICU name, or null when ICU cannot open it.
std::unique_ptr<WhatwgDecoder> open_icu_decoder(std::string_view name, bool replace);

}  // namespace zorv
