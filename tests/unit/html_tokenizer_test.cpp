/*
 * Runs HTML strings through tokenize_html into a sink that writes the tokens as one line of text,
 * which tables then compare with the expected line. Control runs both ways: the tokenizer hands
 * over each token, and the sink's answer decides whether the following input is read as raw text.
 * Errors are tokens too, so their number and place in the line are checked along with the content.
 */
#include "markup/html_tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorv {
namespace {

// Writes each token in a short form: "run" for a character run, ! for a
// parse error, NUL, tags and comments as markup. Like html_tokens, it asks
// for raw text after a script or style start tag.
class RecordingSink : public HtmlTokenSink {
public:
    std::string tokens;
    int ends = 0;
    bool token_after_end = false;

    // End of file is counted and not rendered, so it never shows in the expected strings; a token
    // arriving later sets the flag that tokens_of checks.
    Answer take(const HtmlToken& token) override {
        if (ends > 0) token_after_end = true;
        if (token.kind == HtmlToken::Kind::EndOfFile) {
            ++ends;
            return Answer::Continue;
        }
        if (!tokens.empty()) tokens += ' ';
        tokens += render(token);
        // A self-closing script tag does not ask for raw text, so markup after it is still read as
        // tags.
        bool raw = token.kind == HtmlToken::Kind::StartTag && !token.self_closing &&
                   (token.name == "script" || token.name == "style");
        return raw ? Answer::SwitchToRawText : Answer::Continue;
    }

private:
    static std::string render(const HtmlToken& token) {
        switch (token.kind) {
            case HtmlToken::Kind::Characters: return "\"" + token.text + "\"";
            case HtmlToken::Kind::ParseError: return "!";
            case HtmlToken::Kind::NullCharacter: return "NUL";
            case HtmlToken::Kind::Comment: return "<!--" + token.text + "-->";
            case HtmlToken::Kind::Doctype: return "<!DOCTYPE " + token.name + ">";
            case HtmlToken::Kind::StartTag:
            case HtmlToken::Kind::EndTag: {
                std::string out = token.kind == HtmlToken::Kind::EndTag ? "</" : "<";
                out += token.name;
                // An attribute without a value prints as empty quotes, the same as one whose value
                // is empty. Values are written unescaped.
                for (const auto& attribute : token.attributes) out += " " + attribute.name + "=\"" + attribute.value + "\"";
                return out + (token.self_closing ? "/>" : ">");
            }
            case HtmlToken::Kind::EndOfFile: break;
        }
        // take handles EndOfFile before calling render, so a question mark in a result points to
        // an unexpected kind.
        return "?";
    }
};

// Besides rendering, checks for each input that the end is reported exactly once and last, even
// when the input is empty or breaks off inside a tag.
std::string tokens_of(std::string_view input) {
    RecordingSink sink;
    tokenize_html(input, sink);
    EXPECT_EQ(sink.ends, 1) << input;
    EXPECT_FALSE(sink.token_after_end) << input;
    return sink.tokens;
}

struct Case {
    // A view with an explicit length lets a case contain a NUL byte, where a plain literal would
    // end early.
    std::string_view input;
    const char* expected;
};

void expect_cases(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(tokens_of(c->input), c->expected) << c->input;
}

TEST(HtmlTokenizer, TextRunsAndLineBreaks) {
    // Each line break is a run of its own, and CR LF or a lone CR becomes one LF. A byte order
    // mark is dropped at the very start only. A less-than sign that opens no tag gives an error
    // and then begins the next text run.
    const Case cases[] = {
        {"", ""},
        {"plain text", "\"plain text\""},
        {"a\r\nb\rc\nd", "\"a\" \"\n\" \"b\" \"\n\" \"c\" \"\n\" \"d\""},
        {"\n\n", "\"\n\" \"\n\""},
        {"\xEF\xBB\xBFx\xEF\xBB\xBF", "\"x\xEF\xBB\xBF\""},
        {std::string_view("x\0y", 3), "\"x\" ! NUL \"y\""},
        {"a < b", "\"a \" ! \"< b\""},
        {"<3", "! \"<3\""},
        {"a<", "\"a\" ! \"<\""},
        {"a</", "\"a\" ! \"</\""},
        {"</>x", "! \"x\""},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(HtmlTokenizer, CharacterReferencesInText) {
    // Each resolved reference is a separate run, and one that stands for two code points gives
    // two. Without an exact match the longest known prefix is used: "notit;" yields the sign for
    // "not" plus the text "it;". An unknown name is an error only when a semicolon ends it. Zero,
    // surrogates and numbers past 10FFFF become the replacement character, while 80 hex maps to
    // the euro sign.
    const Case cases[] = {
        {"&amp;&lt;x", "\"&\" \"<\" \"x\""},
        {"a&amp", "\"a\" ! \"&\""},
        {"&notin;", "\"∉\""},
        {"&notit;", "! \"¬\" \"it;\""},
        {"& x", "\"&\" \" x\""},
        {"&&", "\"&\" \"&\""},
        {"&foo;bar", "\"&\" ! \"foo;bar\""},
        {"&foo bar", "\"&\" \"foo bar\""},
        {"&NotEqualTilde;", "\"≂\" \"\xCC\xB8\""},
        {"&#65;&#x42;&#X43", "\"A\" \"B\" ! \"C\""},
        {"&#;&#x;&#xg", "! \"&\" \"#;\" ! \"&\" \"#x;\" ! \"&\" \"#xg\""},
        {"&#0;&#x110000;&#9999999999;&#xD800;", "! \"\xEF\xBF\xBD\" ! \"\xEF\xBF\xBD\" ! \"\xEF\xBF\xBD\" ! \"\xEF\xBF\xBD\""},
        {"&#x80;&#x9F;&#x81;&#13;&#xFDD0;&#x1F600;",
         "! \"€\" ! \"Ÿ\" ! \"\xC2\x81\" ! \"\r\" ! \"\xEF\xB7\x90\" \"\xF0\x9F\x98\x80\""},
        {"&#9;&#10;", "\"\t\" \"\n\""},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(HtmlTokenizer, TagsAndAttributes) {
    // Errors precede the tag because the tag is delivered only once it is closed; a tag cut off by
    // the end of input leaves just the error. Names are lowercased before duplicates are sought
    // and the first value wins, so a=1 A=2 a gives two errors and one attribute. In a value, a
    // reference lacking its semicolon stays literal before an equals sign or a letter.
    const Case cases[] = {
        {"<P CLASS=\"Note\" id='x' v=1 e>", "<p class=\"Note\" id=\"x\" v=\"1\" e=\"\">"},
        {"<br/><br /><div/>", "<br/> <br/> <div/>"},
        {"<p\nclass=a\r\n>", "<p class=\"a\">"},
        {"<p class=\"a\" class=\"b\">", "! <p class=\"a\">"},
        {"<p a=1 A=2 a>", "! ! <p a=\"1\">"},
        {"</p class=\"x\">", "! </p class=\"x\">"},
        {"</br/>", "! </br/>"},
        {"<a b=\"1\"c>", "! <a b=\"1\" c=\"\">"},
        {"<a =b>", "! <a =b=\"\">"},
        {"<a b=>", "! <a b=\"\">"},
        {"<a b=x\"y`>", "! ! <a b=\"x\"y`\">"},
        {"<a x\"y=1 <z>", "! ! <a x\"y=\"1\" <z=\"\">"},
        {"<a\"b>", "<a\"b>"},
        {"<a / b>", "! <a b=\"\">"},
        {std::string_view("<a\0 b\0=\0>", 9), "! ! ! <a\xEF\xBF\xBD b\xEF\xBF\xBD=\"\xEF\xBF\xBD\">"},
        {"<a b=\"x", "!"},
        {"a<b", "\"a\" !"},
        {"<a b", "!"},
        {"<a/", "!"},
        {"<a href=\"?x&not=1&notb&not;&copy\" y=&amp; z=\"&foo;\">",
         "! ! <a href=\"?x&not=1&notb¬©\" y=\"&\" z=\"&foo;\">"},
        {"<a b='&#x26;&#0;&#xz'>", "! ! <a b=\"&\xEF\xBF\xBD&#xz\">"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(HtmlTokenizer, CommentsAndBogusComments) {
    // Malformed openers give one error and turn the content up to the next greater-than sign into
    // a comment; the question mark form keeps its question mark. A comment left open at the end of
    // input is still delivered, without a trailing dash that might have begun its close.
    const Case cases[] = {
        {"a<!-- c -->b", "\"a\" <!-- c --> \"b\""},
        {"<!---->", "<!---->"},
        {"<!-->", "! <!---->"},
        {"<!--->", "! <!---->"},
        {"<!--a--b-c--->", "<!--a--b-c--->"},
        {"<!--a--!>", "! <!--a-->"},
        {"<!--a--!b-->", "<!--a--!b-->"},
        {"<!--a<!--b-->", "! <!--a<!--b-->"},
        {"<!--a<!-->", "<!--a<!-->"},
        {"<!--a", "! <!--a-->"},
        {"<!--a-", "! <!--a-->"},
        {"<?xml version=\"1.0\"?><p>", "! <!--?xml version=\"1.0\"?--> <p>"},
        {"<![CDATA[x]]>", "! <!--[CDATA[x]]-->"},
        {"<!x>", "! <!--x-->"},
        {"</ x>", "! <!-- x-->"},
        {"<!x", "! <!--x-->"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(HtmlTokenizer, Doctypes) {
    // Only the name is rendered, so the public and system identifiers matter here just through the
    // errors they cause. A greater-than sign ends the doctype even inside a quoted identifier,
    // which is why y comes out as text.
    const Case cases[] = {
        {"<!DOCTYPE html>", "<!DOCTYPE html>"},
        {"<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'x'>", "<!DOCTYPE html>"},
        {"<!DOCTYPE html SYSTEM 'about:legacy-compat'>", "<!DOCTYPE html>"},
        {"<!DOCTYPEhtml>", "! <!DOCTYPE html>"},
        {"<!DOCTYPE>", "! <!DOCTYPE >"},
        {"<!DOCTYPE html bogus>x", "! <!DOCTYPE html> \"x\""},
        {"<!DOCTYPE html SYSTEM\"x\">", "! <!DOCTYPE html>"},
        {"<!DOCTYPE html PUBLIC \"a\"\"b\">", "! <!DOCTYPE html>"},
        {"<!DOCTYPE html PUBLIC \"x>y", "! <!DOCTYPE html> \"y\""},
        {"<!DOCTYPE html SYSTEM \"x\" y>", "! <!DOCTYPE html>"},
        {"<!DOCTYPE html", "! <!DOCTYPE html>"},
        {"<!DOCTYPE html PUBLIC", "! <!DOCTYPE html>"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(HtmlTokenizer, RawTextOnRequest) {
    // Only an end tag with the name of the open element closes raw text, in either letter case.
    // References stay undecoded, and a less-than sign starts a new run without an error. The sink
    // does not ask for raw text after textarea, so its content yields tags.
    const Case cases[] = {
        {"<script>if (a<b) x();</script>", "<script> \"if (a\" \"<b) x();\" </script>"},
        {"<script>a</c></script >", "<script> \"a\" \"</c>\" </script>"},
        {"<style>&amp;\n</STYLE>x", "<style> \"&amp;\" \"\n\" </style> \"x\""},
        {"<style></script></style>", "<style> \"</script>\" </style>"},
        {"<script>x</script", "<script> \"x\" \"</script\""},
        {"<script>x</scr", "<script> \"x\" \"</scr\""},
        {"<script>x", "<script> \"x\""},
        {std::string_view("<script>\0", 9), "<script> ! \"\xEF\xBF\xBD\""},
        {"<script/>x<b>", "<script/> \"x\" <b>"},
        {"<textarea><b></textarea>", "<textarea> <b> </textarea>"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(HtmlTokenizer, DuplicatesAmongManyAttributes) {
    std::string input = "<a";
    // The list holds n0 to n39, so the added n7 and n39 are duplicates giving two errors, while
    // n40 is new and makes 41 attributes.
    for (int i = 0; i < 40; ++i) input += " n" + std::to_string(i);
    input += " n7 n39 n40>";
    std::string expected = "! ! <a";
    for (int i = 0; i <= 40; ++i) expected += " n" + std::to_string(i) + "=\"\"";
    EXPECT_EQ(tokens_of(input), expected + ">");
}

}  // namespace
}  // namespace zorv
