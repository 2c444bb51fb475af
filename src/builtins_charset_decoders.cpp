// Streaming decoders of the standard encodings: ICU converters that stop at
// the first malformed or unmapped sequence, and small tables of our own for
// the encodings ICU does not carry.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <string>

#include "builtins_charset.hpp"
#include "builtins_charset_table.hpp"
#include "utf8_text.hpp"

namespace zorv {
namespace {

// Collects UTF-16 output as UTF-8, holding a high surrogate whose partner
// is still to come.
class Utf16Sink {
public:
    bool append(const char16_t* units, size_t count, std::string& out) {
        for (size_t i = 0; i < count; ++i) {
            char16_t unit = units[i];
            if (high_ != 0) {
                if (unit < 0xDC00 || unit > 0xDFFF) return false;
                utf8_append(out, 0x10000 + ((uint32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
                high_ = 0;
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                high_ = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            } else {
                utf8_append(out, unit);
            }
        }
        return true;
    }
    bool complete() const { return high_ == 0; }

private:
    char16_t high_ = 0;
};

class IcuDecoder final : public WhatwgDecoder {
public:
    explicit IcuDecoder(UConverter* converter) : converter_(converter) {}
    ~IcuDecoder() override { ucnv_close(converter_); }

    bool decode(std::span<const uint8_t> input, bool last, std::string& out) override {
        if (failed_) return false;
        const char* source = reinterpret_cast<const char*>(input.data());
        const char* source_end = source + input.size();
        std::array<UChar, 4096> buffer;
        UErrorCode status;
        do {
            status = U_ZERO_ERROR;
            UChar* target = buffer.data();
            ucnv_toUnicode(converter_, &target, buffer.data() + buffer.size(), &source, source_end, nullptr, last,
                           &status);
            size_t made = static_cast<size_t>(target - buffer.data());
            if (!sink_.append(reinterpret_cast<const char16_t*>(buffer.data()), made, out)) status = U_ILLEGAL_CHAR_FOUND;
        } while (status == U_BUFFER_OVERFLOW_ERROR);
        if (U_FAILURE(status) || (last && !sink_.complete())) failed_ = true;
        return !failed_;
    }

private:
    UConverter* converter_;
    Utf16Sink sink_;
    bool failed_ = false;
};

// A single-byte encoding: ASCII below 0x80, a table above.
class TableDecoder final : public WhatwgDecoder {
public:
    explicit TableDecoder(const std::array<char16_t, 128>& high) : high_(high) {}

    bool decode(std::span<const uint8_t> input, bool, std::string& out) override {
        for (uint8_t byte : input) {
            if (byte < 0x80) {
                out.push_back(static_cast<char>(byte));
                continue;
            }
            utf8_append(out, high_[byte - 0x80]);
        }
        return true;
    }

private:
    const std::array<char16_t, 128>& high_;
};

constexpr std::array<char16_t, 96> kIso8859_16Upper = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// ISO-8859-16: C1 controls as themselves, then its own upper half.
constexpr std::array<char16_t, 128> make_iso8859_16() {
    std::array<char16_t, 128> table{};
    for (size_t i = 0; i < 32; ++i) table[i] = static_cast<char16_t>(0x80 + i);
    for (size_t i = 0; i < 96; ++i) table[32 + i] = kIso8859_16Upper[i];
    return table;
}

// x-user-defined puts the upper half in the private-use area at U+F780.
constexpr std::array<char16_t, 128> make_user_defined() {
    std::array<char16_t, 128> table{};
    for (size_t i = 0; i < 128; ++i) table[i] = static_cast<char16_t>(0xF780 + i);
    return table;
}

constexpr std::array<char16_t, 128> kIso8859_16 = make_iso8859_16();
constexpr std::array<char16_t, 128> kUserDefined = make_user_defined();

}  // namespace

std::unique_ptr<WhatwgDecoder> WhatwgDecoder::open(std::string_view name) {
    if (name == "iso-8859-16") return std::make_unique<TableDecoder>(kIso8859_16);
    if (name == "x-user-defined") return std::make_unique<TableDecoder>(kUserDefined);
    const WhatwgEncoding* encoding = whatwg_encoding_named(name);
    if (encoding == nullptr || encoding->converter.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(encoding->converter).c_str(), &status);
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        ucnv_close(converter);
        return nullptr;
    }
    return std::make_unique<IcuDecoder>(converter);
}

}  // namespace zorv
