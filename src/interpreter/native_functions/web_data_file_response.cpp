// HTTP responses written to a file, bounded and published without replacement.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

WebDataResult web_data_http_get_file_response(std::string_view, std::string_view, const Value&) {
    return fail(std::string("http_get_file_response is not built yet"));
}

}  // namespace zorv
