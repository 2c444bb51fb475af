// JSON Lines files: write, read in chunks, wrap into one document.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

WebDataResult web_data_jsonl_write(WebDataArgs) { return fail(std::string("jsonl_write is not built yet")); }
WebDataResult web_data_jsonl_read_chunk(WebDataArgs) { return fail(std::string("jsonl_read_chunk is not built yet")); }
WebDataResult web_data_jsonl_wrap_array(WebDataArgs) { return fail(std::string("jsonl_wrap_array is not built yet")); }

}  // namespace zorv
