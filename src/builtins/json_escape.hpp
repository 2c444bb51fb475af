#pragma once
// The one writer of quoted JSON strings: \" \\ \b \t \n \f \r, \u00xx for
// the other control characters, every other byte as it is. The json
// natives, the reports, the measurements and TOML's basic strings (whose
// escapes are JSON's) all write their strings through it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// What becomes of a byte that starts no valid UTF-8 sequence.
enum class NonUtf8 : uint8_t {
    Keep,     // copied as it is
    Replace,  // written as U+FFFD
    Stop,     // writing stops there
};

struct JsonEscapes {
    NonUtf8 non_utf8 = NonUtf8::Replace;
    bool upper_hex = false;      // \u001F rather than \u001f
    bool escape_delete = false;  // DEL as \u007f too, as TOML wants
};

// Appends `text` between double quotes. With NonUtf8::Stop, a byte that is
// not UTF-8 ends the writing mid-string and its index is returned;
// otherwise the result is always empty.
std::optional<size_t> append_json_string(std::string& out, std::string_view text, JsonEscapes escapes = {});

}  // namespace zorv
