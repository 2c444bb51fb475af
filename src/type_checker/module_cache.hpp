#pragma once
// Parsed modules shared between checks: keyed by resolved path, validated
// by a fingerprint of the text, bounded with least-recently-used eviction.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "parser/ast.hpp"

namespace zorv {

struct ParsedModuleEntry {
    std::shared_ptr<const StmtList> program;
    uint64_t fingerprint = 0;
    uint64_t last_used = 0;
};

struct ModuleParseCache {
    std::mutex mutex;
    // Texts held here win over the files' contents (guarded by mutex).
    std::unordered_map<std::string, std::shared_ptr<const std::string>> source_texts;
    std::unordered_map<std::string, ParsedModuleEntry> parsed_modules;  // guarded by mutex
    uint64_t clock = 0;                                                 // guarded; saturating
    uint64_t hits = 0;                                                  // guarded; saturating
    uint64_t misses = 0;                                                // guarded; saturating
    size_t capacity = 128;
};
using ModuleParseCacheHandle = std::shared_ptr<ModuleParseCache>;

}  // namespace zorv
