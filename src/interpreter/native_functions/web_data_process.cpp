// Process usage, rate-limit waits and outbound destination checks.
#include "interpreter/native_functions/web_data.hpp"

namespace zorv {

WebDataResult web_data_process_usage(WebDataArgs) { return fail(std::string("process_usage is not built yet")); }
WebDataResult web_data_rate_limit_wait(WebDataArgs) { return fail(std::string("rate_limit_wait is not built yet")); }
WebDataResult web_data_http_destination_check(WebDataArgs) { return fail(std::string("http_destination_check is not built yet")); }

}  // namespace zorv
