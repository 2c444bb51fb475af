#pragma once
// HTML text to tokens by the tokenization rules of the WHATWG HTML
// standard, without tree construction: no implied elements, no repair.
// A leading byte-order mark is dropped and tokenizing starts in the data
// state. Character data arrives in runs that end before '&', '<', a line
// feed, a carriage return or NUL; each line break, each character a
// reference produces and each '&' that starts none is a run of its own
// (what followed it, such as the "#" of "&#;", begins the next run). In
// raw text '&' and '<' only begin a run. A parse error is reported where it
// is found: before the tag, comment or DOCTYPE being read, and before the
// run that holds the faulty character.
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

struct HtmlAttribute {
    std::string name;  // ASCII lower case
    std::string value;  // references decoded
};

struct HtmlToken {
    enum class Kind { Doctype, StartTag, EndTag, Comment, Characters, NullCharacter, EndOfFile, ParseError };
    Kind kind = Kind::Characters;
    std::string name;  // tags: ASCII lower case; DOCTYPE: its name
    std::vector<HtmlAttribute> attributes;  // tags, in source order, duplicates dropped
    bool self_closing = false;
    std::string text;  // character runs and comments
};

// The consumer of one document's tokens. After a start tag it may ask the
// tokenizer to treat everything up to the matching end tag as text.
class HtmlTokenSink {
public:
    enum class Answer { Continue, SwitchToRawText };
    virtual ~HtmlTokenSink() = default;
    virtual Answer take(const HtmlToken& token) = 0;
};

// Feeds the whole input, then ends it; a parse error is reported as its own
// token before the token it concerns. The final token is EndOfFile.
void tokenize_html(std::string_view input, HtmlTokenSink& sink);

}  // namespace zorv
