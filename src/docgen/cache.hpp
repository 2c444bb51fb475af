#pragma once
// The per-file docgen cache: one compact entry per source file version,
// named by a digest of everything extraction depends on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/records.hpp"
#include "support/result.hpp"

namespace zorv {

// 64 lower-case hex digits.
std::string docgen_cache_key(std::string_view language, std::string_view adapter_version,
                             std::string_view relative_path, std::string_view content);

// The cached symbols on a hit, nothing on a miss; a read failure is an error.
Result<std::optional<std::vector<DocSymbol>>, std::string> lookup_docgen_cache_entry(
    std::string_view cache_dir, std::string_view key, std::string_view language, std::string_view adapter_version,
    std::string_view relative_path);

Status<std::string> write_docgen_cache_entry(std::string_view cache_dir, std::string_view key,
                                             std::string_view language, std::string_view adapter_version,
                                             std::string_view relative_path, const std::vector<DocSymbol>& symbols);

}  // namespace zorv
