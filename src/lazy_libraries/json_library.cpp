// The JSON readers that run in the json library, as the program calls them.
#include "lazy_libraries/json_library.hpp"

#include "builtins/json_read.hpp"
#include "lazy_libraries/loader.hpp"

namespace zorv {

namespace {

// parse_json may be called per line of a file: the table is kept once found.
std::atomic<const JsonLibrary*> opened{nullptr};

Result<const JsonLibrary*, std::string> json_library() {
    return cached_lazy_library(opened, "json", zorv_lazy_json);
}

}  // namespace

// Without the library every document takes the full reader, which gives
// the same values and words every fault.
std::optional<Value> read_json_fast(std::string_view text) {
    auto library = json_library();
    if (!library) return std::nullopt;
    return (*library)->read_value(text);
}

Result<DocgenCacheEntry, std::string> read_doc_cache_entry(std::string_view json) {
    auto library = json_library();
    if (!library) return fail(std::move(library).error());
    return (*library)->read_doc_cache_entry(json);
}

}  // namespace zorv
