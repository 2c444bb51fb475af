#pragma once
// simdjson's table: the fast path of parse_json and the docgen cache
// reader. A run that reads no JSON never loads it.
#include <optional>
#include <string>
#include <string_view>

#include "docgen/records.hpp"
#include "interpreter/value.hpp"
#include "support/result.hpp"

namespace zorv {

struct JsonLibrary {
    std::optional<Value> (*read_value)(std::string_view text);
    Result<DocgenCacheEntry, std::string> (*read_doc_cache_entry)(std::string_view json);
};

// The library's own names for the table's entries.
std::optional<Value> simdjson_read_value(std::string_view text);
Result<DocgenCacheEntry, std::string> simdjson_read_doc_cache_entry(std::string_view json);

}  // namespace zorv

extern "C" const void* zorv_lazy_json() __attribute__((weak));
