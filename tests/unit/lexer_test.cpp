/*
 * Feeds source text to the lexer and compares the tokens and errors it returns, mostly as one-line
 * text forms that carry kind, line, column and byte offset. Tables hold the cases: one for sources
 * that must lex without errors, one for sources with errors, where lexing goes on and later tokens
 * still appear. The low-level entry point returns tokens and errors together, while lex_source
 * returns either the tokens or the list of errors. The remaining tests fix the operator set, the
 * keywords, the length limits and the link between error kinds and codes.
 */
#include "parser/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

// Gives kind@line:column:offset, so a mismatch in a table shows at once which part differs.
std::string describe(const Token& t) {
    return token_kind_debug(t) + "@" + std::to_string(t.line) + ":" + std::to_string(t.column) + ":" +
           std::to_string(t.offset);
}

std::string describe(const LexError& e) {
    return lex_error_code(e.kind) + " " + e.message + "@" + std::to_string(e.line) + ":" +
           std::to_string(e.column) + ":" + std::to_string(e.offset);
}

std::vector<std::string> token_forms(const LexResult& r) {
    std::vector<std::string> out;
    for (const Token& t : r.tokens) out.push_back(describe(t));
    return out;
}

std::vector<std::string> error_forms(const LexResult& r) {
    std::vector<std::string> out;
    for (const LexError& e : r.errors) out.push_back(describe(e));
    return out;
}

// Needed for pieces longer than one character, such as an escape sequence, since the std::string
// fill constructor repeats a single char.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A source that must lex without errors, with the full form of each token up to and including Eof.
struct TokenCase {
    std::string source;
    std::vector<std::string> tokens;
};

TEST(Lexer, TokensWithPositions) {
    // Exactly at the identifier limit; the error table has the same case with 257 characters.
    const std::string name256(256, 'n');
    // Offsets give the first byte of a token, but columns depend on its kind. Names, keywords and
    // booleans report the column just after their last character, the other tokens the column
    // where they start: in "let x = 1", "let" is at column 4 and "=" at column 7. CR LF, a lone CR
    // and LF each end one line, and a tab is one column. A dot belongs to a number only when a
    // digit follows, so "1..5" gives 1, two dots and 5. The source holding a null byte needs an
    // explicit length, or the string would end there.
    const std::vector<TokenCase> cases = {
        {"", {"Eof@1:1:0"}},
        {"let x = 1",
         {R"(Keyword("let")@1:4:0)", R"(Identifier("x")@1:6:4)", R"(Operator("=")@1:7:6)", "Int(1)@1:9:8",
          "Eof@1:10:9"}},
        {"true false", {"Bool(true)@1:5:0", "Bool(false)@1:11:5", "Eof@1:11:10"}},
        {"a\r\nb\rc\n\td",
         {R"(Identifier("a")@1:2:0)", R"(Identifier("b")@2:2:3)", R"(Identifier("c")@3:2:5)",
          R"(Identifier("d")@4:3:8)", "Eof@4:3:9"}},
        {"/* x\r\n * y */ z # c\n// d\r\n2.5 #",
         {R"(Identifier("z")@2:10:14)", "Float(2.5)@4:1:26", "Eof@4:6:31"}},
        {"1. 1.2.3 1..5",
         {"Int(1)@1:1:0", "Punctuation('.')@1:2:1", "Float(1.2)@1:4:3", "Punctuation('.')@1:7:6",
          "Int(3)@1:8:7", "Int(1)@1:10:9", "Punctuation('.')@1:11:10", "Punctuation('.')@1:12:11",
          "Int(5)@1:13:12", "Eof@1:14:13"}},
        {"a:b::c.... 1.0",
         {R"(Identifier("a")@1:2:0)", "Punctuation(':')@1:2:1", R"(Identifier("b")@1:4:2)",
          R"(Operator("::")@1:4:3)", R"(Identifier("c")@1:7:5)", R"(Operator("...")@1:7:6)",
          "Punctuation('.')@1:10:9", "Float(1.0)@1:12:11", "Eof@1:15:14"}},
        // Columns count characters, offsets bytes; é continues a name.
        {"\"é\" aé_1",
         {R"(String("é")@1:1:0)", R"(Identifier("aé_1")@1:9:5)", "Eof@1:9:10"}},
        {"\"total: ${count}\"",
         {R"(InterpolatedString([Text("total: "), Expression("count")])@1:1:0)", "Eof@1:18:17"}},
        {"\"${}\" \"a${ {b} }c$x\" \"${f(\"x\")}\"",
         {R"(InterpolatedString([Expression("")])@1:1:0)",
          R"(InterpolatedString([Text("a"), Expression(" {b} "), Text("c$x")])@1:7:6)",
          R"x(InterpolatedString([Expression("f(\"x\")")])@1:22:21)x", "Eof@1:33:32"}},
        // Line breaks inside an embedded expression move later tokens down.
        {"\"${a\r\nb}\" c", {R"(InterpolatedString([Expression("a\r\nb")])@1:1:0)",
                              R"(Identifier("c")@2:6:10)", "Eof@2:6:11"}},
        {R"("\"\$\\\n\r\t" "")", {R"(String("\"$\\\n\r\t")@1:1:0)", R"(String("")@1:16:15)", "Eof@1:18:17"}},
        {std::string("\"a\0b\"", 5), {R"(String("a\0b")@1:1:0)", "Eof@1:6:5"}},
        {"9223372036854775807 throw Some self",
         {"Int(9223372036854775807)@1:1:0", R"(Identifier("throw")@1:26:20)", R"(Identifier("Some")@1:31:26)",
          R"(Keyword("self")@1:36:31)", "Eof@1:36:35"}},
        {name256, {"Identifier(\"" + name256 + "\")@1:257:0", "Eof@1:257:256"}},
        // Far below the smallest double: rounds to zero, not an overflow.
        {"0." + std::string(400, '0') + "1", {"Float(0.0)@1:1:0", "Eof@1:404:403"}},
    };
    for (const TokenCase& c : cases) {
        const LexResult r = tokenize(c.source, std::nullopt);
        // Errors are compared as text against an empty list, so an unexpected one is printed in
        // full.
        EXPECT_EQ(error_forms(r), std::vector<std::string>{}) << c.source;
        EXPECT_EQ(token_forms(r), c.tokens) << c.source;
    }
}

// Every operator and punctuation form, kinds only.
TEST(Lexer, OperatorsAndPunctuation) {
    // The longest known form wins, so "?." and ":=" are single tokens. "<<", "**" and "=>" are not
    // known forms and come out as two operators each.
    const LexResult r = tokenize(
        "== = != ! <= < >= > += + -= -> - *= * %= % && & |> || | ?. ?? ? :: := : /= / << ** => ( ) , ; [ ] { }",
        std::nullopt);
    std::vector<std::string> forms;
    for (const Token& t : r.tokens) forms.push_back(token_kind_debug(t));
    const std::vector<std::string> expected = {
        R"(Operator("=="))", R"(Operator("="))",  R"(Operator("!="))", R"(Operator("!"))",
        R"(Operator("<="))", R"(Operator("<"))",  R"(Operator(">="))", R"(Operator(">"))",
        R"(Operator("+="))", R"(Operator("+"))",  R"(Operator("-="))", R"(Operator("->"))",
        R"(Operator("-"))",  R"(Operator("*="))", R"(Operator("*"))",  R"(Operator("%="))",
        R"(Operator("%"))",  R"(Operator("&&"))", R"(Operator("&"))",  R"(Operator("|>"))",
        R"(Operator("||"))", R"(Operator("|"))",  R"(Operator("?."))", R"(Operator("??"))",
        R"(Operator("?"))",  R"(Operator("::"))", R"(Operator(":="))", "Punctuation(':')",
        R"(Operator("/="))", R"(Operator("/"))",  R"(Operator("<"))",  R"(Operator("<"))",
        R"(Operator("*"))",  R"(Operator("*"))",  R"(Operator("="))",  R"(Operator(">"))",
        "Punctuation('(')",  "Punctuation(')')",  "Punctuation(',')",  "Punctuation(';')",
        "Punctuation('[')",  "Punctuation(']')",  "Punctuation('{')",  "Punctuation('}')",
        "Eof",
    };
    EXPECT_EQ(forms, expected);
    EXPECT_TRUE(r.errors.empty());
}

TEST(Lexer, KeywordsAreExactAndCaseSensitive) {
    const std::string words =
        "if in let mut for try int func enum case else loop bool from impl self null test const match while "
        "break float spawn yield async await return except string import export struct default continue "
        "test_setup test_group test_teardown";
    const LexResult r = tokenize(words, std::nullopt);
    // The list has 38 words, and Eof makes 39. The loop below stops one short to leave Eof out.
    ASSERT_EQ(r.tokens.size(), 39u);
    for (size_t i = 0; i + 1 < r.tokens.size(); ++i) EXPECT_EQ(r.tokens[i].kind, TokenKind::Keyword) << i;

    // A different case, a longer word or a mere prefix of a keyword is an ordinary name, and so
    // are "print", "Ok" and "None".
    for (const char* word : {"If", "lets", "print", "Ok", "None", "test_", "True"}) {
        const LexResult one = tokenize(word, std::nullopt);
        EXPECT_EQ(one.tokens[0].kind, TokenKind::Identifier) << word;
    }
}

// A source with at least one error; errors are compared with their positions.
struct ErrorCase {
    std::string source;
    std::vector<std::string> errors;
    std::vector<std::string> tokens;  // kinds only
};

TEST(Lexer, ErrorsAndRecovery) {
    // Too large for a double once ".0" is added, yet below the 512-character limit, so it tests
    // overflow and not length.
    const std::string nines400(400, '9');
    // Exactly 512 digits, the longest number allowed, so the report must be overflow. The case
    // with 513 digits gets the length error instead.
    const std::string digits512 = std::string(511, '1') + "0";
    // A bad character is skipped, while a bad number, an overlong name or a string with a bad
    // escape is consumed whole and gives no token. An unterminated string ends at the line break,
    // so the next line is lexed normally. Escape errors point at the character after the
    // backslash: in "a\qb" with its opening quote that is offset 3. Bytes that are not UTF-8 are
    // reported even inside strings and comments, but such a string still gives a token, with
    // U+FFFD for each bad byte. The split literal before "b" keeps that letter out of the hex
    // escape.
    const std::vector<ErrorCase> cases = {
        {"a @ é", {"ZORVLEX001 Invalid character: '@'@1:3:2", "ZORVLEX001 Invalid character: 'é'@1:5:4"},
         {R"(Identifier("a"))", "Eof"}},
        {std::string("a\0b", 3), {"ZORVLEX002 Null byte is not allowed in source@1:2:1"},
         {R"(Identifier("a"))", R"(Identifier("b"))", "Eof"}},
        {"\"ab\nx", {"ZORVLEX003 Unterminated string literal@1:1:0"}, {R"(Identifier("x"))", "Eof"}},
        {"\"a\n\"b\n", {"ZORVLEX003 Unterminated string literal@1:1:0", "ZORVLEX003 Unterminated string literal@2:1:3"},
         {"Eof"}},
        // At the very end of the input, right after another such error: one.
        {"\"a\n\"b", {"ZORVLEX003 Unterminated string literal@1:1:0"}, {"Eof"}},
        {"x \"a\\", {"ZORVLEX003 Unterminated string literal@1:3:2"}, {R"(Identifier("x"))", "Eof"}},
        {"\"${a {b}", {"ZORVLEX003 Unterminated interpolated string expression@1:1:0"}, {"Eof"}},
        {"x /* a */ /*/", {"ZORVLEX004 Unterminated block comment@1:11:10"}, {R"(Identifier("x"))", "Eof"}},
        {"\"a\\qb\" 1", {R"(ZORVLEX005 Invalid escape sequence: \\q@1:4:3)"}, {"Int(1)", "Eof"}},
        // An escaped CR LF is one line break.
        {"\"a\\\r\nb\" c", {"ZORVLEX005 Invalid escape sequence: \\\\\r@1:4:3"}, {R"(Identifier("c"))", "Eof"}},
        {"9223372036854775808", {"ZORVLEX006 Numeric literal overflow: 9223372036854775808@1:1:0"}, {"Eof"}},
        {nines400 + ".0", {"ZORVLEX006 Numeric literal overflow: " + nines400 + ".0@1:1:0"}, {"Eof"}},
        {digits512, {"ZORVLEX006 Numeric literal overflow: " + digits512 + "@1:1:0"}, {"Eof"}},
        {"123abc 1e5 0x1F 1.5e3 2_é3 4",
         {"ZORVLEX007 Malformed numeric literal: 123abc@1:1:0", "ZORVLEX007 Malformed numeric literal: 1e5@1:8:7",
          "ZORVLEX007 Malformed numeric literal: 0x1F@1:12:11",
          "ZORVLEX007 Malformed numeric literal: 1.5e3@1:17:16",
          "ZORVLEX007 Malformed numeric literal: 2_é3@1:23:22"},
         {"Int(4)", "Eof"}},
        {std::string(257, 'a') + " b", {"ZORVLEX008 Identifier exceeds max length of 256 characters@1:1:0"},
         {R"(Identifier("b"))", "Eof"}},
        {"\"" + std::string(8193, 's') + "\"",
         {"ZORVLEX009 String literal exceeds max length of 8192 characters@1:1:0"}, {"Eof"}},
        // Escapes count toward the limit too.
        {"x \"" + repeat("\\n", 8193) + "\"",
         {"ZORVLEX009 String literal exceeds max length of 8192 characters@1:3:2"},
         {R"(Identifier("x"))", "Eof"}},
        {std::string(513, '7') + "x", {"ZORVLEX010 Numeric literal exceeds max length of 512 characters@1:1:0"},
         {R"(Identifier("x"))", "Eof"}},
        // Invalid UTF-8: each bad byte is one character, everywhere.
        {"a\xFF" "b \xE2\x82",
         {"ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:2:1", "ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:5:4",
          "ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:6:5"},
         {R"(Identifier("a"))", R"(Identifier("b"))", "Eof"}},
        {"\"\xC0\xAF\" # \xED\xA0\x80",
         {"ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:2:1", "ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:3:2",
          "ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:8:7", "ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:9:8",
          "ZORVLEX001 Invalid character: '\xEF\xBF\xBD'@1:10:9"},
         {"String(\"\xEF\xBF\xBD\xEF\xBF\xBD\")", "Eof"}},
    };
    for (const ErrorCase& c : cases) {
        const LexResult r = tokenize(c.source, std::nullopt);
        std::vector<std::string> kinds;
        for (const Token& t : r.tokens) kinds.push_back(token_kind_debug(t));
        // Some sources are thousands of characters long, so the failure message shows only the
        // first 40.
        EXPECT_EQ(error_forms(r), c.errors) << c.source.substr(0, 40);
        EXPECT_EQ(kinds, c.tokens) << c.source.substr(0, 40);
    }
}

TEST(Lexer, StringPieceLimitRestartsAfterEmbeddedExpression) {
    const std::string piece(8000, 'p');
    // The two pieces total 16000 characters, well over 8192, but each is counted on its own. The
    // token has three parts: text, expression, text.
    const LexResult r = tokenize("\"" + piece + "${x}" + piece + "\"", std::nullopt);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.tokens[0].kind, TokenKind::InterpolatedString);
    EXPECT_EQ(r.tokens[0].parts.size(), 3u);
    EXPECT_EQ(r.tokens[0].parts[2].text, piece);

    // The limit itself is accepted; the error table shows that one character more is refused.
    const std::string longest(8192, 'q');
    const LexResult at_limit = tokenize("\"" + longest + "\"", std::nullopt);
    EXPECT_TRUE(at_limit.errors.empty());
    EXPECT_EQ(at_limit.tokens[0].text, longest);
}

TEST(Lexer, LexSourceKeepsTokensOnlyWhenClean) {
    const auto ok = lex_source("x", std::string("main.zorv"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().size(), 2u);

    const auto bad = lex_source("x @\n~", std::string("main.zorv"));
    ASSERT_FALSE(bad.ok());
    ASSERT_EQ(bad.error().size(), 2u);
    EXPECT_EQ(bad.error()[1].file, std::optional<std::string>("main.zorv"));
    EXPECT_EQ(bad.error()[1].line, 2u);
}

TEST(Lexer, ErrorCodesAndTitles) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ZORVLEX001", "Invalid character"},         {"ZORVLEX002", "Null byte"},
        {"ZORVLEX003", "Unterminated string"},       {"ZORVLEX004", "Unterminated comment"},
        {"ZORVLEX005", "Invalid escape sequence"},   {"ZORVLEX006", "Numeric literal overflow"},
        {"ZORVLEX007", "Malformed numeric literal"}, {"ZORVLEX008", "Identifier too long"},
        {"ZORVLEX009", "String literal too long"},   {"ZORVLEX010", "Numeric literal too long"},
    };
    for (size_t k = 0; k < expected.size(); ++k) {
        // The enum value is the table index, so value 0 must have code 001. Reordering the error
        // kinds, or adding one in the middle, breaks this test.
        const auto kind = static_cast<LexErrorKind>(k);
        EXPECT_EQ(lex_error_code(kind), expected[k].first);
        EXPECT_EQ(lex_error_title(kind), expected[k].second);
    }
}

}  // namespace
}  // namespace zorv
