#pragma once
// The label table of the WHATWG Encoding Standard and, for each encoding,
// the converter that decodes it here.
#include <string_view>

namespace zorv {

struct WhatwgEncoding {
    std::string_view name;      // the standard's name, lower case
    std::string_view converter; // the ICU converter; empty: decoded by a table of ours
    std::string_view labels;    // the standard's labels, separated by spaces
};

// The encoding a lower-cased, trimmed label names, or null. The
// "replacement" encoding is in the table: callers refuse it.
const WhatwgEncoding* whatwg_encoding_for_label(std::string_view label);
const WhatwgEncoding* whatwg_encoding_named(std::string_view name);

}  // namespace zorv
