// Streaming decoders of the standard encodings: ICU converters that stop at
// the first malformed or unmapped sequence, and small tables of our own for
// the single-byte encodings ICU lacks or maps otherwise.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <string>

#include "builtins_charset.hpp"
#include "builtins_charset_table.hpp"
#include "utf8_text.hpp"

namespace zorv {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Collects UTF-16 output as UTF-8, holding a high surrogate whose partner
// is still to come. A replacing sink writes U+FFFD for a lone surrogate.
class Utf16Sink {
public:
    explicit Utf16Sink(bool replace) : replace_(replace) {}

    // The held surrogate outlives the call, so a pair split between two buffers or two decode
    // calls still joins. When a lone surrogate is refused, the text already appended to out stays
    // there.
    bool append(const char16_t* units, size_t count, std::string& out) {
        for (size_t i = 0; i < count; ++i) {
            char16_t unit = units[i];
            if (high_ != 0) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    // Each half carries ten bits. For D83D DE00 the high half gives 0x3D << 10 =
                    // 0xF400 and the low half 0x200; with 0x10000 added the result is U+1F600.
                    utf8_append(out, 0x10000 + ((uint32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
                    high_ = 0;
                    continue;
                }
                // The held surrogate turned out to be alone. The current unit is not used up by
                // this: it goes on to the checks below, so D800 0041 becomes U+FFFD followed by A,
                // and D800 D801 leaves the second one held.
                if (!replace_) return false;
                utf8_append(out, kReplacement);
                high_ = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                high_ = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // A low surrogate reaches this point only when no high one was held.
                if (!replace_) return false;
                utf8_append(out, kReplacement);
            } else {
                utf8_append(out, unit);
            }
        }
        return true;
    }
    // At the end of input: a held high surrogate is a fault, or U+FFFD.
    bool finish(std::string& out) {
        // The held unit is cleared before the result is decided, so it is reported once at most.
        if (high_ == 0) return true;
        high_ = 0;
        if (!replace_) return false;
        utf8_append(out, kReplacement);
        return true;
    }

private:
    bool replace_;
    char16_t high_ = 0;
};

// ICU's own substitute can be a converter-specific control character; the
// standard's decoders always write U+FFFD.
void write_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* status) {
    // Reasons past UCNV_IRREGULAR announce a reset, close or clone of the converter and not bad
    // input, so nothing is written for them. For real faults the status must be cleared before
    // writing: ICU calls in with the error set, and leaving it would stop the conversion.
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    static const UChar kFffd = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, status);
}

class IcuDecoder final : public WhatwgDecoder {
public:
    // Takes over the converter, which the destructor closes; the caller must not close it as well.
    IcuDecoder(UConverter* converter, bool replace) : converter_(converter), sink_(replace) {}
    ~IcuDecoder() override { ucnv_close(converter_); }

    // The converter and the sink both keep state between calls, so a multibyte sequence may be
    // split across inputs. Setting last tells ICU that no more bytes follow, which turns an
    // incomplete sequence into a fault. After a failure every later call returns false without
    // reading its input.
    bool decode(std::span<const uint8_t> input, bool last, std::string& out) override {
        if (failed_) return false;
        const char* source = reinterpret_cast<const char*>(input.data());
        const char* source_end = source + input.size();
        std::array<UChar, 4096> buffer;
        UErrorCode status;
        do {
            // Reset on each pass, because ICU functions return at once when handed a failing
            // status. The source pointer is advanced by ICU, so the next pass resumes where the
            // full buffer stopped the last one.
            status = U_ZERO_ERROR;
            UChar* target = buffer.data();
            ucnv_toUnicode(converter_, &target, buffer.data() + buffer.size(), &source, source_end, nullptr, last,
                           &status);
            // The units made are appended before the status is judged, so the good text ahead of a
            // malformed sequence still reaches out. A refusal by the sink replaces the status with
            // an error other than overflow, which also ends the loop.
            size_t made = static_cast<size_t>(target - buffer.data());
            if (!sink_.append(reinterpret_cast<const char16_t*>(buffer.data()), made, out)) status = U_ILLEGAL_CHAR_FOUND;
        } while (status == U_BUFFER_OVERFLOW_ERROR);
        // The sink is finished only after a successful final conversion; between calls a held high
        // surrogate is still allowed to wait.
        if (U_FAILURE(status) || (last && !sink_.finish(out))) failed_ = true;
        return !failed_;
    }

private:
    UConverter* converter_;
    Utf16Sink sink_;
    bool failed_ = false;
};

// A single-byte encoding: ASCII below 0x80, a table above; 0 marks a byte
// the encoding leaves undefined.
class TableDecoder final : public WhatwgDecoder {
public:
    // Keeps a reference to the table and not a copy, so the table must outlive the decoder. The
    // tables passed by open are namespace-scope constants and do.
    TableDecoder(const std::array<char16_t, 128>& high, bool replace) : high_(high), replace_(replace) {}

    // Each byte decodes on its own, so nothing is carried between calls and the end-of-input flag
    // is ignored. In strict mode an undefined byte stops the call, with the bytes before it
    // already written.
    bool decode(std::span<const uint8_t> input, bool, std::string& out) override {
        for (uint8_t byte : input) {
            if (byte < 0x80) {
                out.push_back(static_cast<char>(byte));
                continue;
            }
            // The table starts at byte 0x80: in the KOI8-U table byte 0xAE is entry 46, which
            // holds U+045E.
            char16_t unit = high_[byte - 0x80];
            if (unit == 0 && !replace_) return false;
            utf8_append(out, unit == 0 ? kReplacement : unit);
        }
        return true;
    }

private:
    const std::array<char16_t, 128>& high_;
    bool replace_;
};

// Covers bytes 0xA0 to 0xFF, so entry i belongs to byte 0xA0 + i: entry 4 is byte 0xA4 and gives
// U+20AC.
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
    // These 32 entries and the 96 below fill all 128 places. None stays at 0, so this encoding has
    // no undefined byte.
    for (size_t i = 0; i < 32; ++i) table[i] = static_cast<char16_t>(0x80 + i);
    for (size_t i = 0; i < 96; ++i) table[32 + i] = kIso8859_16Upper[i];
    return table;
}

// x-user-defined puts the upper half in the private-use area at U+F780.
constexpr std::array<char16_t, 128> make_user_defined() {
    std::array<char16_t, 128> table{};
    // Byte 0x80 becomes U+F780 and byte 0xFF becomes U+F7FF.
    for (size_t i = 0; i < 128; ++i) table[i] = static_cast<char16_t>(0xF780 + i);
    return table;
}

// The standard's KOI8-U is ICU's with the Belarusian short U at 0xAE and
// 0xBE where ICU has box drawing.
constexpr std::array<char16_t, 128> kKoi8U = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580,
    0x2584, 0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451,
    0x0454, 0x2554, 0x0456, 0x0457, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x0491, 0x045E, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x0404, 0x2563, 0x0406, 0x0407, 0x2566, 0x2567, 0x2568, 0x2569,
    0x256A, 0x0490, 0x040E, 0x00A9, 0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441,
    0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

// The standard's windows-874 keeps C1 controls and leaves 0xDB-0xDE and
// 0xFC-0xFF undefined, where ICU maps private-use characters.
constexpr std::array<char16_t, 128> kWindows874 = {
    0x20AC, 0x0081, 0x0082, 0x0083, 0x0084, 0x2026, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B,
    0x008C, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0E01, 0x0E02, 0x0E03,
    0x0E04, 0x0E05, 0x0E06, 0x0E07, 0x0E08, 0x0E09, 0x0E0A, 0x0E0B, 0x0E0C, 0x0E0D, 0x0E0E, 0x0E0F,
    0x0E10, 0x0E11, 0x0E12, 0x0E13, 0x0E14, 0x0E15, 0x0E16, 0x0E17, 0x0E18, 0x0E19, 0x0E1A, 0x0E1B,
    0x0E1C, 0x0E1D, 0x0E1E, 0x0E1F, 0x0E20, 0x0E21, 0x0E22, 0x0E23, 0x0E24, 0x0E25, 0x0E26, 0x0E27,
    0x0E28, 0x0E29, 0x0E2A, 0x0E2B, 0x0E2C, 0x0E2D, 0x0E2E, 0x0E2F, 0x0E30, 0x0E31, 0x0E32, 0x0E33,
    0x0E34, 0x0E35, 0x0E36, 0x0E37, 0x0E38, 0x0E39, 0x0E3A, 0x0000, 0x0000, 0x0000, 0x0000, 0x0E3F,
    0x0E40, 0x0E41, 0x0E42, 0x0E43, 0x0E44, 0x0E45, 0x0E46, 0x0E47, 0x0E48, 0x0E49, 0x0E4A, 0x0E4B,
    0x0E4C, 0x0E4D, 0x0E4E, 0x0E4F, 0x0E50, 0x0E51, 0x0E52, 0x0E53, 0x0E54, 0x0E55, 0x0E56, 0x0E57,
    0x0E58, 0x0E59, 0x0E5A, 0x0E5B, 0x0000, 0x0000, 0x0000, 0x0000,
};

// Built at compile time with static storage, which the references held by TableDecoder depend on.
constexpr std::array<char16_t, 128> kIso8859_16 = make_iso8859_16();
constexpr std::array<char16_t, 128> kUserDefined = make_user_defined();

}  // namespace

// The four table encodings are matched first, so these names never reach ICU. The comparison is
// exact, including case. The result is null when the name is unknown, has no converter, or ICU
// cannot open or configure the converter.
std::unique_ptr<WhatwgDecoder> WhatwgDecoder::open(std::string_view name, bool replace) {
    if (name == "iso-8859-16") return std::make_unique<TableDecoder>(kIso8859_16, replace);
    if (name == "x-user-defined") return std::make_unique<TableDecoder>(kUserDefined, replace);
    if (name == "koi8-u") return std::make_unique<TableDecoder>(kKoi8U, replace);
    if (name == "windows-874") return std::make_unique<TableDecoder>(kWindows874, replace);
    const WhatwgEncoding* encoding = whatwg_encoding_named(name);
    if (encoding == nullptr || encoding->converter.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(encoding->converter).c_str(), &status);
    if (U_FAILURE(status)) return nullptr;
    // The stop callback makes ucnv_toUnicode return an error at the first bad sequence, which
    // decode reports as failure; the replacing callback writes U+FFFD and lets the conversion go
    // on.
    ucnv_setToUCallBack(converter, replace ? write_replacement : UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) {
        // No decoder owns the converter yet, so it has to be closed by hand on this path.
        ucnv_close(converter);
        return nullptr;
    }
    return std::make_unique<IcuDecoder>(converter, replace);
}

}  // namespace zorv
