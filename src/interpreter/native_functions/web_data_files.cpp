// Bounded reads, digests, lossy decoding, JSON files, temporary and published directories.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

// Each body in this group ignores its arguments and returns the failure arm with a text naming the
// primitive, so a caller gets an error and no file or directory is touched.
WebDataResult web_data_regular_file_digest(WebDataArgs) { return fail(std::string("regular_file_digest is not built yet")); }
WebDataResult web_data_text_file_read(WebDataArgs) { return fail(std::string("text_file_read is not built yet")); }
WebDataResult web_data_json_file_read(WebDataArgs) { return fail(std::string("json_file_read is not built yet")); }
WebDataResult web_data_json_file_write(WebDataArgs) { return fail(std::string("json_file_write is not built yet")); }
WebDataResult web_data_decode_text_lossy(WebDataArgs) { return fail(std::string("decode_text_lossy is not built yet")); }
WebDataResult web_data_create_temp_dir(WebDataArgs) { return fail(std::string("create_temp_dir is not built yet")); }
WebDataResult web_data_publish_directory_noreplace(WebDataArgs) { return fail(std::string("publish_directory_noreplace is not built yet")); }

}  // namespace zorv
