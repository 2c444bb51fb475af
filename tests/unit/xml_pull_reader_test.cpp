// The XML pull reader: its events, namespace scopes and errors, the same
// from memory as from a stream cut at every byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/xml_pull_reader.hpp"

namespace zorv {
namespace {

// Serves a text `step` bytes per read.
XmlByteSource chunks_of(std::string text, size_t step) {
    // The closure owns the text and the position, and is mutable so that the position advances
    // between calls. It appends to out without clearing it and returns the count added; 0 means
    // the end, so step must be at least 1.
    return [text = std::move(text), step, at = size_t{0}](std::string& out) mutable -> Result<size_t, std::string> {
        size_t n = std::min(step, text.size() - at);
        out.append(text, at, n);
        at += n;
        return n;
    };
}

const char* kind_name(XmlEventKind kind) {
    // There is no default label, so a compiler that checks switches over enums can point at a kind
    // added later.
    switch (kind) {
        case XmlEventKind::StartTag: return "start";
        case XmlEventKind::EmptyTag: return "empty";
        case XmlEventKind::EndTag: return "end";
        case XmlEventKind::Text: return "text";
        case XmlEventKind::CData: return "cdata";
        case XmlEventKind::Comment: return "comment";
        case XmlEventKind::Declaration: return "decl";
        case XmlEventKind::ProcessingInstruction: return "pi";
        case XmlEventKind::Doctype: return "doctype";
        case XmlEventKind::Reference: return "ref";
        case XmlEventKind::End: return "eof";
    }
    return "?";
}

// Every event as one line: kind, text, and for tags the attributes and
// the namespace of the element name; consecutive text pieces joined.
std::string transcript(XmlPullReader& reader) {
    // Text pieces are joined because a stream may split one run differently from memory; without
    // that, the two transcripts could differ where the content does not.
    std::string out;
    std::string text;
    bool in_text = false;
    for (;;) {
        auto event = reader.next();
        bool is_text = event && event->kind == XmlEventKind::Text;
        // A run of text is written out once something else follows, an error included, so text
        // delivered before a failure still shows in the transcript.
        if (in_text && !is_text) out += "text [" + text + "]\n";
        in_text = is_text;
        if (!event) return out + "error: " + event.error() + "\n";
        if (is_text) {
            text += event->text;
            continue;
        }
        text.clear();
        out += kind_name(event->kind);
        out += " [";
        out += event->text;
        out += "]";
        if (event->kind == XmlEventKind::StartTag || event->kind == XmlEventKind::EmptyTag) {
            // Names are resolved before the next call to next(), while the scope is still that of
            // this tag.
            XmlNameResolution name = reader.resolve_element(event->text);
            out += " ns=" + std::string(name.namespace_uri);
            for (const XmlAttribute& attribute : reader.attributes()) {
                out += " " + std::string(attribute.name) + "=" + std::string(attribute.raw_value);
            }
            // An attribute error does not end the loop: the tag is a valid event, and the error is
            // noted beside it.
            if (reader.attribute_error()) out += " attribute-error: " + *reader.attribute_error();
        }
        out += "\n";
        // Success ends only here, at the end event; reading that stops early returns through the
        // error branch above.
        if (event->kind == XmlEventKind::End) return out;
    }
}

std::string from_memory(std::string_view text) {
    XmlPullReader reader(text);
    return transcript(reader);
}

TEST(XmlPullReader, DeliversEachKindOfEvent) {
    std::string doc =
        "\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><?pi body?>\n"
        "<r a='1' b=\"x&amp;y\"><e/>t&lt;&#65;<![CDATA[<&]]></r>";
    // The byte order mark leaves no event, and the declaration and the instruction appear without
    // their target names. Nothing is expanded: the attribute keeps its raw reference, and
    // references in text arrive as events of their own, between the pieces around them. Markup
    // characters inside CDATA are plain content.
    EXPECT_EQ(from_memory(doc),
              "decl [ version='1.0']\n"
              "comment [ c ]\n"
              "pi [ body]\n"
              "text [\n]\n"
              "start [r] ns= a=1 b=x&amp;y\n"
              "empty [e] ns=\n"
              "text [t]\n"
              "ref [lt]\n"
              "ref [#65]\n"
              "cdata [<&]\n"
              "end [r]\n"
              "eof []\n");
}

TEST(XmlPullReader, ReportsWhatCallersJudge) {
    // A second root, text after it and open elements at the end are the
    // caller's to refuse; a document type is one event, its body unread.
    EXPECT_EQ(from_memory("<a/><b/>x"), "empty [a] ns=\nempty [b] ns=\ntext [x]\neof []\n");
    EXPECT_EQ(from_memory("<a>"), "start [a] ns=\neof []\n");
    // The event carries no text, and the following call to next() fails, so the entity declaration
    // is not reported and the element after it is not reached.
    EXPECT_EQ(from_memory("<!DOCTYPE a SYSTEM 'file:///etc/passwd' [<!ENTITY x 'y'>]><a/>"), "doctype []\n"
              "error: reading stops at a document type declaration\n");
}

TEST(XmlPullReader, RefusesMalformedMarkup) {
    // Offsets count bytes from the start of the document. In the second reference case the tag
    // takes bytes 0 to 2, then come x and a space, so the ampersand is byte 5. Unclosed constructs
    // are reported where they open, not where the input ends.
    struct Case {
        const char* doc;
        const char* error;
    };
    const Case cases[] = {
        {"<a></b>", "end tag </b> does not match <a> at byte 3"},
        {"</a>", "end tag </a> without an open element at byte 0"},
        {"<a>x & y</a>", "'&' does not start a reference closed by ';' at byte 5"},
        {"<a>&amp</a>", "'&' does not start a reference closed by ';' at byte 3"},
        {"<a", "unclosed tag at byte 0"},
        {"<a><!-- x", "unclosed comment at byte 3"},
        {"<a><!-- x -- y --></a>", "'--' inside a comment at byte 10"},
        {"<a><![CDATA[x</a>", "unclosed CDATA section at byte 3"},
        {"<a>\x01</a>", "character not allowed in XML at byte 3"},
        {"<a>\xE9</a>", "invalid UTF-8 or character in text at byte 3"},
        {"<a>\xEF\xBF\xBE</a>", "invalid UTF-8 or character in text at byte 3"},
        {"<\xE9/>", "invalid UTF-8 or character in tag at byte 1"},
        {"<1a/>", "invalid element name at byte 0"},
        {"<a:b:c/>", "invalid qualified name 'a:b:c' at byte 0"},
        {"<a b='<'/>", "'<' inside a tag at byte 6"},
        {"<!ELEMENT a ANY>", "invalid markup declaration at byte 0"},
        {"<?XML version='1.0'?><a/>", "reserved processing instruction target at byte 2"},
        {"<a xmlns:xmlns='urn:x'/>", "the prefix xmlns cannot be declared at byte 0"},
        {"<a xmlns:xml='urn:x'/>", "the prefix xml cannot be rebound at byte 0"},
        {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>", "reserved namespace name bound by xmlns:p at byte 0"},
        {"<a xmlns:p=''/>", "empty namespace name for xmlns:p at byte 0"},
        {"<a>]]></a>", "']]>' in character data at byte 3"},
    };
    for (const Case& c : cases) {
        std::string expected = "error: " + std::string(c.error) + "\n";
        std::string got = from_memory(c.doc);
        // Events before the fault, such as the start tag, come first in the transcript, so the
        // comparison begins at the last error. If there is none, the whole transcript is compared
        // and shown.
        EXPECT_EQ(got.substr(got.rfind("error: ") == std::string::npos ? 0 : got.rfind("error: ")), expected)
            << c.doc;
    }
}

TEST(XmlPullReader, RecordsAttributeErrorsForTheCaller) {
    const std::pair<const char*, const char*> cases[] = {
        {"<a b='1' b='2'/>", "duplicate attribute 'b'"},
        {"<a b='1'c='2'/>", "white space required before an attribute"},
        {"<a b=1/>", "value of attribute 'b' must be quoted"},
        {"<a b/>", "expected '=' after attribute 'b'"},
        {"<a x:y:z='1'/>", "invalid qualified attribute name 'x:y:z'"},
    };
    for (const auto& [doc, error] : cases) {
        XmlPullReader reader(doc);
        auto event = reader.next();
        // Broken attributes do not make next() fail: the tag is delivered, and the caller must ask
        // attribute_error() to learn of the fault.
        ASSERT_TRUE(event) << doc;
        ASSERT_TRUE(reader.attribute_error()) << doc;
        EXPECT_EQ(*reader.attribute_error(), error);
    }
}

TEST(XmlPullReader, KeepsNamespaceScopes) {
    // The root binds the prefix p and a default namespace. Element b switches the default off for
    // itself and its content, and d follows after b has closed, so both entering and leaving a
    // scope are covered.
    XmlPullReader reader("<p:a xmlns:p='urn:p' xmlns='urn:d'><b xmlns=''><p:c q='1' p:q='2'/></b><d/></p:a>");
    // Skips to the next start or empty tag, passing over end tags. On an error it returns an empty
    // name, which makes the comparison at the call fail.
    auto next_tag = [&] {
        for (;;) {
            auto event = reader.next();
            EXPECT_TRUE(event);
            if (!event || event->kind == XmlEventKind::StartTag || event->kind == XmlEventKind::EmptyTag) {
                return event ? std::string(event->text) : std::string();
            }
        }
    };
    using Kind = XmlNameResolution::Kind;
    EXPECT_EQ(next_tag(), "p:a");
    EXPECT_EQ(reader.resolve_element("p:a").namespace_uri, "urn:p");
    EXPECT_EQ(reader.resolve_element("p:a").local_name, "a");
    EXPECT_EQ(next_tag(), "b");
    // The empty declaration on b undoes the default namespace of the root, so the name has none at
    // all.
    EXPECT_EQ(reader.resolve_element("b").kind, Kind::Unbound);
    EXPECT_EQ(next_tag(), "p:c");
    EXPECT_EQ(reader.resolve_attribute("q").kind, Kind::Unbound);
    EXPECT_EQ(reader.resolve_attribute("p:q").namespace_uri, "urn:p");
    // The prefix xml needs no declaration; it is bound from the start. An undeclared one such as z
    // is reported as unknown and its name handed back for a message.
    EXPECT_EQ(reader.resolve_attribute("xml:lang").namespace_uri, kXmlNamespace);
    EXPECT_EQ(reader.resolve_attribute("z:q").kind, Kind::UnknownPrefix);
    EXPECT_EQ(reader.resolve_attribute("z:q").prefix, "z");
    EXPECT_EQ(next_tag(), "d");
    // With b closed, the default namespace of the root applies again.
    EXPECT_EQ(reader.resolve_element("d").namespace_uri, "urn:d");
    auto end = reader.next();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, XmlEventKind::EndTag);
    // The end tag of the root has been delivered and its bindings are already gone, so p is
    // unknown here.
    EXPECT_EQ(reader.resolve_element("p:x").kind, Kind::UnknownPrefix);
}

TEST(XmlPullReader, AllowsAtMost128BindingsInScope) {
    // Nests count elements, each binding a prefix of its own, so that at the innermost one exactly
    // count bindings are in scope together.
    auto nested = [](size_t count) {
        std::string doc;
        for (size_t i = 0; i < count; ++i) doc += "<e xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'>";
        for (size_t i = 0; i < count; ++i) doc += "</e>";
        return doc;
    };
    std::string fits = nested(128);
    EXPECT_EQ(from_memory(fits).find("error"), std::string::npos);
    std::string over = from_memory(nested(129));
    EXPECT_NE(over.find("error: more than 128 namespace bindings in scope"), std::string::npos);
    // Bindings leave scope with their element, empty ones included.
    std::string siblings = "<r>";
    // These 300 declarations exceed the limit in total, but one at a time is in scope. A reader
    // that failed to release the binding of an empty element would stop at the 129th.
    for (size_t i = 0; i < 300; ++i) siblings += "<e xmlns:p='urn:p'/>";
    EXPECT_EQ(from_memory(siblings + "</r>").find("error"), std::string::npos);
}

TEST(XmlPullReader, StreamMatchesMemoryAtEveryCut) {
    // The first text holds characters of two, three and four bytes, a line end of two bytes and a
    // CDATA section whose content is itself two brackets, all easy to split wrongly. The later
    // ones fail or end early, so errors and their byte offsets must match as well.
    const std::string docs[] = {
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r\xC3\xA9 a='\xE2\x98\xBA'>caf\xC3\xA9 \xF0\x9F\x98\x80"
        "&amp;&#x263A;<![CDATA[]]]]><!-- \xC3\xA9 --><p:n xmlns:p='urn:\xC3\xA9'/>\r\n</r\xC3\xA9>",
        "<a>x\r\n]]y</a>",
        "<a>&nbsp</a>",
        "<a>\xE2\x98</a>",
        "<a b='1'",
        "<a></a></a>",
    };
    for (const std::string& doc : docs) {
        std::string expected = from_memory(doc);
        // A step of 1 cuts between all bytes; the larger steps move the cuts and let several bytes
        // arrive together.
        for (size_t step = 1; step <= 7; ++step) {
            XmlPullReader reader(chunks_of(doc, step));
            EXPECT_EQ(transcript(reader), expected) << "step " << step << " of " << doc;
        }
    }
}

TEST(XmlPullReader, StreamDeliversLongTextInWholePieces) {
    std::string body;
    // The unit has 5 bytes, 150000 in all. The step of 4093 is not a multiple of 5, so the cuts
    // fall in turn at each position of the unit, also inside the two-byte letter and between the
    // carriage return and the line feed.
    for (int i = 0; i < 30000; ++i) body += "\xC3\xA9\r\n]";
    std::string doc = "<a>" + body + "</a>";
    XmlPullReader reader(chunks_of(doc, 4093));
    std::string joined;
    size_t pieces = 0;
    for (;;) {
        auto event = reader.next();
        ASSERT_TRUE(event) << event.error();
        if (event->kind == XmlEventKind::End) break;
        if (event->kind != XmlEventKind::Text) continue;
        ++pieces;
        // Pieces are normalised separately below. If one ended in a carriage return and the next
        // began with the line feed, the pair would become two line feeds instead of one.
        EXPECT_NE(event->text.back(), '\r');
        append_xml_line_normalized(joined, event->text);
    }
    std::string expected;
    append_xml_line_normalized(expected, body);
    // With a single piece the check on piece ends would prove nothing, so the text must really
    // have been split.
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(joined, expected);
}

TEST(XmlPullReader, StreamPassesOnTheSourceError) {
    int calls = 0;
    XmlPullReader reader([&calls](std::string& out) -> Result<size_t, std::string> {
        // The counter is raised after the comparison, so the first call delivers the tag and the
        // second one fails.
        if (calls++ > 0) return fail(std::string("expanded XML exceeded byte limit"));
        out += "<a>";
        return size_t{3};
    });
    // No start line is expected: the failure of the second read comes before the tag is reported.
    // The text of the source is passed on unchanged, without a byte offset.
    EXPECT_EQ(transcript(reader), "error: expanded XML exceeded byte limit\n");
}

TEST(XmlPullReader, ReadsDeclarationPseudoAttributes) {
    XmlPullReader reader("<?xml version=\"1.0\" encoding='utf-8' standalone='no'?>");
    // The declaration must have been delivered by next() before its parts are asked for.
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(*reader.declaration_version(), "1.0");
    // The first star opens the Result, the second the optional, since encoding and standalone may
    // be absent.
    EXPECT_EQ(**reader.declaration_encoding(), "utf-8");
    EXPECT_EQ(**reader.declaration_standalone(), "no");
    XmlPullReader bare("<?xml version='1.0'?>");
    ASSERT_TRUE(bare.next());
    // An absent encoding is no error: the Result is good and the optional in it is empty. The
    // unquoted value further down makes the Result itself fail.
    EXPECT_FALSE(*bare.declaration_encoding());
    XmlPullReader late("<?xml standalone='no' version='1.0'?>");
    ASSERT_TRUE(late.next());
    EXPECT_EQ(late.declaration_version().error(), "XML declaration must begin with version");
    XmlPullReader broken("<?xml version='1.0' encoding=utf-8?>");
    ASSERT_TRUE(broken.next());
    EXPECT_FALSE(broken.declaration_encoding());
}

TEST(XmlPullReader, NormalizesAndUnescapes) {
    std::string lines;
    // A carriage return with its line feed gives one line feed, a lone one gives one as well, also
    // as the last character, where nothing follows to decide it.
    append_xml_line_normalized(lines, "a\r\nb\rc\n\r");
    EXPECT_EQ(lines, "a\nb\nc\n\n");
    std::string value;
    // A literal tab or line end becomes a single space, the pair counting once. The reference to
    // character 9 stays a real tab, because references are expanded without this step.
    ASSERT_TRUE(append_xml_attribute_value(value, "a\tb\r\nc\rd&#9;&#x20;&lt;&quot;"));
    EXPECT_EQ(value, "a b c d\t <\"");
    std::string out;
    // 10FFFF is the highest code point, and one more is refused. The twenty digits exceed 64 bits
    // and must not wrap round to an allowed value. FFFE lies in the Unicode range but is no XML
    // character, the x must be lower case, and nbsp is not among the names XML predefines.
    EXPECT_TRUE(append_xml_reference(out, "#x10FFFF"));
    EXPECT_FALSE(append_xml_reference(out, "#x110000"));
    EXPECT_FALSE(append_xml_reference(out, "#99999999999999999999"));
    EXPECT_FALSE(append_xml_reference(out, "#xFFFE"));
    EXPECT_FALSE(append_xml_reference(out, "#"));
    EXPECT_FALSE(append_xml_reference(out, "#X41"));
    EXPECT_FALSE(append_xml_reference(out, "nbsp"));
    EXPECT_FALSE(append_xml_attribute_value(out, "&amp"));
}

}  // namespace
}  // namespace zorv
