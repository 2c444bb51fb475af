/*
 * Runs tables of encoded text through the base64 and quoted-printable decoders and compares either
 * the decoded bytes or the first error. The input is pushed in pieces and then finished, because
 * some faults show only once the input has ended. Each table row is repeated with several piece
 * sizes, so a decoder that loses its place between two pushes fails. The longest line seen is
 * checked separately for each decoder.
 */
#include "interpreter/native_functions/crypto/range_decode_transfer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

// The decoded text, or "error: ..." for the first fault, with the input
// fed in pieces of `piece` bytes.
template <typename Decoder>
std::string run(std::string_view input, size_t piece, size_t* longest = nullptr) {
    Decoder decoder;
    std::vector<uint8_t> out;
    // piece must be at least 1, or the loop would not advance. substr shortens the last piece to
    // what is left, and an empty input leads straight to finish without a push.
    for (size_t at = 0; at < input.size(); at += piece) {
        std::string_view part = input.substr(at, piece);
        auto error = decoder.push(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()), out);
        // Bytes already decoded into out are dropped on an error, so a table row expects either
        // the text or the error, not both.
        if (error) return "error: " + *error;
    }
    if (auto error = decoder.finish()) return "error: " + *error;
    if (longest) *longest = decoder.longest_line();
    return std::string(out.begin(), out.end());
}

struct Case {
    std::string input;
    std::string expected;
};

// Every case must come out the same whatever the piece size: the state
// carries across pieces.
template <typename Decoder>
void check_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Size 1 splits every CR LF pair, escape and quartet. The last size passes the whole input
        // at once; the added 1 keeps it above zero for an empty input.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, c.input.size() + 1}) {
            EXPECT_EQ(run<Decoder>(c.input, piece), c.expected) << "input " << c.input << " piece " << piece;
        }
    }
}

TEST(Base64RangeDecoder, StrictMimeLines) {
    // 76 characters are the longest line allowed: 19 quartets, which decode to 57 zero bytes. One
    // more is refused for its length.
    std::string line76(76, 'A'), line77(77, 'A');
    // Blanks are skipped in decoding but count towards the line: 74 letters and two spaces just
    // fit, then fail for the two letters left over after 18 quartets, while 77 spaces are already
    // too long. "QR==" is refused because R (010001) leaves a set bit among the four that the
    // single output byte does not use; Q (010000) leaves none.
    check_table<Base64RangeDecoder>({
        {"", ""},
        {"QUJD", "ABC"},
        {"QUJD\r\nQUI=\r\n", "ABCAB"},
        {"QU JD\t", "ABC"},
        {line76, std::string(57, '\0')},
        {line77, "error: base64 input line exceeds 76 bytes"},
        {std::string(74, 'A') + "  \r\n", "error: base64 input ends with an incomplete quartet"},
        {std::string(76, ' ') + " ", "error: base64 input line exceeds 76 bytes"},
        {"QUJD\nQUJD", "error: base64 input contains a bare line feed"},
        {"QUJD\rQUJD", "error: base64 input contains a bare carriage return"},
        {"QUJD\r", "error: base64 input ends with a bare carriage return"},
        {"QQ==QUJD", "error: base64 input contains data after padding"},
        {"QQ==\r\n=", "error: base64 input contains data after padding"},
        {"QQ=", "error: base64 input ends with an incomplete quartet"},
        {"QR==", "error: base64 input has invalid padding or quartet"},
        {"Q===", "error: base64 input has invalid padding or quartet"},
        {"QU-D", "error: base64 input contains an invalid byte"},
    });
    size_t longest = 0;
    // The lines have 4, 8 and 4 characters without their breaks. Pieces of 5 split the middle
    // line, so its length must be added up over two pushes.
    run<Base64RangeDecoder>("QUJD\r\nQUJDQUJD\r\nQQ==", 5, &longest);
    EXPECT_EQ(longest, 8u);
}

TEST(QuotedPrintableRangeDecoder, StrictEscapesAndBreaks) {
    // The limit applies to the encoded line: 75 letters and "=41" are 78 characters and fail,
    // though they decode to 76 bytes. 75 letters and the "=" of a soft break make 76 and pass. A
    // space may stand before a soft break, since "=" then ends the line, but not before a plain
    // one.
    check_table<QuotedPrintableRangeDecoder>({
        {"", ""},
        {"a=3Db", "a=b"},
        {"a=3db=E9", "a=b\xE9"},
        {"a =\r\nb", "a b"},
        {"a\t b\r\nc", "a\t b\r\nc"},
        {"a \r\nb", "error: quoted-printable line has unencoded trailing whitespace"},
        {"ab ", "error: quoted-printable input ends with unencoded trailing whitespace"},
        {"ab=", "error: quoted-printable input ends with an incomplete escape or line ending"},
        {"ab=4", "error: quoted-printable input ends with an incomplete escape or line ending"},
        {"ab\r", "error: quoted-printable input ends with an incomplete escape or line ending"},
        {"ab=\r", "error: quoted-printable input ends with an incomplete escape or line ending"},
        {"a=G1", "error: quoted-printable input has an invalid escape"},
        {"a=4G", "error: quoted-printable input has an invalid hex escape"},
        {"a=\rb", "error: quoted-printable soft break has a bare carriage return"},
        {"a\rb", "error: quoted-printable input contains a bare carriage return"},
        {"a\nb", "error: quoted-printable input contains a bare line feed"},
        {"caf\xE9", "error: quoted-printable input contains an unencoded non-printable or non-ASCII byte"},
        {"a\x7F", "error: quoted-printable input contains an unencoded non-printable or non-ASCII byte"},
        {std::string(76, 'x'), std::string(76, 'x')},
        {std::string(75, 'x') + "=41", "error: quoted-printable input line exceeds 76 bytes"},
        {std::string(75, 'x') + "=\r\n" + std::string(76, 'y'), std::string(75, 'x') + std::string(76, 'y')},
    });
    size_t longest = 0;
    // "abcd=41" counts as 7 although it decodes to 5 bytes. The soft break ends a line too, so
    // "ab=" before it is not joined to it.
    run<QuotedPrintableRangeDecoder>("ab=\r\nabcd=41\r\nx", 4, &longest);
    EXPECT_EQ(longest, 7u);
}

}  // namespace
}  // namespace zorv
