#pragma once
// The bounded XML parser behind parse_xml_bounded, and the rules for names,
// attributes and white space that xml_file_select shares with it.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "support/result.hpp"
#include "markup/xml_pull_reader.hpp"

namespace zorv {

NativeOutcome call_xml_native(NativeContext& context, std::string_view name, std::span<const Value> args);

// The namespace of a resolved name: the URI, empty when unbound, or
// "XML_NAMESPACE_PREFIX_UNKNOWN:{prefix}".
Result<std::string_view, std::string> namespace_uri_text(const XmlNameResolution& resolution);

// What the attribute walk reports to its caller: each attribute written
// (namespace declarations included) and each kept one with its value.
struct XmlAttributeVisitor {
    std::function<Status<std::string>()> counted;
    std::function<Status<std::string>(std::string_view local, std::string_view qualified, std::string_view ns,
                                      std::string value)>
        kept;
};

// The caller's texts for a repeated expanded name, and the prefixes put
// before a value's and a list's own error.
struct XmlAttributeFaults {
    std::string duplicate;
    std::string value_prefix;
    std::string syntax_prefix;
};

// The attributes of the reader's last tag in order: namespace declarations
// counted and skipped, the others resolved, checked for a repeated expanded
// name and normalized.
Status<std::string> check_xml_attributes(const XmlPullReader& reader, const XmlAttributeVisitor& visit,
                                          const XmlAttributeFaults& faults);

// Whether the text is all Unicode White_Space.
bool is_xml_white_space_text(std::string_view text);

// "utf-8" or "utf8" in any ASCII case.
bool is_utf8_label(std::string_view label);

}  // namespace zorv
