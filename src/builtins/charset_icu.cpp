// ICU converters as decoders: they stop at the first malformed or unmapped
// sequence, or write U+FFFD for it when replacing.
#include "builtins/charset_icu.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>

#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Collects UTF-16 output as UTF-8, holding a high surrogate whose partner
// is still to come. A replacing sink writes U+FFFD for a lone surrogate.
class Utf16Sink {
public:
    explicit Utf16Sink(bool replace) : replace_(replace) {}

    bool append(const char16_t* units, size_t count, std::string& out) {
        for (size_t i = 0; i < count; ++i) {
            char16_t unit = units[i];
            if (high_ != 0) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    utf8_append(out, 0x10000 + ((uint32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
                    high_ = 0;
                    continue;
                }
                if (!replace_) return false;
                utf8_append(out, kReplacement);
                high_ = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                high_ = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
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
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    static const UChar kFffd = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, status);
}

class IcuDecoder final : public WhatwgDecoder {
public:
    IcuDecoder(UConverter* converter, bool replace) : converter_(converter), sink_(replace) {}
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
        if (U_FAILURE(status) || (last && !sink_.finish(out))) failed_ = true;
        return !failed_;
    }

private:
    UConverter* converter_;
    Utf16Sink sink_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<WhatwgDecoder> open_icu_decoder(std::string_view name, bool replace) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(name).c_str(), &status);
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(converter, replace ? write_replacement : UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) {
        ucnv_close(converter);
        return nullptr;
    }
    return std::make_unique<IcuDecoder>(converter, replace);
}

}  // namespace zorv
