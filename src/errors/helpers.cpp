// Small text helpers used around error messages: the closest-name
// suggestion and the preview of a long input.
#include <algorithm>

#include "errors/errors.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

// Code points of a text; a byte that starts no valid sequence counts alone.
static std::vector<uint32_t> code_points(std::string_view text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : utf8_sequence_length(text, i);
        if (len == 0) len = 1;
        out.push_back(len == 1 ? c : utf8_decode(text, i, len));
        i += len;
    }
    return out;
}

// Levenshtein distance, computed only within `limit` of the diagonal: any
// answer above `limit` comes back as limit + 1. So two long, similar names
// cost their length times the band, not the product of their lengths.
static size_t edit_distance_within(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                   size_t limit) {
    size_t over = limit + 1;
    size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > limit) return over;
    std::vector<size_t> row(b.size() + 1, over);
    for (size_t j = 0; j <= b.size() && j <= limit; ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t low = i > limit ? i - limit : 1;
        size_t high = std::min(b.size(), i + limit);
        size_t diagonal = row[low - 1];
        row[low - 1] = i <= limit ? i : over;
        size_t best = row[low - 1];
        for (size_t j = low; j <= high; ++j) {
            size_t above = row[j];
            size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution, over});
            diagonal = above;
            best = std::min(best, row[j]);
        }
        if (high < b.size()) row[high + 1] = over;
        if (best > limit) return over;
    }
    return row[b.size()];
}

std::optional<std::string> suggest_similar_name(std::string_view name,
                                                const std::vector<std::string>& candidates) {
    constexpr size_t max_distance = 3;
    auto target = code_points(name);
    const std::string* best = nullptr;
    size_t best_distance = 0;
    for (const auto& candidate : candidates) {
        size_t distance = edit_distance_within(target, code_points(candidate), max_distance);
        if (best == nullptr || distance < best_distance) {
            best = &candidate;
            best_distance = distance;
        }
    }
    if (best == nullptr || best_distance > max_distance) return std::nullopt;
    return *best;
}

std::string truncate_chars(std::string_view text) {
    constexpr size_t limit = 128;
    size_t chars = 0;
    size_t cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a continuation byte starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == limit) {
                cut = i;
                break;
            }
            ++chars;
        }
    }
    if (cut == text.size()) return std::string(text);
    std::string out(text.substr(0, cut));
    out += "\u2026 [";
    out += std::to_string(text.size());
    out += " bytes total]";
    return out;
}

}  // namespace zorv
