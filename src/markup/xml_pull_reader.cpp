// The XML pull reader: one event per call over a text in memory or a
// stream, checking characters, names, markup and namespace bindings.
#include "markup/xml_pull_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "support/utf8_text.hpp"

namespace zorv {
namespace {

// Text runs longer than this are delivered in pieces when reading a stream,
// so a huge text node does not have to sit in memory whole.
constexpr size_t kStreamTextPiece = 65536;
// Lower bound for one refill. Once more than 8192 bytes are held, refill asks for as many as it
// holds instead.
constexpr size_t kStreamReadAhead = 8192;

// ASCII bytes in character data: 0 plain, 1 stops the run, 2 not an XML
// character, 3 a ']' that may begin the forbidden "]]>".
constexpr std::array<uint8_t, 128> kTextClass = [] {
    std::array<uint8_t, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 2;
    // These three must be reset after the loop above, which marks the whole range below 0x20 as
    // not allowed. Entries left untouched stay 0, so ordinary bytes need no assignment.
    table['\t'] = table['\n'] = table['\r'] = 0;
    table['<'] = table['&'] = 1;
    table[']'] = 3;
    return table;
}();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the XML character at p: 0 when it is not one, -1 when the
// bytes stop inside a sequence that may still be completed.
int char_length(const char* p, const char* end, uint32_t* code_point = nullptr) {
    // The cast matters: a plain char may be signed, and a lead byte such as 0xC3 would then be
    // negative, compare below 0x80 and index the table out of range.
    auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
        if (code_point) *code_point = lead;
        return kTextClass[lead] == 2 ? 0 : 1;
    }
    // The lead byte alone fixes the expected length. 0x80 to 0xC1 are continuation bytes or could
    // only begin overlong forms, and 0xF5 upwards would exceed U+10FFFF, so both give 0.
    size_t want = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (want == 0) return 0;
    size_t have = static_cast<size_t>(end - p);
    if (have < want) {
        // A cut-off sequence is worth waiting for only while the bytes present could still belong
        // to it. E2 82 at the end gives -1, but E2 41 gives 0 at once because 0x41 is not a
        // continuation byte.
        for (size_t k = 1; k < have; ++k) {
            if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) return 0;
        }
        return -1;
    }
    std::string_view view(p, want);
    size_t len = utf8_sequence_length(view, 0);
    if (len == 0) return 0;
    uint32_t cp = utf8_decode(view, 0, len);
    // These two code points are well-formed UTF-8 but lie outside the XML character range.
    if (cp == 0xFFFE || cp == 0xFFFF) return 0;
    if (code_point) *code_point = cp;
    return static_cast<int>(len);
}

// The first byte of [p, end) that does not begin an XML character.
const char* first_invalid(const char* p, const char* end) {
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            if (kTextClass[static_cast<unsigned char>(*p)] == 2) return p;
            ++p;
            continue;
        }
        int len = char_length(p, end);
        // A sequence cut off by `end` counts as invalid here. Callers pass a range that stops at a
        // delimiter already found, so no later read could complete it.
        if (len <= 0) return p;
        p += len;
    }
    return end;
}

bool is_name_start(uint32_t c) {
    // The colon is accepted here because names are scanned whole, prefix included. Where it may
    // stand is decided afterwards by is_qualified_name.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(uint32_t c) {
    if (c < 0x80) return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
    return is_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The end of the XML name at p (p itself when none starts there). The bytes
// have already been checked to be XML characters.
const char* scan_name(const char* p, const char* end) {
    const char* q = p;
    while (q < end) {
        uint32_t cp;
        int len = char_length(q, end, &cp);
        // This test must come before cp is used, since char_length leaves cp unset when it returns
        // 0 or -1.
        if (len <= 0) break;
        if (q == p ? !is_name_start(cp) : !is_name_char(cp)) break;
        q += len;
    }
    return q;
}

// A name with at most one colon, and none at either end.
bool is_qualified_name(std::string_view name) {
    size_t colon = name.find(':');
    if (colon == std::string_view::npos) return true;
    // "a:b" passes with colon == 1. ":b" fails the first test, and "a:" fails the second because 1
    // + 1 equals its size.
    if (colon == 0 || colon + 1 == name.size()) return false;
    if (name.find(':', colon + 1) != std::string_view::npos) return false;
    // The local part must itself start a name (a digit may not follow the colon).
    std::string_view local = name.substr(colon + 1);
    return scan_name(local.data(), local.data() + local.size()) == local.data() + local.size();
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Only `a` is folded to lower case, so `b` must already be lower case: "XmL" matches "xml", but
// swapping the arguments would not match.
bool equals_ascii_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

// With at_end_ set from the start, next() does not reach refill(), so the empty source_ is not
// called and data_ keeps pointing at the caller's text.
XmlPullReader::XmlPullReader(std::string_view text) : data_(text), at_end_(true) {}

// data_ starts empty, so the first read_event answers NeedMore and thereby triggers the first
// read.
XmlPullReader::XmlPullReader(XmlByteSource source) : source_(std::move(source)), at_end_(false) {}

XmlPullReader::Step XmlPullReader::failure(std::string description, size_t at) {
    // `at` is an index into data_, whose first byte is number discarded_ of the whole input. With
    // 8192 bytes discarded and at == 10, the message says byte 8202.
    error_ = std::move(description) + " at byte " + std::to_string(discarded_ + at);
    return Step::Failed;
}

// Reads ahead at least as much as is already held, so a construct that
// spans many reads is scanned a bounded number of times.
bool XmlPullReader::refill() {
    if (pos_ > 0) {
        // Dropping the consumed bytes shifts the rest, so views into owned_ from earlier events
        // stop being valid here. pos_ and discarded_ must change together with it, or error
        // positions would drift.
        owned_.erase(0, pos_);
        discarded_ += pos_;
        pos_ = 0;
    }
    // Holding 10000 unconsumed bytes asks for at least 10000 more, so the buffer at least doubles
    // each time one construct needs another read. Rescanning it from its start then costs linear
    // work overall.
    size_t target = std::max(kStreamReadAhead, owned_.size());
    size_t appended = 0;
    while (appended < target) {
        auto got = source_(owned_);
        if (!got) {
            error_ = std::move(got).error();
            // The source may have grown owned_ before it failed, which can move its storage, so
            // the view is renewed on this path as well.
            data_ = owned_;
            return false;
        }
        if (*got == 0) {
            // Only an answer of 0 ends the input; a short read just continues the loop. Bytes
            // gathered before the 0 are still published below.
            at_end_ = true;
            break;
        }
        appended += *got;
    }
    data_ = owned_;
    return true;
}

Result<XmlEvent, std::string> XmlPullReader::next() {
    if (stopped_) return fail(std::string("reading stops at a document type declaration"));
    // An empty-element tag keeps its bindings until this point so that the caller can resolve its
    // names after receiving the event. They must go before anything else is read.
    if (pending_pop_) {
        pending_pop_ = false;
        pop_scope();
    }
    // A step that answers NeedMore leaves pos_ at the start of its construct, so after a refill
    // the same construct is simply read again from its beginning.
    for (;;) {
        XmlEvent event;
        Step step = read_event(event);
        if (step == Step::Done) return event;
        if (step == Step::Failed) return fail(error_);
        // A failed refill has filled error_ with the source's own message, which takes precedence
        // over the generic one.
        if (at_end_ || !refill()) return fail(error_.empty() ? std::string("unexpected end of input") : error_);
    }
}

XmlPullReader::Step XmlPullReader::read_event(XmlEvent& event) {
    if (!started_) {
        // Fewer than three bytes cannot settle whether a byte order mark is present. At the end of
        // input the test is skipped, so a one-byte document still gets through.
        if (data_.size() - pos_ < 3 && !at_end_) return Step::NeedMore;
        // The mark is stepped over through pos_, so it still counts in the byte positions of later
        // errors.
        if (data_.substr(pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
        started_ = true;
    }
    if (pos_ == data_.size()) {
        if (!at_end_) return Step::NeedMore;
        // Open elements are not examined here; depth() tells the caller whether some are still
        // waiting for their end tag.
        event.kind = XmlEventKind::End;
        return Step::Done;
    }
    char c = data_[pos_];
    if (c == '<') return read_markup(event);
    if (c == '&') return read_reference(event);
    return read_text(event);
}

// Scans from pos_ to the next '<' or '&' and hands out a view of the raw run. On a stream, a run
// that reaches the end of the buffer goes to short_run, which either waits or delivers a piece.
XmlPullReader::Step XmlPullReader::read_text(XmlEvent& event) {
    const char* begin = data_.data() + pos_;
    const char* end = data_.data() + data_.size();
    const char* p = begin;
    while (p < end) {
        auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            uint8_t kind = kTextClass[byte];
            if (kind == 0) {
                ++p;
                continue;
            }
            if (kind == 1) break;
            if (kind == 2) return failure("character not allowed in XML", pos_ + static_cast<size_t>(p - begin));
            // Two more bytes are needed to tell a plain ']' from "]]>". At the end of input there
            // are none to wait for, and the bracket is plain text.
            if (end - p < 3 && !at_end_) goto short_run;
            if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
                return failure("']]>' in character data", pos_ + static_cast<size_t>(p - begin));
            }
            ++p;
            continue;
        }
        int len = char_length(p, end);
        // A character split between two reads is left whole for later: p stays on its lead byte,
        // so a delivered piece ends before it.
        if (len < 0 && !at_end_) goto short_run;
        if (len <= 0) return failure("invalid UTF-8 or character in text", pos_ + static_cast<size_t>(p - begin));
        p += len;
    }
    // Reaching the end of the buffer does not prove the run is over; only a stop byte or the real
    // end of input does.
    if (p == end && !at_end_) goto short_run;
    event.kind = XmlEventKind::Text;
    event.text = std::string_view(begin, static_cast<size_t>(p - begin));
    pos_ += event.text.size();
    return Step::Done;

short_run:
    // More may follow: wait for it unless the run is long enough to hand
    // out a piece that ends on a whole character, not on a CR or a ']'.
    if (static_cast<size_t>(p - begin) < kStreamTextPiece) return Step::NeedMore;
    while (p > begin && (p[-1] == '\r' || p[-1] == ']')) --p;
    // A long run made up wholly of CR and ']' leaves nothing to deliver. An empty Text event would
    // not advance pos_, so more input is requested instead.
    if (p == begin) return Step::NeedMore;
    event.kind = XmlEventKind::Text;
    event.text = std::string_view(begin, static_cast<size_t>(p - begin));
    pos_ += event.text.size();
    return Step::Done;
}

// Finds the ';' and reports what lies between, so "&#65;" yields "#65" and "&lt;" yields "lt".
// Whether that name means anything is left to append_xml_reference.
XmlPullReader::Step XmlPullReader::read_reference(XmlEvent& event) {
    size_t start = pos_ + 1;
    size_t i = start;
    while (i < data_.size()) {
        char c = data_[i];
        if (c == ';') break;
        // Stopping at these characters catches a bare '&' early, as in "a & b", instead of
        // searching on for a ';' that belongs to later text.
        if (c == '<' || c == '&' || is_space(c)) return failure("'&' does not start a reference closed by ';'", pos_);
        ++i;
    }
    if (i == data_.size()) {
        if (!at_end_) return Step::NeedMore;
        return failure("'&' does not start a reference closed by ';'", pos_);
    }
    const char* name = data_.data() + start;
    if (first_invalid(name, data_.data() + i) != data_.data() + i) {
        return failure("invalid UTF-8 or character in reference", start);
    }
    event.kind = XmlEventKind::Reference;
    event.text = data_.substr(start, i - start);
    pos_ = i + 1;
    return Step::Done;
}

XmlPullReader::Step XmlPullReader::read_markup(XmlEvent& event) {
    std::string_view rest = data_.substr(pos_);
    // Nine bytes is the length of the longest openers, "<![CDATA[" and "<!DOCTYPE". With fewer, a
    // stream could have such an opener cut short and mistaken for an invalid declaration. At the
    // end of input shorter markup such as "</a>" is read as it is.
    if (rest.size() < 9 && !at_end_) return Step::NeedMore;
    if (starts_with(rest, "</")) return read_end_tag(event);
    if (starts_with(rest, "<?")) return read_processing_instruction(event);
    if (starts_with(rest, "<!--")) return read_until("<!--", "--", XmlEventKind::Comment, event);
    if (starts_with(rest, "<![CDATA[")) return read_until("<![CDATA[", "]]>", XmlEventKind::CData, event);
    if (starts_with(rest, "<!DOCTYPE")) {
        // Reported on sight; nothing of its body is looked at.
        event.kind = XmlEventKind::Doctype;
        event.text = {};
        // pos_ stays on the '<', and this flag makes each later call of next() fail instead of
        // reading on.
        stopped_ = true;
        return Step::Done;
    }
    // This must follow the comment, CDATA and DOCTYPE tests, which share the "<!" prefix.
    if (starts_with(rest, "<!")) return failure("invalid markup declaration", pos_);
    return read_tag(event);
}

// Comments and CDATA sections: the content up to the terminator, checked
// to be XML characters. In a comment "--" may only end it.
XmlPullReader::Step XmlPullReader::read_until(std::string_view opener, std::string_view terminator,
                                              XmlEventKind kind, XmlEvent& event) {
    bool comment = kind == XmlEventKind::Comment;
    // The search starts behind the opener, so in "<!-->" the opener's own dashes do not count as
    // the terminator.
    size_t start = pos_ + opener.size();
    size_t found = data_.find(terminator, start);
    // A comment is searched for by "--" alone, so one more byte must be present before the test
    // for '>' may read data_[found + 2].
    if (found == std::string_view::npos || (comment && found + 2 >= data_.size())) {
        if (!at_end_) return Step::NeedMore;
        return failure(comment ? "unclosed comment" : "unclosed CDATA section", pos_);
    }
    if (comment && data_[found + 2] != '>') return failure("'--' inside a comment", found);
    if (comment && found > start && data_[found - 1] == '-') return failure("'-' before the end of a comment", found);
    const char* bad = first_invalid(data_.data() + start, data_.data() + found);
    if (bad != data_.data() + found) {
        return failure("invalid UTF-8 or character", static_cast<size_t>(bad - data_.data()));
    }
    event.kind = kind;
    event.text = data_.substr(start, found - start);
    // The comment terminator passed in has only two characters, so the '>' is added here: 3 for
    // "-->", and also 3 for "]]>" through its size.
    pos_ = found + (comment ? 3 : terminator.size());
    return Step::Done;
}

XmlPullReader::Step XmlPullReader::read_processing_instruction(XmlEvent& event) {
    size_t start = pos_ + 2;
    // Quotes have no meaning in this search: the first "?>" ends the instruction even if it stands
    // inside a quoted value.
    size_t close = data_.find("?>", start);
    if (close == std::string_view::npos) {
        if (!at_end_) return Step::NeedMore;
        return failure("unclosed processing instruction", pos_);
    }
    const char* base = data_.data();
    // Must precede scan_name, which relies on the bytes being checked and would otherwise just
    // stop at a bad byte and give a less exact error.
    const char* bad = first_invalid(base + start, base + close);
    if (bad != base + close) return failure("invalid UTF-8 or character", static_cast<size_t>(bad - base));
    const char* target_end = scan_name(base + start, base + close);
    std::string_view target(base + start, static_cast<size_t>(target_end - (base + start)));
    if (target.empty()) return failure("processing instruction without a target", pos_);
    // Under namespaces a target is a name without a colon.
    if ((target_end != base + close && !is_space(*target_end)) || target.find(':') != std::string_view::npos) {
        return failure("invalid processing instruction target", pos_);
    }
    // The white space after the target stays in the body. For <?xml version="1.0"?> the body
    // begins with a space, which pseudo_attribute requires before each name.
    std::string_view body = data_.substr(start + target.size(), close - start - target.size());
    pos_ = close + 2;
    // Only the exact lower-case spelling is a declaration. Other spellings such as "XML" fall to
    // the next branch and fail.
    if (target == "xml") {
        event.kind = XmlEventKind::Declaration;
        declaration_ = body;
    } else if (equals_ascii_blind(target, "xml")) {
        return failure("reserved processing instruction target", start);
    } else {
        event.kind = XmlEventKind::ProcessingInstruction;
    }
    event.text = body;
    return Step::Done;
}

// Works in two passes: first the closing '>' is found and the characters checked, then name,
// attributes and namespaces are taken from the complete tag. NeedMore can arise only in the first
// pass, before any reader state has changed.
XmlPullReader::Step XmlPullReader::read_tag(XmlEvent& event) {
    const char* base = data_.data();
    const char* begin = base + pos_;
    const char* end = base + data_.size();
    const char* p = begin + 1;
    char quote = 0;
    // Find the closing '>' outside quotes, checking every character.
    while (p < end) {
        auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            if (kTextClass[byte] == 2) return failure("character not allowed in XML", static_cast<size_t>(p - base));
            // Tested before the quote state, so a '<' inside an attribute value is refused as
            // well.
            if (*p == '<') return failure("'<' inside a tag", static_cast<size_t>(p - base));
            // Inside quotes only the same quote character has an effect. In <a b="x>y'z"> the
            // first '>' and the apostrophe are passed over.
            if (quote != 0) {
                if (*p == quote) quote = 0;
            } else if (*p == '"' || *p == '\'') {
                quote = *p;
            } else if (*p == '>') {
                break;
            }
            ++p;
            continue;
        }
        int len = char_length(p, end);
        if (len < 0 && !at_end_) return Step::NeedMore;
        if (len <= 0) return failure("invalid UTF-8 or character in tag", static_cast<size_t>(p - base));
        p += len;
    }
    if (p == end) {
        if (!at_end_) return Step::NeedMore;
        return failure("unclosed tag", pos_);
    }
    const char* close = p;
    const char* name_end = scan_name(begin + 1, close);
    std::string_view name(begin + 1, static_cast<size_t>(name_end - begin - 1));
    if (name.empty()) return failure("invalid element name", pos_);
    // The '/' is let through for <a/>. In <a/b> it is let through too, and parse_attributes then
    // records the missing white space.
    if (name_end != close && !is_space(*name_end) && *name_end != '/') {
        return failure("invalid character in element name", static_cast<size_t>(name_end - base));
    }
    if (!is_qualified_name(name)) return failure("invalid qualified name '" + std::string(name) + "'", pos_);
    bool empty = close[-1] == '/' && close - 1 >= name_end;
    const char* region_end = empty ? close - 1 : close;
    // The region runs from the end of the name to the '>' or the closing '/': for <a b="1"/> it is
    // ' b="1"'. A malformed list still returns Done, so the tag is reported along with
    // attribute_error_.
    Step parsed = parse_attributes(std::string_view(name_end, static_cast<size_t>(region_end - name_end)));
    if (parsed != Step::Done) return parsed;
    // Has to run before the element is pushed below, because the binding level is computed as the
    // current depth plus one.
    Step declared = declare_namespaces();
    if (declared != Step::Done) return declared;
    pos_ = static_cast<size_t>(close - base) + 1;
    event.text = name;
    if (empty) {
        event.kind = XmlEventKind::EmptyTag;
        // The element is not pushed, so depth() does not change. Its bindings lie one level above
        // the open elements, which is what makes pop_scope remove them on the next call.
        pending_pop_ = true;
    } else {
        event.kind = XmlEventKind::StartTag;
        // Open names are copied end to end because data_ may be refilled before the end tag
        // arrives. <ab><c> gives "abc" with ends {2, 3}, avoiding a string of its own for each
        // element.
        open_names_.append(name);
        open_ends_.push_back(open_names_.size());
    }
    return Step::Done;
}

// Attributes of one tag; a malformed list is recorded, not fatal here, so
// the caller can report it in its own terms.
XmlPullReader::Step XmlPullReader::parse_attributes(std::string_view region) {
    // Both results belong to one tag, so they are cleared together. Attributes read before an
    // error stay available, and declare_namespaces still processes them.
    attributes_.clear();
    attribute_error_.reset();
    const char* p = region.data();
    const char* end = p + region.size();
    std::unordered_set<std::string_view> seen;
    auto stop = [&](std::string text) {
        attribute_error_ = std::move(text);
        return Step::Done;
    };
    for (;;) {
        const char* before = p;
        while (p < end && is_space(*p)) ++p;
        if (p == end) return Step::Done;
        // No white space was skipped, so something directly follows the name or the previous
        // value, as in a="1"b="2".
        if (p == before) return stop("white space required before an attribute");
        const char* name_end = scan_name(p, end);
        std::string_view name(p, static_cast<size_t>(name_end - p));
        if (name.empty()) return stop("invalid attribute name");
        if (!is_qualified_name(name)) return stop("invalid qualified attribute name '" + std::string(name) + "'");
        p = name_end;
        while (p < end && is_space(*p)) ++p;
        if (p == end || *p != '=') return stop("expected '=' after attribute '" + std::string(name) + "'");
        ++p;
        while (p < end && is_space(*p)) ++p;
        if (p == end || (*p != '"' && *p != '\'')) {
            return stop("value of attribute '" + std::string(name) + "' must be quoted");
        }
        char quote = *p++;
        const char* value_end = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
        if (value_end == nullptr) return stop("unclosed value of attribute '" + std::string(name) + "'");
        bool duplicate = false;
        // Short lists are compared pairwise without hashing. From the 17th attribute on, the set
        // takes over, which keeps a tag with thousands of attributes from costing quadratic time.
        if (attributes_.size() < 16) {
            for (const XmlAttribute& earlier : attributes_) duplicate = duplicate || earlier.name == name;
        } else {
            // Runs once, when 16 attributes are already stored, to put their names in the set. The
            // insert below then both tests and records the new name.
            if (seen.empty()) {
                for (const XmlAttribute& earlier : attributes_) seen.insert(earlier.name);
            }
            duplicate = !seen.insert(name).second;
        }
        if (duplicate) return stop("duplicate attribute '" + std::string(name) + "'");
        attributes_.push_back({name, std::string_view(p, static_cast<size_t>(value_end - p))});
        p = value_end + 1;
    }
}

// Bindings declared by the tag just read, in scope until its element ends.
XmlPullReader::Step XmlPullReader::declare_namespaces() {
    // The depth this element will have once pushed. For a child of the root open_ends_ holds one
    // entry, so its bindings get level 2.
    size_t level = open_ends_.size() + 1;
    for (const XmlAttribute& attribute : attributes_) {
        std::string_view prefix;
        if (attribute.name == "xmlns") {
            prefix = "";
        } else if (starts_with(attribute.name, "xmlns:")) {
            prefix = attribute.name.substr(6);
        } else {
            continue;
        }
        std::string uri;
        // The value is normalized before the comparisons below, so a reserved name written with
        // character references is still recognized. Unlike a malformed attribute list, an error
        // here ends the reading.
        auto normalized = append_xml_attribute_value(uri, attribute.raw_value);
        if (!normalized) return failure("invalid namespace declaration: " + normalized.error(), pos_);
        std::string shown(attribute.name);
        if (prefix == "xmlns") return failure("the prefix xmlns cannot be declared", pos_);
        if (prefix == "xml") {
            // Declaring xml with its own namespace name is allowed but stores nothing, since
            // resolve_attribute knows that prefix without a binding.
            if (uri != kXmlNamespace) return failure("the prefix xml cannot be rebound", pos_);
            continue;
        }
        if (uri == kXmlNamespace || uri == kXmlnsNamespace) {
            return failure("reserved namespace name bound by " + shown, pos_);
        }
        // An empty value is accepted only for the default namespace. It is stored like other
        // bindings, so that it hides an outer default until the element ends.
        if (!prefix.empty() && uri.empty()) return failure("empty namespace name for " + shown, pos_);
        bindings_.push_back({std::string(prefix), std::move(uri), level});
        // Checked after the push, so 128 bindings pass and the 129th fails. All open elements
        // count together, including bindings hidden by inner ones.
        if (bindings_.size() > kXmlMaxNamespaceBindings) {
            return failure("more than " + std::to_string(kXmlMaxNamespaceBindings) + " namespace bindings in scope",
                           pos_);
        }
    }
    return Step::Done;
}

// Bindings are pushed in order of rising depth, so those of closed elements are all at the back.
// Callers must have brought open_ends_ to its new size first.
void XmlPullReader::pop_scope() {
    while (!bindings_.empty() && bindings_.back().depth > open_ends_.size()) bindings_.pop_back();
}

XmlPullReader::Step XmlPullReader::read_end_tag(XmlEvent& event) {
    // An end tag has no quoted values, so the first '>' closes it.
    size_t close = data_.find('>', pos_ + 2);
    if (close == std::string_view::npos) {
        if (!at_end_) return Step::NeedMore;
        return failure("unclosed end tag", pos_);
    }
    const char* base = data_.data();
    const char* bad = first_invalid(base + pos_ + 2, base + close);
    if (bad != base + close) return failure("invalid UTF-8 or character in tag", static_cast<size_t>(bad - base));
    const char* name_end = scan_name(base + pos_ + 2, base + close);
    std::string_view name(base + pos_ + 2, static_cast<size_t>(name_end - (base + pos_ + 2)));
    const char* p = name_end;
    while (p < base + close && is_space(*p)) ++p;
    // White space may follow the name but not precede it: "</a >" is accepted and "</ a>" is
    // malformed.
    if (name.empty() || p != base + close) return failure("malformed end tag", pos_);
    if (open_ends_.empty()) return failure("end tag </" + std::string(name) + "> without an open element", pos_);
    // The innermost name begins where the one before it ends. With "abc" and ends {2, 3} the start
    // is 2 and the name is "c"; a lone root starts at 0.
    size_t open_start = open_ends_.size() > 1 ? open_ends_[open_ends_.size() - 2] : 0;
    std::string_view open(open_names_.data() + open_start, open_ends_.back() - open_start);
    if (open != name) {
        return failure("end tag </" + std::string(name) + "> does not match <" + std::string(open) + ">", pos_);
    }
    open_names_.resize(open_start);
    open_ends_.pop_back();
    // After open_ends_ has shrunk, this removes the element's own bindings, so they are already
    // out of scope when the EndTag event reaches the caller.
    pop_scope();
    event.kind = XmlEventKind::EndTag;
    event.text = name;
    pos_ = close + 1;
    return Step::Done;
}

XmlNameResolution XmlPullReader::resolve_element(std::string_view qualified_name) const {
    XmlNameResolution resolution;
    size_t colon = qualified_name.find(':');
    if (colon == std::string_view::npos) {
        resolution.local_name = qualified_name;
        // Searched from the innermost binding outwards, and the first default found decides. If
        // its URI is empty, the default was undeclared and the name stays Unbound.
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (!it->prefix.empty()) continue;
            if (!it->uri.empty()) {
                resolution.kind = XmlNameResolution::Kind::Bound;
                // The view points into the string held in bindings_, so it must not be kept across
                // a call of next(), which may drop or move that binding.
                resolution.namespace_uri = it->uri;
            }
            break;
        }
        return resolution;
    }
    // Prefixed names follow the same rules for elements and attributes; only the unprefixed case
    // differs.
    return resolve_attribute(qualified_name);
}

XmlNameResolution XmlPullReader::resolve_attribute(std::string_view qualified_name) const {
    XmlNameResolution resolution;
    size_t colon = qualified_name.find(':');
    if (colon == std::string_view::npos) {
        resolution.local_name = qualified_name;
        // An attribute without a prefix stays Unbound even where a default namespace is in force.
        return resolution;
    }
    resolution.prefix = qualified_name.substr(0, colon);
    resolution.local_name = qualified_name.substr(colon + 1);
    resolution.kind = XmlNameResolution::Kind::Bound;
    if (resolution.prefix == "xml") {
        resolution.namespace_uri = kXmlNamespace;
        return resolution;
    }
    if (resolution.prefix == "xmlns") {
        resolution.namespace_uri = kXmlnsNamespace;
        return resolution;
    }
    // The search runs from the back, so a prefix redeclared on an inner element hides the outer
    // binding.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->prefix == resolution.prefix) {
            resolution.namespace_uri = it->uri;
            return resolution;
        }
    }
    // The prefix and local name remain filled in, so the caller can name the unknown prefix in its
    // own message.
    resolution.kind = XmlNameResolution::Kind::UnknownPrefix;
    return resolution;
}

namespace {

// The declaration's pseudo-attributes in the only order XML 1.0 allows,
// each at most once; a name outside this list is malformed.
constexpr std::array<std::string_view, 3> kDeclarationNames{"version", "encoding", "standalone"};

size_t declaration_name_rank(std::string_view name) {
    for (size_t rank = 0; rank < kDeclarationNames.size(); ++rank) {
        if (kDeclarationNames[rank] == name) return rank;
    }
    // One past the last rank means an unknown name.
    return kDeclarationNames.size();
}

}  // namespace

// One pseudo-attribute of the declaration: absent, its value, or an error
// when the list is malformed anywhere. The whole list is read every time so
// that a repeated, unknown or misplaced name never slips through.
Result<std::optional<std::string_view>, std::string> XmlPullReader::pseudo_attribute(std::string_view wanted,
                                                                                      bool must_be_first) const {
    std::string_view text = declaration_;
    std::optional<std::string_view> found;
    size_t next_rank = 0;
    size_t i = 0;
    for (size_t index = 0;; ++index) {
        size_t before = i;
        while (i < text.size() && is_space(text[i])) ++i;
        // The only successful way out for a well-formed list. An empty declaration gets here at
        // once and yields "absent".
        if (i == text.size()) return found;
        if (i == before) return fail(std::string("malformed XML declaration"));
        size_t name_start = i;
        while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) ++i;
        std::string_view name = text.substr(name_start, i - name_start);
        while (i < text.size() && is_space(text[i])) ++i;
        if (name.empty() || i == text.size() || text[i] != '=') return fail(std::string("malformed XML declaration"));
        ++i;
        while (i < text.size() && is_space(text[i])) ++i;
        if (i == text.size() || (text[i] != '"' && text[i] != '\'')) {
            return fail("value of '" + std::string(name) + "' in the XML declaration must be quoted");
        }
        char quote = text[i++];
        size_t close = text.find(quote, i);
        if (close == std::string_view::npos) return fail(std::string("malformed XML declaration"));
        std::string_view value = text.substr(i, close - i);
        i = close + 1;
        // Answers "absent" before the order is judged, so declaration_version can report that
        // version must come first rather than a general malformed declaration.
        if (must_be_first && index == 0 && name != wanted) return std::optional<std::string_view>{};
        size_t rank = declaration_name_rank(name);
        // next_rank enforces order and uniqueness at once. After version (0) it is 1, so
        // standalone (2) may follow directly; a second version would have 0 < 1 and fails.
        if (rank == kDeclarationNames.size() || rank < next_rank) return fail(std::string("malformed XML declaration"));
        next_rank = rank + 1;
        // No return here: the rest of the list must still be read, so an error after the wanted
        // name is reported too.
        if (name == wanted) found = value;
    }
}

Result<std::string_view, std::string> XmlPullReader::declaration_version() const {
    auto found = pseudo_attribute("version", true);
    if (!found) return fail(std::move(found).error());
    // The outer result carries a malformed list, the inner optional a missing version; both become
    // errors for the caller.
    if (!*found) return fail(std::string("XML declaration must begin with version"));
    return **found;
}

Result<std::optional<std::string_view>, std::string> XmlPullReader::declaration_encoding() const {
    return pseudo_attribute("encoding", false);
}

Result<std::optional<std::string_view>, std::string> XmlPullReader::declaration_standalone() const {
    return pseudo_attribute("standalone", false);
}

void append_xml_line_normalized(std::string& out, std::string_view text) {
    size_t i = 0;
    for (;;) {
        size_t cr = text.find('\r', i);
        if (cr == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, cr - i));
        out.push_back('\n');
        i = cr + 1;
        // Takes the LF of a CR LF pair together with its CR: "a\r\nb\rc" becomes "a\nb\nc". A pair
        // split over two calls would give two line ends, which is why read_text holds back a
        // trailing CR.
        if (i < text.size() && text[i] == '\n') ++i;
    }
}

Status<std::string> append_xml_reference(std::string& out, std::string_view name) {
    if (!name.empty() && name[0] == '#') {
        // Only a lower-case x marks hexadecimal. In "#X41" the X is taken as a digit and the
        // reference fails.
        bool hex = name.size() > 1 && name[1] == 'x';
        std::string_view digits = name.substr(hex ? 2 : 1);
        uint32_t cp = 0;
        bool valid = !digits.empty();
        for (char c : digits) {
            int digit = c >= '0' && c <= '9'                  ? c - '0'
                        : hex && c >= 'a' && c <= 'f'         ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                                              : -1;
            if (digit < 0) valid = false;
            if (!valid) break;
            // For "#x41" cp goes 0, 4, 65. The limit is tested after each digit, so cp is at most
            // 0x10FFFF before the next multiplication and 32 bits cannot overflow, however many
            // digits follow.
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            if (cp > 0x10FFFF) valid = false;
        }
        bool is_char = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                       (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        // A number that is in range but not an XML character, such as "#0" or a surrogate, fails
        // too. Nothing has been appended to `out` at this point.
        if (!valid || !is_char) return fail("invalid character reference &" + std::string(name) + ";");
        utf8_append(out, cp);
        return Unit{};
    }
    if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "amp") out.push_back('&');
    else if (name == "apos") out.push_back('\'');
    else if (name == "quot") out.push_back('"');
    else return fail("unknown entity &" + std::string(name) + ";");
    return Unit{};
}

// Copies plain runs whole and treats '&', '<' and white space one at a time. On failure `out`
// keeps what was appended before the error, so callers should discard it.
Status<std::string> append_xml_attribute_value(std::string& out, std::string_view raw) {
    size_t i = 0;
    while (i < raw.size()) {
        size_t run = i;
        while (run < raw.size()) {
            char c = raw[run];
            if (c == '&' || c == '<' || c == '\t' || c == '\n' || c == '\r') break;
            ++run;
        }
        out.append(raw.substr(i, run - i));
        if (run == raw.size()) break;
        char c = raw[run];
        i = run + 1;
        if (c == '&') {
            size_t semi = raw.find(';', i);
            if (semi == std::string_view::npos) return fail(std::string("'&' does not start a reference closed by ';'"));
            // The resolved character goes straight to `out` and is not looked at again. A
            // reference "&#10;" therefore stays a line feed, while a literal one becomes a space,
            // and "&lt;" does not trip the '<' test.
            auto resolved = append_xml_reference(out, raw.substr(i, semi - i));
            if (!resolved) return resolved;
            i = semi + 1;
        } else if (c == '<') {
            return fail(std::string("'<' in an attribute value"));
        } else {
            // CR LF counts as one line end and gives one space; other white space gives one space
            // per character, without collapsing runs.
            if (c == '\r' && i < raw.size() && raw[i] == '\n') ++i;
            out.push_back(' ');
        }
    }
    return Unit{};
}

}  // namespace zorv
