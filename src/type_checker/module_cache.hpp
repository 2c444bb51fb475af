#pragma once
// Parsed modules shared between checks: keyed by resolved path, validated
// by a fingerprint of the text, bounded with least-recently-used eviction.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// Each of these takes the cache's mutex for its own step only, so no file
// is read and nothing is parsed while it is held.

// SipHash-1-3 with the zero key over the text's bytes, then the byte 0xFF.
uint64_t module_text_fingerprint(std::string_view text);

// The text held for the path in `source_texts`, else null.
std::shared_ptr<const std::string> held_source_text(ModuleParseCache& cache, const std::string& path);

// The program parsed from a text with this fingerprint, else null; counts
// a hit or a miss and stamps the entry it finds.
std::shared_ptr<const StmtList> find_parsed_module(ModuleParseCache& cache, const std::string& path,
                                                   uint64_t fingerprint);

// Stores the program for the path, replacing an older entry; past
// capacity the least recently used entry leaves.
void store_parsed_module(ModuleParseCache& cache, const std::string& path, std::shared_ptr<const StmtList> program,
                         uint64_t fingerprint);

}  // namespace zorv
