// The checker's cache of parsed modules.
#include "type_checker/module_cache.hpp"

#include <limits>

#include "support/sip_hash.hpp"

namespace zorv {

namespace {

// Counters stop at the largest value rather than wrap, so a stamp never
// makes an old entry look new.
uint64_t saturating_next(uint64_t& counter) {
    if (counter != std::numeric_limits<uint64_t>::max()) ++counter;
    return counter;
}

// The entry with the smallest stamp; the first met among equal stamps.
void evict_least_recently_used(ModuleParseCache& cache) {
    auto oldest = cache.parsed_modules.begin();
    for (auto it = cache.parsed_modules.begin(); it != cache.parsed_modules.end(); ++it) {
        if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    // In an empty map the search leaves oldest at end(), which must not be passed to erase.
    if (oldest != cache.parsed_modules.end()) cache.parsed_modules.erase(oldest);
}

}  // namespace

uint64_t module_text_fingerprint(std::string_view text) {
    SipHasher13 hasher;
    hasher.write(text);
    hasher.write_byte(0xff);
    return hasher.finish();
}

std::shared_ptr<const std::string> held_source_text(ModuleParseCache& cache, const std::string& path) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // The shared pointer is copied out under the lock, so the caller's text stays alive even if
    // the map entry is replaced afterwards.
    auto it = cache.source_texts.find(path);
    return it == cache.source_texts.end() ? nullptr : it->second;
}

std::shared_ptr<const StmtList> find_parsed_module(ModuleParseCache& cache, const std::string& path,
                                                   uint64_t fingerprint) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // The clock advances on every lookup, misses included; only the order of stamps matters, not
    // gaps between them.
    uint64_t stamp = saturating_next(cache.clock);
    auto it = cache.parsed_modules.find(path);
    // A changed text counts as a miss even though the path is present. The old entry stays until a
    // store replaces it or eviction removes it.
    if (it == cache.parsed_modules.end() || it->second.fingerprint != fingerprint) {
        saturating_next(cache.misses);
        return nullptr;
    }
    it->second.last_used = stamp;
    saturating_next(cache.hits);
    return it->second.program;
}

void store_parsed_module(ModuleParseCache& cache, const std::string& path, std::shared_ptr<const StmtList> program,
                         uint64_t fingerprint) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    uint64_t stamp = saturating_next(cache.clock);
    cache.parsed_modules.insert_or_assign(path, ParsedModuleEntry{std::move(program), fingerprint, stamp});
    // Insertion comes first, so the new entry carries the latest stamp and an older one normally
    // leaves. With the capacity of 128, storing a 129th path evicts one entry, while replacing a
    // known path leaves the size unchanged.
    if (cache.parsed_modules.size() > cache.capacity) evict_least_recently_used(cache);
}

}  // namespace zorv
