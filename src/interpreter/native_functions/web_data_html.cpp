// HTML text as a flat list of start, end and text records.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

WebDataResult web_data_html_tokens(std::string_view, int64_t) { return fail(std::string("html_tokens is not built yet")); }

}  // namespace zorv
