// The regular-expression cache and helpers, on RE2 (linear-time matching).
#include "builtins/regex.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "builtins/regex_pattern.hpp"
#include "support/text_chars.hpp"

namespace zorv {

namespace {

// A view, not a copy: MatchWalker relies on matches pointing into the original text to turn them
// into offsets.
re2::StringPiece piece_of(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }

// Successive non-overlapping matches, left to right. An empty match right
// where the previous match ended is skipped by searching again one
// character further, so "a*" over "baaa" gives "" and "aaa".
class MatchWalker {
public:
    // At least one group is asked for, since next() reads the match's position from group 0.
    // found_ takes its size from groups_, so groups_ must stay declared before it.
    MatchWalker(const re2::RE2& regex, std::string_view text, int groups)
        : regex_(regex), text_(text), groups_(std::max(groups, 1)), found_(static_cast<size_t>(groups_)) {}

    // Finds the next match; its groups are then in group(i).
    bool next() {
        size_t from = position_;
        while (from <= text_.size()) {
            // Gets the whole text with a start offset instead of a suffix, so "^" and "\b" are
            // still judged by what precedes the offset.
            if (!regex_.Match(piece_of(text_), from, text_.size(), re2::RE2::UNANCHORED, found_.data(), groups_)) {
                return false;
            }
            size_t start = static_cast<size_t>(found_[0].data() - text_.data());
            size_t end = start + found_[0].size();
            // Over "baaa", the first call accepts the empty match at 0 because last_end_ is unset.
            // The second finds it again, steps to 1 and returns 1 to 4. The third finds only the
            // empty match at 4, where the last one ended, and stops.
            if (start == end && last_end_ && *last_end_ == end) {
                if (from >= text_.size()) return false;
                // Steps over a whole character so that a search does not start inside a multi-byte
                // one. Should this pass the end, the loop condition ends the walk.
                from += char_length_from_lead(static_cast<unsigned char>(text_[from]));
                continue;
            }
            match_start_ = start;
            position_ = end;
            last_end_ = end;
            return true;
        }
        return false;
    }

    size_t match_start() const { return match_start_; }
    size_t match_end() const { return position_; }
    // The text of group i, or nothing when it did not take part.
    std::optional<std::string_view> group(size_t i) const {
        // A group that took part but matched no characters has a non-null pointer and gives an
        // empty text; with "(a)|b" over "b", group 1 is null and gives nothing.
        if (i >= found_.size() || found_[i].data() == nullptr) return std::nullopt;
        return std::string_view(found_[i].data(), found_[i].size());
    }

private:
    // Not owned, like the text: the callers below keep their CompiledRegex in a local for the
    // whole walk, since the cache may drop its own reference meanwhile.
    const re2::RE2& regex_;
    std::string_view text_;
    int groups_;
    std::vector<re2::StringPiece> found_;
    size_t position_ = 0;
    size_t match_start_ = 0;
    std::optional<size_t> last_end_;
};

// One part of a parsed replacement: literal text, or a group reference
// (group < 0: a name that no group has, which expands to nothing).
struct ReplacementPart {
    std::string literal;
    int group = -1;
    bool is_reference = false;
};

bool is_name_byte(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int resolve_group(const re2::RE2& regex, std::string_view name) {
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Nine digits always fit an int, so std::stoi cannot overflow below; a longer number is
        // treated as an unknown group.
        if (name.size() > 9) return -1;
        int number = std::stoi(std::string(name));
        return number <= regex.NumberOfCapturingGroups() ? number : -1;
    }
    const auto& named = regex.NamedCapturingGroups();
    auto it = named.find(std::string(name));
    return it == named.end() ? -1 : it->second;
}

// The name after a "$" at position i (pointing just past the "$"), and the
// position after it; nothing when no reference starts there.
std::optional<std::pair<std::string_view, size_t>> reference_at(std::string_view replacement, size_t i) {
    if (i < replacement.size() && replacement[i] == '{') {
        size_t close = replacement.find('}', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::make_pair(replacement.substr(i + 1, close - i - 1), close + 1);
    }
    // Takes the longest run of name bytes: "$1a" asks for a group called "1a", while "${1}a" is
    // group 1 followed by "a".
    size_t end = i;
    while (end < replacement.size() && is_name_byte(replacement[end])) ++end;
    if (end == i) return std::nullopt;
    return std::make_pair(replacement.substr(i, end - i), end);
}

std::vector<ReplacementPart> parse_replacement(const re2::RE2& regex, std::string_view replacement) {
    // The last part is a literal whenever the loop starts a step, which is why each reference is
    // followed by a fresh empty one: "x$1" becomes "x", group 1 and "".
    std::vector<ReplacementPart> parts(1);
    for (size_t i = 0; i < replacement.size();) {
        if (replacement[i] != '$') {
            parts.back().literal.push_back(replacement[i++]);
            continue;
        }
        if (i + 1 < replacement.size() && replacement[i + 1] == '$') {
            parts.back().literal.push_back('$');
            i += 2;
            continue;
        }
        auto reference = reference_at(replacement, i + 1);
        // Only the "$" is taken as text and reading goes on right after it, so an unclosed "${x"
        // comes out unchanged.
        if (!reference) {
            parts.back().literal.push_back('$');
            ++i;
            continue;
        }
        ReplacementPart part;
        part.is_reference = true;
        part.group = resolve_group(regex, reference->first);
        parts.push_back(std::move(part));
        parts.emplace_back();
        i = reference->second;
    }
    return parts;
}

int highest_referenced_group(const std::vector<ReplacementPart>& parts) {
    int highest = 0;
    for (const auto& part : parts) highest = std::max(highest, part.group);
    return highest;
}

void append_expansion(std::string& out, const std::vector<ReplacementPart>& parts, const MatchWalker& walker) {
    for (const auto& part : parts) {
        if (!part.is_reference) {
            out.append(part.literal);
        } else if (part.group >= 0) {
            if (auto text = walker.group(static_cast<size_t>(part.group))) out.append(*text);
        }
    }
}

}  // namespace

Result<CompiledRegex, std::string> compile_regex_reporting(std::string_view pattern) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    auto compiled = std::make_shared<const re2::RE2>(unicode_pattern(pattern), options);
    if (!compiled->ok()) return fail(compiled->error());
    return CompiledRegex(std::move(compiled));
}

CompiledRegex compile_regex(std::string_view pattern) {
    Result<CompiledRegex, std::string> compiled = compile_regex_reporting(pattern);
    return compiled ? std::move(compiled).value() : nullptr;
}

RegexCache& RegexCache::shared() {
    static RegexCache cache;
    return cache;
}

// Call with mutex_ held, and drop the pointer before releasing it: another thread may then evict
// the entry.
const RegexCache::Entry* RegexCache::find_locked(std::string_view pattern) const {
    for (const Entry& entry : entries_) {
        if (entry.pattern.size() == pattern.size() && entry.pattern == pattern) return &entry;
    }
    return nullptr;
}

CompiledRegex RegexCache::get(std::string_view pattern) {
    if (pattern.size() > kMaxCachedPatternBytes) return compile_regex(pattern);
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->pattern.size() != pattern.size() || it->pattern != pattern) continue;
            // A hit moves to the back, which keeps the deque in order of use. The returned
            // shared_ptr keeps the regex alive even after its entry is evicted.
            Entry hit = std::move(*it);
            entries_.erase(it);
            entries_.push_back(std::move(hit));
            return entries_.back().compiled;
        }
    }
    // Compiled with the lock released, so a slow pattern does not hold up other threads; the price
    // is that two of them may compile the same one.
    CompiledRegex compiled = compile_regex(pattern);
    std::lock_guard lock(mutex_);
    // Another thread may have added the same pattern meanwhile.
    if (const Entry* raced = find_locked(pattern)) return raced->compiled;
    if (entries_.size() == kCapacity) entries_.pop_front();
    entries_.push_back(Entry{std::string(pattern), compiled});
    return compiled;
}

bool regex_is_match(std::string_view text, std::string_view pattern) {
    CompiledRegex regex = RegexCache::shared().get(pattern);
    if (!regex) return false;
    // Asks for no groups, so the engine need only decide whether a match exists.
    return regex->Match(piece_of(text), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

std::vector<std::string_view> regex_find_all_matches(std::string_view text, std::string_view pattern) {
    std::vector<std::string_view> matches;
    CompiledRegex regex = RegexCache::shared().get(pattern);
    if (!regex) return matches;
    MatchWalker walker(*regex, text, 1);
    while (walker.next()) matches.push_back(text.substr(walker.match_start(), walker.match_end() - walker.match_start()));
    return matches;
}

std::optional<std::string> regex_replace_all(std::string_view text, std::string_view pattern,
                                             std::string_view replacement, uint64_t max_chars) {
    CompiledRegex regex = RegexCache::shared().get(pattern);
    if (!regex) return std::string(text);
    bool expands = replacement.find('$') != std::string_view::npos;
    std::vector<ReplacementPart> parts;
    if (expands) parts = parse_replacement(*regex, replacement);
    // Requests just the groups the replacement uses, plus one for the whole match: "$2" needs 3.
    MatchWalker walker(*regex, text, expands ? highest_referenced_group(parts) + 1 : 1);
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    // Characters never outnumber bytes, so the byte count is checked first
    // and the characters are counted only past the limit.
    uint64_t counted_bytes = 0, counted_chars = 0;
    // Counts each byte at most once by resuming at counted_bytes, which works because out only
    // grows. With max_chars 3, two 2-byte characters make 4 bytes, past the limit, but count as 2
    // characters and pass.
    auto within_limit = [&] {
        if (out.size() <= max_chars) return true;
        counted_chars += count_chars_in(std::string_view(out).substr(counted_bytes));
        counted_bytes = out.size();
        return counted_chars <= max_chars;
    };
    while (walker.next()) {
        out.append(text.substr(copied, walker.match_start() - copied));
        if (expands) {
            append_expansion(out, parts, walker);
        } else {
            out.append(replacement);
        }
        if (!within_limit()) return std::nullopt;
        copied = walker.match_end();
    }
    // The tail after the last match can pass the limit too, hence the second check.
    out.append(text.substr(copied));
    if (!within_limit()) return std::nullopt;
    return out;
}

std::vector<std::string_view> regex_split_text(std::string_view text, std::string_view pattern) {
    CompiledRegex regex = RegexCache::shared().get(pattern);
    if (!regex) return {text};
    std::vector<std::string_view> pieces;
    MatchWalker walker(*regex, text, 1);
    size_t start = 0;
    while (walker.next()) {
        // A text with n matches gives n + 1 pieces: "a,b," split at "," gives "a", "b" and "".
        // Empty matches split too, so "x*" over "ab" gives "", "a", "b" and "".
        pieces.push_back(text.substr(start, walker.match_start() - start));
        start = walker.match_end();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace zorv
