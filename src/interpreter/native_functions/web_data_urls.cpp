// URL normalisation and URL components.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

WebDataResult web_data_url_normalize(WebDataArgs) { return fail(std::string("url_normalize is not built yet")); }
WebDataResult web_data_url_components(WebDataArgs) { return fail(std::string("url_components is not built yet")); }

}  // namespace zorv
