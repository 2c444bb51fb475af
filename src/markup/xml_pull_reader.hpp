#pragma once
// A pull reader for untrusted XML 1.0 in UTF-8 with namespaces. It reports
// markup as it is written and leaves every policy to the caller: a second
// root, text after the root and a declaration's position are the caller's
// to judge, a document type declaration is one event after which nothing
// more is read, references arrive by name, and a declared encoding is only text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace zorv {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// Bindings besides xml and xmlns that may be in scope at once.
inline constexpr size_t kXmlMaxNamespaceBindings = 128;

enum class XmlEventKind : uint8_t {
    StartTag,
    EmptyTag,
    EndTag,
    Text,
    CData,
    Comment,
    Declaration,
    ProcessingInstruction,
    Doctype,
    Reference,
    End,
};

// One event. `text` is the tag name, the raw character data (line ends not
// yet normalized), the CDATA content, the reference name between & and ;,
// or the declaration's pseudo-attributes; it stays valid until the next
// call of next().
struct XmlEvent {
    XmlEventKind kind = XmlEventKind::End;
    std::string_view text;
};

// An attribute as written; the value is raw (see normalize_xml_attribute_value).
struct XmlAttribute {
    std::string_view name;
    std::string_view raw_value;
};

struct XmlNameResolution {
    enum class Kind : uint8_t { Bound, Unbound, UnknownPrefix };
    Kind kind = Kind::Unbound;
    std::string_view namespace_uri;  // Bound only
    std::string_view local_name;
    std::string_view prefix;  // empty when the name has none
};

// Where bytes come from when the document is not in memory: each call
// appends the next bytes to `out` and answers how many (0 at the end).
using XmlByteSource = std::function<Result<size_t, std::string>(std::string& out)>;

class XmlPullReader {
public:
    // Over a text in memory, which must outlive the reader.
    explicit XmlPullReader(std::string_view text);
    // Over a stream; bytes are held only as long as an event needs them.
    explicit XmlPullReader(XmlByteSource source);

    // The next event, or the reader's description of an error; after an
    // error the reader must not be used again.
    Result<XmlEvent, std::string> next();

    // Of the last start or empty-element tag: its attributes in document
    // order, then, when the list is malformed, the error that stopped it.
    const std::vector<XmlAttribute>& attributes() const { return attributes_; }
    const std::optional<std::string>& attribute_error() const { return attribute_error_; }

    // Names of the last tag, with the bindings it declared in scope. The
    // default namespace applies to element names only.
    XmlNameResolution resolve_element(std::string_view qualified_name) const;
    XmlNameResolution resolve_attribute(std::string_view qualified_name) const;

    // Pseudo-attributes of the last declaration: version must be there and
    // first; encoding and standalone may be absent.
    Result<std::string_view, std::string> declaration_version() const;
    Result<std::optional<std::string_view>, std::string> declaration_encoding() const;
    Result<std::optional<std::string_view>, std::string> declaration_standalone() const;

    size_t depth() const { return open_ends_.size(); }

private:
    enum class Step : uint8_t { Done, NeedMore, Failed };
    struct Binding {
        std::string prefix;
        std::string uri;
        size_t depth;
    };

    Step read_event(XmlEvent& event);
    Step read_markup(XmlEvent& event);
    Step read_text(XmlEvent& event);
    Step read_reference(XmlEvent& event);
    Step read_tag(XmlEvent& event);
    Step read_end_tag(XmlEvent& event);
    Step read_until(std::string_view opener, std::string_view terminator, XmlEventKind kind, XmlEvent& event);
    Step read_processing_instruction(XmlEvent& event);
    Step parse_attributes(std::string_view region);
    Step declare_namespaces();
    void pop_scope();
    Step failure(std::string description, size_t at);
    Result<std::optional<std::string_view>, std::string> pseudo_attribute(std::string_view name,
                                                                           bool must_be_first) const;
    bool refill();

    std::string_view data_;
    std::string owned_;
    XmlByteSource source_;
    size_t pos_ = 0;
    uint64_t discarded_ = 0;
    bool at_end_ = true;
    bool pending_pop_ = false;
    bool started_ = false;
    bool stopped_ = false;
    std::string error_;
    std::vector<XmlAttribute> attributes_;
    std::optional<std::string> attribute_error_;
    std::vector<Binding> bindings_;
    std::string open_names_;
    std::vector<size_t> open_ends_;
    std::string_view declaration_;
};

// Line ends as XML 1.0 prescribes: CR LF and a lone CR become LF.
void append_xml_line_normalized(std::string& out, std::string_view text);

// The replacement text of `&{name};` appended to `out`: a character
// reference or one of lt, gt, amp, apos and quot; anything else fails.
Status<std::string> append_xml_reference(std::string& out, std::string_view name);

// An attribute value normalized as XML 1.0 prescribes (white space to
// spaces, references resolved under the same rules), appended to `out`.
Status<std::string> append_xml_attribute_value(std::string& out, std::string_view raw);

}  // namespace zorv
