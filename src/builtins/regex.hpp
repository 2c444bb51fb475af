#pragma once
// Regular expressions for scripts: one process-wide cache of compiled
// patterns and the four helpers behind regex_match, regex_find_all,
// regex_replace and regex_split. A pattern that does not compile (bad
// syntax, or back-references and look-around, which the linear-time engine
// refuses) is never an error: each helper has a fixed fallback result.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace re2 {
class RE2;
}

namespace zorv {

using CompiledRegex = std::shared_ptr<const re2::RE2>;

// The 8 most recently used patterns with their compiled form, or none for a
// pattern that failed (failures are cached too). Patterns over 4,096 bytes
// are compiled on every call and never held. Lookups and queue changes run
// under the mutex; compiling and matching run outside it.
class RegexCache {
public:
    static constexpr size_t kCapacity = 8;
    static constexpr size_t kMaxCachedPatternBytes = 4096;

    // The process-wide cache.
    static RegexCache& shared();

    // The compiled pattern, or null when it does not compile.
    CompiledRegex get(std::string_view pattern);

private:
    struct Entry {
        std::string pattern;
        CompiledRegex compiled;
    };
    const Entry* find_locked(std::string_view pattern) const;

    std::mutex mutex_;
    std::deque<Entry> entries_;  // least recently used at the front
};

// Compiles a pattern with the engine's default limits; null on failure.
CompiledRegex compile_regex(std::string_view pattern);
// The same, with the engine's error text when it does not compile.
Result<CompiledRegex, std::string> compile_regex_reporting(std::string_view pattern);

bool regex_is_match(std::string_view text, std::string_view pattern);
// Whole-match texts of the successive non-overlapping matches.
std::vector<std::string_view> regex_find_all_matches(std::string_view text, std::string_view pattern);
// Every match replaced; "$n", "${n}", "$name", "${name}" and "$$" expand
// unless the replacement has no "$". Nothing once the result would pass
// `max_chars` characters: it stops there, before allocating more.
std::optional<std::string> regex_replace_all(std::string_view text, std::string_view pattern,
                                             std::string_view replacement, uint64_t max_chars);
// The pieces between matches, empty ones at the ends included.
std::vector<std::string_view> regex_split_text(std::string_view text, std::string_view pattern);

}  // namespace zorv
