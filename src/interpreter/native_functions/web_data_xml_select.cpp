// Selecting the text of named elements from an XML file under byte limits.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

WebDataResult web_data_xml_file_select(std::string_view, const Value&) {
    return fail(std::string("xml_file_select is not built yet"));
}

}  // namespace zorv
