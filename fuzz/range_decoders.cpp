// The range decoders from arbitrary bytes. The first byte picks a piece
// size: the transfer decoders must give the same bytes or the same fault
// whatever the pieces, and the Base64 one must agree with the whole-text
// codec on a single unbroken line. The second byte picks a charset: the
// streaming decoder fed in pieces must agree with the whole-input one.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builtins/base64_codec.hpp"
#include "builtins/charset.hpp"
#include "interpreter/native_functions/crypto/range_decode_transfer.hpp"

namespace {

// abort ends the process with a signal, which libFuzzer reports as a crash together with the
// input. Unlike assert, this check stays active when NDEBUG is defined.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Folds both outcomes into one string, the decoded bytes or "!" followed by the fault, so that two
// runs can be compared with ==. A fault discards the bytes decoded before it. piece must not be 0,
// or the loop would never advance; 10 bytes in pieces of 4 are pushed as 4, 4 and 2.
template <typename Decoder>
std::string transfer(std::span<const uint8_t> input, size_t piece) {
    Decoder decoder;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < input.size(); at += piece) {
        if (auto error = decoder.push(input.subspan(at, std::min(piece, input.size() - at)), out)) return "!" + *error;
    }
    if (auto error = decoder.finish()) return "!" + *error;
    return std::string(out.begin(), out.end());
}

template <typename Decoder>
void check_pieces(std::span<const uint8_t> input, size_t piece) {
    // A piece longer than the input makes the second run a single push of everything, which serves
    // as the reference.
    check(transfer<Decoder>(input, piece) == transfer<Decoder>(input, input.size() + 1), "pieces change the result");
}

constexpr std::array<const char*, 12> kLabels = {"utf-8", "ascii", "latin1", "shift_jis", "euc-jp", "iso-2022-jp",
                                                 "euc-kr", "gb18030", "big5", "utf-16le", "utf-16be", "koi8-u"};

void check_charset(std::span<const uint8_t> input, const char* label, size_t piece) {
    auto whole = zorv::decode_charset_value(input, label, 67108864);
    auto choice = zorv::charset_label_lookup(label);
    check(choice.ok(), "a listed label did not resolve");
    if (choice->kind != zorv::CharsetKind::Whatwg) return;
    auto decoder = zorv::WhatwgDecoder::open(choice->name);
    check(decoder != nullptr, "no decoder for a listed label");
    std::string text;
    bool ok = true;
    // The <= lets an empty input in once, so the decoder still gets its final call. With 6 bytes
    // and pieces of 3, the call at 3 is already marked as last, and the break stops a further one
    // at 6.
    for (size_t at = 0; ok && at <= input.size(); at += piece) {
        size_t n = std::min(piece, input.size() - at);
        ok = decoder->decode(input.subspan(at, n), at + n >= input.size(), text);
        if (at + n >= input.size()) break;
    }
    check(ok == whole.ok(), "streaming and whole decoding disagree on validity");
    if (ok) check(text == *whole, "streaming and whole decoding disagree on text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The result lies between 1 and 13 and is never 0, which the piece loops depend on: a first
    // byte of 14 gives 1 + 1 = 2.
    size_t piece = 1 + data[0] % 13;
    const char* label = kLabels[data[1] % kLabels.size()];
    std::span<const uint8_t> input(data + 2, size - 2);
    check_pieces<zorv::Base64RangeDecoder>(input, piece);
    check_pieces<zorv::QuotedPrintableRangeDecoder>(input, piece);
    // Inputs that are longer or hold white space skip this comparison, but have already been
    // through the piece checks.
    if (input.size() <= zorv::kMimeLineLimit) {
        std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
        bool plain_line = text.find_first_of(" \t\r\n") == std::string_view::npos;
        auto whole = zorv::base64_decode(text);
        std::string streamed = transfer<zorv::Base64RangeDecoder>(input, piece);
        if (plain_line && whole) check(streamed == std::string(whole->begin(), whole->end()), "Base64 decoders disagree");
        if (plain_line && !whole) check(!streamed.empty() && streamed[0] == '!', "Base64 decoders disagree on faults");
    }
    check_charset(input, label, piece);
    return 0;
}
