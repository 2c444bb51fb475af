// External sort of JSON Lines files by key fields.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

WebDataResult web_data_jsonl_sort(WebDataArgs) { return fail(std::string("jsonl_sort is not built yet")); }

}  // namespace zorv
