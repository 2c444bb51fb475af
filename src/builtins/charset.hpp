#pragma once
// Text in other character sets: the label lookup shared by `decode_charset`
// and the file range decoders, the whole-input decoder behind
// `decode_charset`, and a streaming decoder for the encodings of the WHATWG
// Encoding Standard. Decoding is strict: malformed input is refused, never
// replaced.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

enum class CharsetKind { Utf8, UsAscii, Latin1, Whatwg };

struct CharsetChoice {
    std::string name;  // canonical, lower case
    CharsetKind kind = CharsetKind::Utf8;
};

constexpr size_t kCharsetMaxBytes = 67108864;

// Trims and lower-cases the label, then resolves it: the program's own
// labels first (strict ASCII, true ISO-8859-1), then the standard's table.
Result<CharsetChoice, std::string> charset_label_lookup(std::string_view label);

// Decodes the whole input under the label into UTF-8 text of at most
// `max_output` bytes.
Result<std::string, std::string> decode_charset_value(std::span<const uint8_t> input, std::string_view label,
                                                      int64_t max_output);

// One decoder of a standard encoding, fed in pieces. The input it cannot
// decode, an incomplete sequence at the final piece included, makes
// decode() answer false; after that the decoder is spent.
class WhatwgDecoder {
public:
    // A decoder for the canonical name of a Whatwg choice, or nothing when
    // this build cannot decode it. A replacing decoder writes U+FFFD for
    // malformed input instead of failing.
    static std::unique_ptr<WhatwgDecoder> open(std::string_view name, bool replace = false);
    virtual ~WhatwgDecoder() = default;
    // Appends the text of `input` to `out`; `last` marks the end of input.
    virtual bool decode(std::span<const uint8_t> input, bool last, std::string& out) = 0;
};

}  // namespace zorv
