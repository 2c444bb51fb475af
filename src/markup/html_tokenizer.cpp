/*
 * Turns the bytes of an HTML document into tokens with a state machine and hands them to the
 * caller's sink as they are completed. A loop calls the handler of the current state, which reads
 * input, adds to the token being built and picks the next state, putting back a character that the
 * next state must see. Text gathers in a pending run that goes out before a following tag, comment
 * or end of file. The sink's answer to a start tag can switch the machine to raw text. Faults are
 * reported as tokens and do not stop the pass.
 */
#include "markup/html_tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "support/ascii_case.hpp"
#include "markup/html_entities.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Lies outside 0 to 255, so no input byte, NUL included, can be taken for the end of the input.
constexpr int kEof = -1;
// Takes the place of a NUL in names, attribute values, comments and raw text. The data state sends
// a token of its own for a NUL instead.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// One past the last code point, 0x10FFFF. Numeric references are held at this value once they
// reach it, which keeps the 32-bit sum from wrapping.
constexpr uint32_t kBeyondUnicode = 0x110000;
// Past this many attributes a tag checks duplicates through a hash set.
constexpr size_t kLinearAttributeCheck = 8;

// The quoted states serve both quote characters, with quote_ holding the one that must close. A
// new state needs a case in step(), whose switch has no default: without one, run() would call
// step() for ever.
enum class State {
    Data,
    RawText,
    RawTextLessThan,
    RawTextEndTagOpen,
    RawTextEndTagName,
    TagOpen,
    EndTagOpen,
    TagName,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
    BeforeDoctypeName,
    DoctypeName,
    AfterDoctypeName,
    AfterDoctypePublicKeyword,
    BeforeDoctypePublicIdentifier,
    DoctypePublicIdentifierQuoted,
    AfterDoctypePublicIdentifier,
    BetweenDoctypeIdentifiers,
    AfterDoctypeSystemKeyword,
    BeforeDoctypeSystemIdentifier,
    DoctypeSystemIdentifierQuoted,
    AfterDoctypeSystemIdentifier,
    BogusDoctype,
};

// These tests take an int so that kEof can be passed to them; it fails every range. They compare
// against ASCII directly, so the locale plays no part.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// CR is not listed, because next() has already turned it into LF.
bool is_space(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
char lower(int c) { return ascii_lower_char(static_cast<char>(c)); }

// Needs a hex digit. Setting bit 0x20 folds upper case onto lower: 'F' (0x46) becomes 'f' (0x66),
// and 'f' - 'a' + 10 is 15.
int hex_value(int c) {
    if (is_digit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The bytes that end a character run in the text states.
constexpr std::array<bool, 256> make_run_breaks() {
    // CR is a break so that next() gets to see it and fold it into LF. A byte added here also
    // needs a case in data() and raw_text(), since their default branch takes whatever is left as
    // the end of the input.
    std::array<bool, 256> breaks{};
    breaks['&'] = breaks['<'] = breaks['\n'] = breaks['\r'] = breaks[0] = true;
    return breaks;
}
constexpr std::array<bool, 256> kRunBreaks = make_run_breaks();

// Numeric references to C1 controls mean the windows-1252 character.
uint32_t c1_replacement(uint32_t code) {
    static constexpr uint32_t kTable[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
    };
    // Codes outside the range come back unchanged, so a caller can pass any control: 0x80 reads
    // the first entry, 0x20AC, while 0x01 stays 0x01.
    return code >= 0x80 && code <= 0x9F ? kTable[code - 0x80] : code;
}

bool is_noncharacter(uint32_t code) {
    // The mask ignores the lowest bit and everything above bit 15, so the last two code points of
    // every plane match: 0x1FFFF & 0xFFFE is 0xFFFE.
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

bool is_control(uint32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

// One document's pass: the state machine, its pending run and the token
// being built. Tokens are reused from one emit to the next.
class Tokenizer {
public:
    // Keeps a view of the input and a reference to the sink, so both must outlive the object. A
    // leading UTF-8 byte order mark is skipped. The kinds of these five tokens are set once here,
    // while tag_ gets its kind from start_tag().
    Tokenizer(std::string_view input, HtmlTokenSink& sink) : input_(input), sink_(sink) {
        if (input_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        error_.kind = HtmlToken::Kind::ParseError;
        text_.kind = HtmlToken::Kind::Characters;
        null_.kind = HtmlToken::Kind::NullCharacter;
        comment_.kind = HtmlToken::Kind::Comment;
        doctype_.kind = HtmlToken::Kind::Doctype;
    }

    void run() {
        while (!done_) step();
    }

private:
    std::string_view input_;
    HtmlTokenSink& sink_;
    size_t pos_ = 0;
    size_t last_ = 0;  // where the current character began, for reconsuming
    State state_ = State::Data;
    bool done_ = false;
    char quote_ = '"';  // of the quoted attribute value or identifier being read

    // Can outlive a state: a '<' that opens no tag is left here and the text after it joins it, so
    // "a<3" goes out as "a" and then "<3".
    std::string run_;  // the pending character run
    // Keeps the letters as they were written while tag_.name gets them in lower case, so text that
    // proves to be no end tag goes back out unchanged.
    std::string temp_;  // the tentative end tag name in raw text
    // Copied from each start tag as it is emitted. In raw text, only an end tag with this name
    // ends the text.
    std::string last_start_tag_;
    HtmlToken tag_;
    // True from start_attribute() until commit_attribute(), which can therefore be called wherever
    // an attribute may have ended without adding one twice.
    bool attribute_open_ = false;
    bool attribute_duplicate_ = false;
    std::string attribute_name_;
    std::string attribute_value_;
    // Empty means not built yet. Once check_attribute_name() has filled it, commit_attribute()
    // keeps it in step with the attributes of the tag.
    std::unordered_set<std::string> attribute_names_;  // only for tags with many attributes
    HtmlToken error_;
    HtmlToken text_;
    HtmlToken null_;
    HtmlToken comment_;
    HtmlToken doctype_;

    // The next character after input preprocessing: CR LF and a lone CR
    // both read as one LF.
    int next() {
        last_ = pos_;
        if (pos_ >= input_.size()) return kEof;
        // The cast keeps bytes from 0x80 up positive; where char is signed, 0xFF would otherwise
        // read as -1 and look like kEof.
        unsigned char c = static_cast<unsigned char>(input_[pos_++]);
        if (c == '\r') {
            if (pos_ < input_.size() && input_[pos_] == '\n') ++pos_;
            return '\n';
        }
        return c;
    }

    // Undoes only the latest next(), since each call overwrites last_. Going back to last_ rather
    // than by one byte restores a CR LF pair whole, and at the end of the input it changes
    // nothing.
    void reconsume() { pos_ = last_; }

    // Looks at the raw byte without moving pos_ or folding CR. Past the end it gives kEof, which
    // stops the loops that scan letters and digits.
    int peek_byte(size_t at) const {
        return at < input_.size() ? static_cast<unsigned char>(input_[at]) : kEof;
    }

    bool ahead_is(std::string_view word) const { return input_.substr(pos_, word.size()) == word; }

    // `at` must not exceed the input size, or substr throws. The callers pass pos_ or last_, which
    // stay within it.
    bool ahead_is_ignoring_case(size_t at, std::string_view word) const {
        return ascii_equals_ignore_case(input_.substr(at, word.size()), word);
    }

    // Emitting.

    HtmlTokenSink::Answer emit(const HtmlToken& token) { return sink_.take(token); }

    void parse_error() { emit(error_); }

    void flush_run() {
        if (run_.empty()) return;
        // The swap hands the text over without copying it and gives run_ the old buffer of text_,
        // whose stale content is cleared after the emit.
        text_.text.swap(run_);
        emit(text_);
        run_.clear();
    }

    // Sends the text as a token of its own, never merged with its neighbours. Pending text goes
    // first to keep document order.
    void emit_run(std::string_view text) {
        flush_run();
        text_.text.assign(text);
        emit(text_);
    }

    // Nothing may be emitted after this: done_ ends the loop in run() once the current handler
    // returns.
    void emit_end_of_file() {
        flush_run();
        HtmlToken end;
        end.kind = HtmlToken::Kind::EndOfFile;
        emit(end);
        done_ = true;
    }

    void emit_comment() {
        state_ = State::Data;
        emit(comment_);
    }

    void emit_doctype() {
        state_ = State::Data;
        emit(doctype_);
    }

    // The unfinished doctype still reaches the sink, with the name read so far, between the fault
    // and the end of file.
    void eof_in_doctype() {
        parse_error();
        emit(doctype_);
        emit_end_of_file();
    }

    void eof_in_comment() {
        parse_error();
        emit(comment_);
        emit_end_of_file();
    }

    // Tags and attributes.

    void start_tag(HtmlToken::Kind kind) {
        tag_.kind = kind;
        tag_.name.clear();
        tag_.attributes.clear();
        tag_.self_closing = false;
        attribute_open_ = false;
        // Names left over from an earlier tag would make the set look already built, and names new
        // to this tag could then count as repeated.
        attribute_names_.clear();
    }

    void start_attribute() {
        // The previous attribute is committed only now, so in `<a b c>` b is added when c starts,
        // and c by emit_tag(). This must come before the fields are reset, as they still hold the
        // previous attribute.
        commit_attribute();
        attribute_open_ = true;
        attribute_duplicate_ = false;
        attribute_name_.clear();
        attribute_value_.clear();
    }

    // Called as the name ends: a repeated name is a fault, and that
    // attribute is dropped when the tag is emitted.
    void check_attribute_name() {
        if (!attribute_open_) return;
        auto& attributes = tag_.attributes;
        // The size counts attributes already committed, so without repeats the first nine names
        // are compared in turn and the tenth is the first to use the set.
        if (attributes.size() <= kLinearAttributeCheck) {
            for (const auto& attribute : attributes) {
                if (attribute.name == attribute_name_) attribute_duplicate_ = true;
            }
        } else {
            if (attribute_names_.empty()) {
                for (const auto& attribute : attributes) attribute_names_.insert(attribute.name);
            }
            attribute_duplicate_ = attribute_names_.count(attribute_name_) != 0;
        }
        if (attribute_duplicate_) parse_error();
    }

    void commit_attribute() {
        if (!attribute_open_) return;
        attribute_open_ = false;
        // The first of two equal names wins: `<a x=1 x=2>` keeps x as "1". The second value has
        // been read in full by then and is simply not stored.
        if (attribute_duplicate_) return;
        tag_.attributes.push_back({attribute_name_, attribute_value_});
        // Inserting into a set that is not built yet would make it non-empty, and
        // check_attribute_name() would then never add the earlier names.
        if (!attribute_names_.empty()) attribute_names_.insert(attribute_name_);
    }

    void emit_tag() {
        commit_attribute();
        // Set before the emit so that the sink's answer can still replace it with raw text. For an
        // end tag it stays, which is how raw text is left.
        state_ = State::Data;
        if (tag_.kind == HtmlToken::Kind::EndTag) {
            // An end tag with attributes or a closing slash is reported but still passed on with
            // them.
            if (!tag_.attributes.empty()) parse_error();
            if (tag_.self_closing) parse_error();
        }
        HtmlTokenSink::Answer answer = emit(tag_);
        if (tag_.kind == HtmlToken::Kind::StartTag) {
            last_start_tag_ = tag_.name;
            if (answer == HtmlTokenSink::Answer::SwitchToRawText) state_ = State::RawText;
        }
    }

    // Unlike an unfinished comment or doctype, an unfinished tag is not emitted: "<a href" gives a
    // fault and the end of file, and no tag.
    void eof_in_tag() {
        parse_error();
        emit_end_of_file();
    }

    // Character references: '&' has been read. Text decoded from one goes
    // to the attribute value being read, or out as one run per character.

    void put_reference_text(std::string_view text, bool in_attribute) {
        if (in_attribute) {
            attribute_value_ += text;
        } else {
            emit_run(text);
        }
    }

    void put_decoded(std::string_view text, bool in_attribute) {
        if (in_attribute) {
            attribute_value_ += text;
            return;
        }
        // A named reference can stand for more than one character, since its value may take six
        // bytes and a UTF-8 character at most four. Each character goes out as its own run.
        flush_run();
        for (size_t i = 0; i < text.size();) {
            size_t length = utf8_sequence_length(text, i);
            // A length of 0 marks an invalid sequence; stepping by one byte keeps the loop moving.
            if (length == 0) length = 1;
            emit_run(text.substr(i, length));
            i += length;
        }
    }

    // Reads the whole reference by looking ahead and leaves state_ alone, so no return state has
    // to be remembered and the caller's state simply goes on after it.
    void character_reference(bool in_attribute) {
        int c = peek_byte(pos_);
        if (is_alnum(c)) {
            named_reference(in_attribute);
        } else if (c == '#') {
            numeric_reference(in_attribute);
        } else {
            put_reference_text("&", in_attribute);
        }
    }

    // The longest name in the table that the input starts with.
    const HtmlEntity* match_entity(size_t& length) const {
        // The scan stops one past the longest name, enough to tell that a run is too long without
        // reading all of it.
        size_t run = 0;
        while (run <= kHtmlEntityNameMax && is_alnum(peek_byte(pos_ + run))) ++run;
        // The ';' counts towards the name, so a run of up to 31 characters can still match with
        // it.
        if (run < kHtmlEntityNameMax && peek_byte(pos_ + run) == ';') {
            if (const HtmlEntity* entity = find_html_entity(input_.substr(pos_, run + 1))) {
                length = run + 1;
                return entity;
            }
        }
        // Prefixes are tried from the longest down, because names without ';' may run straight
        // into other text: "&notit;" has no match as a whole but then matches "not", and "it;"
        // stays in the input.
        for (size_t k = std::min(run, kHtmlLegacyEntityNameMax); k > 0; --k) {
            if (const HtmlEntity* entity = find_html_entity(input_.substr(pos_, k))) {
                length = k;
                return entity;
            }
        }
        return nullptr;
    }

    void named_reference(bool in_attribute) {
        size_t length = 0;
        const HtmlEntity* entity = match_entity(length);
        if (entity == nullptr) {
            // pos_ is still on the first letter, so only the '&' is settled here and
            // ambiguous_ampersand() takes the letters after it as plain text.
            put_reference_text("&", in_attribute);
            ambiguous_ampersand(in_attribute);
            return;
        }
        // Names in the table carry their ';', so the last character tells which form was matched.
        bool with_semicolon = entity->name().back() == ';';
        int after = peek_byte(pos_ + length);
        if (in_attribute && !with_semicolon && (after == '=' || is_alnum(after))) {
            // Old query strings such as "?a=1&copy=2" keep their text.
            attribute_value_ += '&';
            attribute_value_ += input_.substr(pos_, length);
            pos_ += length;
            return;
        }
        if (!with_semicolon) parse_error();
        pos_ += length;
        put_decoded(entity->value(), in_attribute);
    }

    // Only a run closed by ';' is a fault, and the ';' itself stays in the input as ordinary text:
    // outside attributes, "&foo;" goes out as "&" and "foo;".
    void ambiguous_ampersand(bool in_attribute) {
        size_t start = pos_;
        while (is_alnum(peek_byte(pos_))) ++pos_;
        if (in_attribute) {
            attribute_value_ += input_.substr(start, pos_ - start);
        } else {
            run_ += input_.substr(start, pos_ - start);
        }
        if (peek_byte(pos_) == ';') parse_error();
    }

    void numeric_reference(bool in_attribute) {
        // pos_ is on the '#', so the digits start one byte further, or two with an 'x'.
        size_t at = pos_ + 1;
        bool hex = peek_byte(at) == 'x' || peek_byte(at) == 'X';
        if (hex) ++at;
        auto digit = [hex](int c) { return hex ? is_hex_digit(c) : is_digit(c); };
        if (!digit(peek_byte(at))) {
            // The '&' is a run of its own; "#" or "#x" begins the next.
            parse_error();
            put_reference_text("&", in_attribute);
            if (in_attribute) {
                attribute_value_ += input_.substr(pos_, at - pos_);
            } else {
                run_ += input_.substr(pos_, at - pos_);
            }
            pos_ = at;
            return;
        }
        uint32_t code = 0;
        for (int c = peek_byte(at); digit(c); c = peek_byte(++at)) {
            uint32_t value = hex ? static_cast<uint32_t>(hex_value(c)) : static_cast<uint32_t>(c - '0');
            // Once the limit is reached the value sticks there, however many digits follow. The
            // largest value multiplied is 0x10FFFF, and 0x10FFFF * 16 + 15 fits in 32 bits.
            code = code >= kBeyondUnicode ? kBeyondUnicode : code * (hex ? 16 : 10) + value;
        }
        if (peek_byte(at) == ';') {
            ++at;
        } else {
            // A missing ';' is reported, but the reference still counts: "&#65 b" reads as "A b".
            parse_error();
        }
        pos_ = at;
        std::string text;
        utf8_append(text, checked_code_point(code));
        put_decoded(text, in_attribute);
    }

    // NUL, surrogates and values past the last code point become U+FFFD. Noncharacters and
    // controls are reported too but keep their value, apart from what c1_replacement() maps. Tab,
    // LF, FF and space pass without a fault. A reference can yield a real CR, which next() never
    // returns.
    uint32_t checked_code_point(uint32_t code) {
        if (code == 0 || code >= kBeyondUnicode || (code >= 0xD800 && code <= 0xDFFF)) {
            parse_error();
            return 0xFFFD;
        }
        if (is_noncharacter(code)) {
            parse_error();
        } else if (code == 0x0D || (is_control(code) && !is_space(static_cast<int>(code)))) {
            parse_error();
            return c1_replacement(code);
        }
        return code;
    }

    // States. Each step reads one character, or a stretch of plain text.

    void step() {
        switch (state_) {
            case State::Data: data(); break;
            case State::RawText: raw_text(); break;
            case State::RawTextLessThan: raw_text_less_than(); break;
            case State::RawTextEndTagOpen: raw_text_end_tag_open(); break;
            case State::RawTextEndTagName: raw_text_end_tag_name(); break;
            case State::TagOpen: tag_open(); break;
            case State::EndTagOpen: end_tag_open(); break;
            case State::TagName: tag_name(); break;
            case State::BeforeAttributeName: before_attribute_name(); break;
            case State::AttributeName: attribute_name(); break;
            case State::AfterAttributeName: after_attribute_name(); break;
            case State::BeforeAttributeValue: before_attribute_value(); break;
            case State::AttributeValueQuoted: attribute_value_quoted(); break;
            case State::AttributeValueUnquoted: attribute_value_unquoted(); break;
            case State::AfterAttributeValueQuoted: after_attribute_value_quoted(); break;
            case State::SelfClosingStartTag: self_closing_start_tag(); break;
            case State::BogusComment: bogus_comment(); break;
            case State::MarkupDeclarationOpen: markup_declaration_open(); break;
            case State::CommentStart: comment_start(); break;
            case State::CommentStartDash: comment_start_dash(); break;
            case State::Comment: comment(); break;
            case State::CommentLessThan: comment_less_than(); break;
            case State::CommentLessThanBang: comment_less_than_bang(); break;
            case State::CommentLessThanBangDash: comment_less_than_bang_dash(); break;
            case State::CommentLessThanBangDashDash: comment_less_than_bang_dash_dash(); break;
            case State::CommentEndDash: comment_end_dash(); break;
            case State::CommentEnd: comment_end(); break;
            case State::CommentEndBang: comment_end_bang(); break;
            case State::Doctype: doctype(); break;
            case State::BeforeDoctypeName: before_doctype_name(); break;
            case State::DoctypeName: doctype_name(); break;
            case State::AfterDoctypeName: after_doctype_name(); break;
            // The public and system parts share their handlers; the arguments name the states in
            // which each goes on.
            case State::AfterDoctypePublicKeyword: after_doctype_keyword(State::BeforeDoctypePublicIdentifier, State::DoctypePublicIdentifierQuoted); break;
            case State::BeforeDoctypePublicIdentifier: before_doctype_identifier(State::DoctypePublicIdentifierQuoted); break;
            case State::DoctypePublicIdentifierQuoted: doctype_identifier_quoted(State::AfterDoctypePublicIdentifier); break;
            case State::AfterDoctypePublicIdentifier: after_doctype_public_identifier(); break;
            case State::BetweenDoctypeIdentifiers: between_doctype_identifiers(); break;
            case State::AfterDoctypeSystemKeyword: after_doctype_keyword(State::BeforeDoctypeSystemIdentifier, State::DoctypeSystemIdentifierQuoted); break;
            case State::BeforeDoctypeSystemIdentifier: before_doctype_identifier(State::DoctypeSystemIdentifierQuoted); break;
            case State::DoctypeSystemIdentifierQuoted: doctype_identifier_quoted(State::AfterDoctypeSystemIdentifier); break;
            case State::AfterDoctypeSystemIdentifier: after_doctype_system_identifier(); break;
            case State::BogusDoctype: bogus_doctype(); break;
        }
    }

    // Appends plain text up to the next byte that ends a run.
    void scan_run() {
        // Copies the whole stretch at once instead of one character per step. Bytes from 0x80 up
        // are no breaks, so multi-byte characters are not split.
        size_t start = pos_;
        while (pos_ < input_.size() && !kRunBreaks[static_cast<unsigned char>(input_[pos_])]) ++pos_;
        run_.append(input_.data() + start, pos_ - start);
    }

    void data() {
        scan_run();
        // scan_run() stopped at a break byte or at the end, so only '&', '<', LF, NUL or kEof can
        // come back, and the default branch below means the end.
        int c = next();
        flush_run();
        switch (c) {
            case '&': character_reference(false); break;
            case '<': state_ = State::TagOpen; break;
            case '\n': emit_run("\n"); break;
            case 0:
                parse_error();
                emit(null_);
                break;
            default: emit_end_of_file(); break;
        }
    }

    void raw_text() {
        scan_run();
        int c = next();
        flush_run();
        switch (c) {
            // References are not decoded in raw text. The '&' starts the next run, so "a&b"
            // arrives as "a" and "&b".
            case '&': run_ += '&'; break;
            case '<': state_ = State::RawTextLessThan; break;
            case '\n': emit_run("\n"); break;
            case 0:
                parse_error();
                run_ += kReplacement;
                break;
            default: emit_end_of_file(); break;
        }
    }

    void raw_text_less_than() {
        int c = next();
        if (c == '/') {
            temp_.clear();
            state_ = State::RawTextEndTagOpen;
            return;
        }
        run_ += '<';
        // The character may itself be a '<' that opens the end tag, as in "<</style>", so
        // raw_text() has to see it again.
        reconsume();
        state_ = State::RawText;
    }

    void raw_text_end_tag_open() {
        int c = next();
        reconsume();
        if (is_alpha(c)) {
            // Overwrites tag_, which still held the start tag; its name lives on in
            // last_start_tag_ for the comparison in the next state.
            start_tag(HtmlToken::Kind::EndTag);
            state_ = State::RawTextEndTagName;
            return;
        }
        run_ += "</";
        state_ = State::RawText;
    }

    void raw_text_end_tag_name() {
        int c = next();
        // Compares the name read so far, which matters only once a character other than a letter
        // follows. After a `style` start tag, "</STYLE>" ends the text because the name is
        // lower-cased, while "</b>" goes back into the text as it was written.
        bool appropriate = tag_.name == last_start_tag_;
        if (appropriate && is_space(c)) {
            state_ = State::BeforeAttributeName;
        } else if (appropriate && c == '/') {
            state_ = State::SelfClosingStartTag;
        } else if (appropriate && c == '>') {
            emit_tag();
        } else if (is_alpha(c)) {
            tag_.name += lower(c);
            temp_ += static_cast<char>(c);
        } else {
            run_ += "</";
            run_ += temp_;
            reconsume();
            state_ = State::RawText;
        }
    }

    void tag_open() {
        int c = next();
        if (c == '!') {
            state_ = State::MarkupDeclarationOpen;
        } else if (c == '/') {
            state_ = State::EndTagOpen;
        } else if (is_alpha(c)) {
            start_tag(HtmlToken::Kind::StartTag);
            reconsume();
            state_ = State::TagName;
        } else if (c == '?') {
            parse_error();
            comment_.text.clear();
            // The '?' is put back so that it becomes part of the comment: "<?xml?>" gives the text
            // "?xml?".
            reconsume();
            state_ = State::BogusComment;
        } else if (c == kEof) {
            parse_error();
            emit_run("<");
            emit_end_of_file();
        } else {
            parse_error();
            run_ += '<';
            // The character may start something itself: in "<<b>" the first '<' is text and the
            // second opens the tag.
            reconsume();
            state_ = State::Data;
        }
    }

    void end_tag_open() {
        int c = next();
        if (is_alpha(c)) {
            start_tag(HtmlToken::Kind::EndTag);
            reconsume();
            state_ = State::TagName;
        } else if (c == '>') {
            // "</>" leaves nothing behind but the fault.
            parse_error();
            state_ = State::Data;
        } else if (c == kEof) {
            parse_error();
            emit_run("</");
            emit_end_of_file();
        } else {
            parse_error();
            comment_.text.clear();
            // The character becomes the start of the comment, so "</3>" gives a comment with the
            // text "3".
            reconsume();
            state_ = State::BogusComment;
        }
    }

    void tag_name() {
        int c = next();
        if (is_space(c)) {
            state_ = State::BeforeAttributeName;
        } else if (c == '/') {
            state_ = State::SelfClosingStartTag;
        } else if (c == '>') {
            emit_tag();
        } else if (c == 0) {
            parse_error();
            tag_.name += kReplacement;
        } else if (c == kEof) {
            eof_in_tag();
        } else {
            tag_.name += lower(c);
        }
    }

    void before_attribute_name() {
        int c = next();
        if (is_space(c)) return;
        if (c == '/' || c == '>' || c == kEof) {
            // Leaves the end of the tag to after_attribute_name(), which deals with '/', '>' and
            // the end of the input.
            reconsume();
            state_ = State::AfterAttributeName;
        } else if (c == '=') {
            parse_error();
            start_attribute();
            // A leading '=' belongs to the name, so `<a =b>` has one attribute named "=b" with an
            // empty value.
            attribute_name_ += '=';
            state_ = State::AttributeName;
        } else {
            start_attribute();
            reconsume();
            state_ = State::AttributeName;
        }
    }

    void attribute_name() {
        int c = next();
        if (is_space(c) || c == '/' || c == '>' || c == kEof) {
            // Both ways out of the name make this check, because commit_attribute() relies on
            // attribute_duplicate_ being settled by then.
            check_attribute_name();
            reconsume();
            state_ = State::AfterAttributeName;
        } else if (c == '=') {
            check_attribute_name();
            state_ = State::BeforeAttributeValue;
        } else if (c == 0) {
            parse_error();
            attribute_name_ += kReplacement;
        } else {
            if (c == '"' || c == '\'' || c == '<') parse_error();
            attribute_name_ += lower(c);
        }
    }

    void after_attribute_name() {
        int c = next();
        if (is_space(c)) return;
        if (c == '/') {
            state_ = State::SelfClosingStartTag;
        } else if (c == '=') {
            state_ = State::BeforeAttributeValue;
        } else if (c == '>') {
            emit_tag();
        } else if (c == kEof) {
            eof_in_tag();
        } else {
            // Another name follows, so the previous attribute had no value and is committed with
            // an empty one.
            start_attribute();
            reconsume();
            state_ = State::AttributeName;
        }
    }

    void before_attribute_value() {
        int c = next();
        if (is_space(c)) return;
        if (c == '"' || c == '\'') {
            quote_ = static_cast<char>(c);
            state_ = State::AttributeValueQuoted;
        } else if (c == '>') {
            parse_error();
            // For `<a b=>` the open attribute is still committed, with an empty value.
            emit_tag();
        } else {
            reconsume();
            state_ = State::AttributeValueUnquoted;
        }
    }

    void attribute_value_quoted() {
        int c = next();
        if (c == quote_) {
            state_ = State::AfterAttributeValueQuoted;
        } else if (c == '&') {
            character_reference(true);
        } else if (c == 0) {
            parse_error();
            attribute_value_ += kReplacement;
        } else if (c == kEof) {
            eof_in_tag();
        } else {
            attribute_value_ += static_cast<char>(c);
        }
    }

    // A '/' has no case of its own, so it is part of the value: `<a b=c/>` gives b the value "c/"
    // and does not mark the tag as self-closing.
    void attribute_value_unquoted() {
        int c = next();
        if (is_space(c)) {
            state_ = State::BeforeAttributeName;
        } else if (c == '&') {
            character_reference(true);
        } else if (c == '>') {
            emit_tag();
        } else if (c == 0) {
            parse_error();
            attribute_value_ += kReplacement;
        } else if (c == kEof) {
            eof_in_tag();
        } else {
            if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') parse_error();
            attribute_value_ += static_cast<char>(c);
        }
    }

    void after_attribute_value_quoted() {
        int c = next();
        if (is_space(c)) {
            state_ = State::BeforeAttributeName;
        } else if (c == '/') {
            state_ = State::SelfClosingStartTag;
        } else if (c == '>') {
            emit_tag();
        } else if (c == kEof) {
            eof_in_tag();
        } else {
            parse_error();
            // Goes on as if a space had stood there, so `<a b="1"c>` has both b and c.
            reconsume();
            state_ = State::BeforeAttributeName;
        }
    }

    void self_closing_start_tag() {
        int c = next();
        if (c == '>') {
            tag_.self_closing = true;
            emit_tag();
        } else if (c == kEof) {
            eof_in_tag();
        } else {
            // A slash counts only directly before '>'. In `<a / b>` it is reported and dropped,
            // and b is read as an attribute.
            parse_error();
            reconsume();
            state_ = State::BeforeAttributeName;
        }
    }

    void bogus_comment() {
        int c = next();
        if (c == '>') {
            emit_comment();
        } else if (c == kEof) {
            // No fault is added at the end of the input, since each way into this state has
            // already reported one.
            emit(comment_);
            emit_end_of_file();
        } else if (c == 0) {
            parse_error();
            comment_.text += kReplacement;
        } else {
            comment_.text += static_cast<char>(c);
        }
    }

    void markup_declaration_open() {
        // Works by looking ahead instead of calling next(), so when nothing matches no character
        // is lost: "<!x>" becomes a comment with the text "x".
        comment_.text.clear();
        if (ahead_is("--")) {
            pos_ += 2;
            state_ = State::CommentStart;
        } else if (ahead_is_ignoring_case(pos_, "doctype")) {
            pos_ += 7;
            state_ = State::Doctype;
        } else if (ahead_is("[CDATA[")) {
            // Only foreign content has CDATA sections; in HTML it is a comment.
            pos_ += 7;
            parse_error();
            comment_.text = "[CDATA[";
            state_ = State::BogusComment;
        } else {
            parse_error();
            state_ = State::BogusComment;
        }
    }

    void comment_start() {
        int c = next();
        if (c == '-') {
            state_ = State::CommentStartDash;
        } else if (c == '>') {
            // "<!-->" is complete, empty and a fault. The next state does the same for "<!--->",
            // while "<!---->" closes through CommentEnd without one.
            parse_error();
            emit_comment();
        } else {
            reconsume();
            state_ = State::Comment;
        }
    }

    void comment_start_dash() {
        int c = next();
        if (c == '-') {
            state_ = State::CommentEnd;
        } else if (c == '>') {
            parse_error();
            emit_comment();
        } else if (c == kEof) {
            eof_in_comment();
        } else {
            comment_.text += '-';
            reconsume();
            state_ = State::Comment;
        }
    }

    void comment() {
        int c = next();
        if (c == '<') {
            comment_.text += '<';
            state_ = State::CommentLessThan;
        } else if (c == '-') {
            state_ = State::CommentEndDash;
        } else if (c == 0) {
            parse_error();
            comment_.text += kReplacement;
        } else if (c == kEof) {
            eof_in_comment();
        } else {
            comment_.text += static_cast<char>(c);
        }
    }

    void comment_less_than() {
        int c = next();
        if (c == '!') {
            comment_.text += '!';
            state_ = State::CommentLessThanBang;
        } else if (c == '<') {
            // Stays in this state, so the last '<' of several can still begin a nested "<!--".
            comment_.text += '<';
        } else {
            reconsume();
            state_ = State::Comment;
        }
    }

    void comment_less_than_bang() {
        int c = next();
        if (c == '-') {
            state_ = State::CommentLessThanBangDash;
        } else {
            reconsume();
            state_ = State::Comment;
        }
    }

    void comment_less_than_bang_dash() {
        int c = next();
        if (c == '-') {
            state_ = State::CommentLessThanBangDashDash;
        } else {
            reconsume();
            // The dash already read counts as the first of a closing pair. If none follows,
            // comment_end_dash() puts it back, so "<!-b" inside a comment keeps its dash.
            state_ = State::CommentEndDash;
        }
    }

    void comment_less_than_bang_dash_dash() {
        int c = next();
        // A nested opening is a fault unless '>' or the end follows. Its two dashes also count as
        // closing ones, so "<!-- a <!-->" is a whole comment with the text " a <!".
        if (c != '>' && c != kEof) parse_error();
        reconsume();
        state_ = State::CommentEnd;
    }

    void comment_end_dash() {
        int c = next();
        if (c == '-') {
            state_ = State::CommentEnd;
        } else if (c == kEof) {
            eof_in_comment();
        } else {
            // Dashes are not stored when read, because they may close the comment; the state
            // remembers them. A state that finds they do not close it puts them back, one here and
            // two in comment_end().
            comment_.text += '-';
            reconsume();
            state_ = State::Comment;
        }
    }

    void comment_end() {
        int c = next();
        if (c == '>') {
            emit_comment();
        } else if (c == '!') {
            state_ = State::CommentEndBang;
        } else if (c == '-') {
            // With a third dash the oldest becomes text and the last two stay pending, so
            // "<!--a--->" gives "a-".
            comment_.text += '-';
        } else if (c == kEof) {
            eof_in_comment();
        } else {
            comment_.text += "--";
            reconsume();
            state_ = State::Comment;
        }
    }

    void comment_end_bang() {
        int c = next();
        if (c == '-') {
            // The held-back "--!" turns out to be text, while the new dash may start another
            // closing pair.
            comment_.text += "--!";
            state_ = State::CommentEndDash;
        } else if (c == '>') {
            parse_error();
            emit_comment();
        } else if (c == kEof) {
            eof_in_comment();
        } else {
            comment_.text += "--!";
            reconsume();
            state_ = State::Comment;
        }
    }

    // DOCTYPE: one token; only the name is kept.

    void doctype() {
        // The token is reused, so the name of an earlier doctype would otherwise remain.
        doctype_.name.clear();
        int c = next();
        if (is_space(c)) {
            state_ = State::BeforeDoctypeName;
        } else if (c == '>') {
            // Put back so that before_doctype_name() reports the missing name and emits the token.
            reconsume();
            state_ = State::BeforeDoctypeName;
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            parse_error();
            // A missing space is a fault only: "<!DOCTYPEhtml>" still gets the name "html".
            reconsume();
            state_ = State::BeforeDoctypeName;
        }
    }

    void before_doctype_name() {
        int c = next();
        if (is_space(c)) return;
        if (c == '>') {
            parse_error();
            emit_doctype();
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            reconsume();
            state_ = State::DoctypeName;
        }
    }

    void doctype_name() {
        int c = next();
        if (is_space(c)) {
            state_ = State::AfterDoctypeName;
        } else if (c == '>') {
            emit_doctype();
        } else if (c == 0) {
            parse_error();
            doctype_.name += kReplacement;
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            doctype_.name += lower(c);
        }
    }

    void after_doctype_name() {
        int c = next();
        if (is_space(c)) return;
        if (c == '>') {
            emit_doctype();
        } else if (c == kEof) {
            eof_in_doctype();
        } else if (ahead_is_ignoring_case(last_, "public")) {
            // The first letter has already been read, so the keyword is matched and skipped from
            // last_, not from pos_. Both keywords have six letters.
            pos_ = last_ + 6;
            state_ = State::AfterDoctypePublicKeyword;
        } else if (ahead_is_ignoring_case(last_, "system")) {
            pos_ = last_ + 6;
            state_ = State::AfterDoctypeSystemKeyword;
        } else {
            parse_error();
            reconsume();
            state_ = State::BogusDoctype;
        }
    }

    // After PUBLIC or SYSTEM: whitespace, then a quoted identifier.
    void after_doctype_keyword(State before, State quoted) {
        int c = next();
        if (is_space(c)) {
            state_ = before;
        } else if (c == '"' || c == '\'') {
            // A missing space before the quote is reported, but the identifier is still read as
            // one.
            parse_error();
            quote_ = static_cast<char>(c);
            state_ = quoted;
        } else if (c == '>') {
            parse_error();
            emit_doctype();
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            parse_error();
            reconsume();
            state_ = State::BogusDoctype;
        }
    }

    void before_doctype_identifier(State quoted) {
        int c = next();
        if (is_space(c)) return;
        if (c == '"' || c == '\'') {
            quote_ = static_cast<char>(c);
            state_ = quoted;
        } else if (c == '>') {
            parse_error();
            emit_doctype();
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            parse_error();
            reconsume();
            state_ = State::BogusDoctype;
        }
    }

    // Follows the identifier only to find its end and drops its text. A '>' ends the whole doctype
    // even inside the quotes, so a missing quote cannot swallow the rest of the document.
    void doctype_identifier_quoted(State after) {
        int c = next();
        if (c == quote_) {
            state_ = after;
        } else if (c == 0) {
            parse_error();
        } else if (c == '>') {
            parse_error();
            emit_doctype();
        } else if (c == kEof) {
            eof_in_doctype();
        }
    }

    void after_doctype_public_identifier() {
        int c = next();
        if (is_space(c)) {
            state_ = State::BetweenDoctypeIdentifiers;
        } else if (c == '>') {
            emit_doctype();
        } else if (c == '"' || c == '\'') {
            // The system identifier may follow the public one. Without a space between them it is
            // a fault, which between_doctype_identifiers() does not report because it has seen the
            // space.
            parse_error();
            quote_ = static_cast<char>(c);
            state_ = State::DoctypeSystemIdentifierQuoted;
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            parse_error();
            reconsume();
            state_ = State::BogusDoctype;
        }
    }

    void between_doctype_identifiers() {
        int c = next();
        if (is_space(c)) return;
        if (c == '>') {
            emit_doctype();
        } else if (c == '"' || c == '\'') {
            quote_ = static_cast<char>(c);
            state_ = State::DoctypeSystemIdentifierQuoted;
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            parse_error();
            reconsume();
            state_ = State::BogusDoctype;
        }
    }

    void after_doctype_system_identifier() {
        int c = next();
        if (is_space(c)) return;
        if (c == '>') {
            emit_doctype();
        } else if (c == kEof) {
            eof_in_doctype();
        } else {
            parse_error();
            reconsume();
            state_ = State::BogusDoctype;
        }
    }

    // Skips to the next '>' and still emits the name read before. The end of the input adds no
    // fault, as each way into this state has reported one.
    void bogus_doctype() {
        int c = next();
        if (c == '>') {
            emit_doctype();
        } else if (c == 0) {
            parse_error();
        } else if (c == kEof) {
            emit(doctype_);
            emit_end_of_file();
        }
    }
};

}  // namespace

// Each call has a tokenizer of its own, so nothing carries over between documents. The sink is
// called on this thread, and the last token has been delivered when the call returns.
void tokenize_html(std::string_view input, HtmlTokenSink& sink) {
    Tokenizer tokenizer(input, sink);
    tokenizer.run();
}

}  // namespace zorv
