// The Base64 and character-set builtins of the encoding family.
#include "interpreter/native_functions/encoding/base64.hpp"

#include "builtins/base64_codec.hpp"
#include "builtins/charset.hpp"
#include "support/utf8_text.hpp"

namespace zorv {
namespace {

using Args = std::span<const Value>;

// The tag must already be known to be Bytes. The span does not own what it points at, so it may be
// used only while the value lives.
std::span<const uint8_t> bytes_of(const Value& value) { return value.payload<BytesObject>().bytes; }

// Text and bytes each have a branch because they reach base64_encode by different accessors. The
// size test stands first in each condition, so an empty argument list never gets as far as
// args[0].
NativeOutcome encode_base64(Args args) {
    if (args.size() == 1 && args[0].is(ValueTag::Str)) return value_string_from_owned(base64_encode(args[0].text()));
    if (args.size() == 1 && args[0].is(ValueTag::Bytes)) {
        return value_string_from_owned(base64_encode(bytes_of(args[0])));
    }
    return native_failure("encode_base64 requires a bytes or string argument");
}

// The result stays Bytes, so input that decodes to something other than text is still accepted
// here.
NativeOutcome decode_base64(Args args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) return native_failure("decode_base64 requires a string argument");
    auto decoded = decode_base64_value(args[0].text());
    if (!decoded) return native_failure(std::move(decoded).error());
    return value_bytes(std::move(decoded).value());
}

// Decodes like decode_base64 but promises text, so the decoded bytes must pass one more check
// before they become a string.
NativeOutcome decode_base64_utf8(Args args) {
    if (args.size() != 1 || !args[0].is(ValueTag::Str)) {
        return native_failure("decode_base64_utf8 requires a string argument");
    }
    auto decoded = decode_base64_value(args[0].text());
    if (!decoded) return native_failure(std::move(decoded).error());
    std::string text(decoded->begin(), decoded->end());
    // Valid Base64 can still carry bytes that are not text: a decoded 0xFF fails here, since UTF-8
    // never uses that byte.
    if (!is_valid_utf8(text)) return native_failure("Base64 decoded value is not valid UTF-8");
    return value_string_from_owned(std::move(text));
}

NativeOutcome decode_charset(Args args) {
    if (args.size() != 3 || !args[0].is(ValueTag::Bytes) || !args[1].is(ValueTag::Str) || !args[2].is(ValueTag::Int)) {
        return native_failure("decode_charset requires bytes, charset label, and maximum output bytes");
    }
    // The label and the output limit go on unchanged, so an unknown label or an unusable limit is
    // for decode_charset_value to judge.
    auto text = decode_charset_value(bytes_of(args[0]), args[1].text(), args[2].as_int());
    if (!text) return native_failure(std::move(text).error());
    return value_string_from_owned(std::move(text).value());
}

}  // namespace

// A known name with wrong arguments yields a failure, not a decline, so the caller gets the
// specific message and the name is offered no further.
NativeOutcome call_encoding_base64_native(std::string_view name, std::span<const Value> args) {
    if (name == "encode_base64") return encode_base64(args);
    if (name == "decode_base64") return decode_base64(args);
    if (name == "decode_base64_utf8") return decode_base64_utf8(args);
    if (name == "decode_charset") return decode_charset(args);
    return native_not_handled();
}

}  // namespace zorv
