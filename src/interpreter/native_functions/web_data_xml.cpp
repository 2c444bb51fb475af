// parse_xml_bounded: an XML text to a nested record under six hard limits.
#include "interpreter/native_functions/web_data_xml.hpp"

namespace zorv {

NativeOutcome call_xml_native(NativeContext&, std::string_view name, std::span<const Value>) {
    if (name != "parse_xml_bounded") return native_not_handled();
    return native_failure("parse_xml_bounded is not built yet");
}

}  // namespace zorv
