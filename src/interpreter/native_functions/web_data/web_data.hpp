#pragma once
// The web-data family: JSON Lines files, bounded file reads and writes,
// digests, lossy decoding, no-replace publishing, URLs, process usage,
// rate-limit waits, destination checks, HTTP file responses, HTML tokens
// and XML element selection. The front owns the names and the counts; each
// body checks its own arguments and answers a value or an error text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "support/result.hpp"

namespace zorv {

NativeOutcome call_web_data_native(NativeContext& context, std::string_view name, std::span<const Value> args);

using WebDataArgs = std::span<const Value>;
using WebDataResult = Result<Value, std::string>;

inline constexpr int64_t kWebDataByteLimitMax = 536870912;
inline constexpr int64_t kWebDataRecordLimitMax = 100000;
inline constexpr int64_t kWebDataEventLimitMax = 1000000;

// The text of a Str argument, or "expected string".
Result<std::string_view, std::string> expect_string_value(const Value& value);

// A value in its JSON form: written as value_to_json writes it (its message
// on failure) and read back, so every dictionary kind arrives as a Dict.
Result<Value, std::string> web_data_json_form(const Value& value);

// Bodies, one per native, arguments already counted by the front.
// JSON Lines (jsonl.cpp, sort.cpp).
WebDataResult web_data_jsonl_write(WebDataArgs args);
WebDataResult web_data_jsonl_read_chunk(WebDataArgs args);
WebDataResult web_data_jsonl_wrap_array(WebDataArgs args);
WebDataResult web_data_jsonl_sort(WebDataArgs args);
// Files, digests, decoding, publishing (files.cpp).
WebDataResult web_data_regular_file_digest(WebDataArgs args);
WebDataResult web_data_text_file_read(WebDataArgs args);
WebDataResult web_data_json_file_read(WebDataArgs args);
WebDataResult web_data_json_file_write(WebDataArgs args);
WebDataResult web_data_decode_text_lossy(WebDataArgs args);
WebDataResult web_data_create_temp_dir(WebDataArgs args);
WebDataResult web_data_publish_directory_noreplace(WebDataArgs args);
// URLs (urls.cpp).
WebDataResult web_data_url_normalize(WebDataArgs args);
WebDataResult web_data_url_components(WebDataArgs args);
// Process usage, rate limits, destinations (process.cpp).
WebDataResult web_data_process_usage(WebDataArgs args);
WebDataResult web_data_rate_limit_wait(WebDataArgs args);
WebDataResult web_data_http_destination_check(WebDataArgs args);
// Bodies specified with the front's own argument checks done first.
WebDataResult web_data_http_get_file_response(std::string_view url, std::string_view destination,
                                              const Value& options);  // file_response.cpp
WebDataResult web_data_html_tokens(std::string_view html, int64_t limit);  // html.cpp
WebDataResult web_data_xml_file_select(std::string_view path, const Value& options);  // xml_select.cpp

}  // namespace zorv
