#include "interpreter/native_functions/strings/strings.hpp"

#include <array>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "interpreter/native_functions/strings/markdown.hpp"
#include "interpreter/native_functions/strings/site_pages.hpp"
#include "interpreter/native_functions/strings/natives.hpp"

namespace zorv {

namespace {

struct StringNativeEntry {
    std::string_view name;
    StringNative native;
};

// The names this family answers.
constexpr StringNativeEntry kStringNatives[] = {
    {"len", native_len},
    {"count_chars", native_count_chars},
    {"is_empty", native_is_empty},
    {"upper", native_upper},
    {"to_upper", native_upper},
    {"lower", native_lower},
    {"to_lower", native_lower},
    {"capitalize", native_capitalize},
    {"trim", native_trim},
    {"trim_start", native_trim_start},
    {"trim_end", native_trim_end},
    {"str_reverse", native_str_reverse},
    {"slugify", native_slugify},
    {"to_camel_case", native_to_camel_case},
    {"to_snake_case", native_to_snake_case},
    {"to_kebab_case", native_to_kebab_case},
    {"words", native_words},
    {"lines", native_lines},
    {"split", native_split},
    {"join", native_join},
    {"starts_with", native_starts_with},
    {"ends_with", native_ends_with},
    {"contains", native_contains},
    {"index_of", native_index_of},
    {"replace", native_replace},
    {"replace_str", native_replace},
    {"substr", native_substring},
    {"substring", native_substring},
    {"char_at", native_char_at},
    {"repeat", native_repeat},
    {"pad_left", native_pad_left},
    {"pad_start", native_pad_left},
    {"pad_right", native_pad_right},
    {"pad_end", native_pad_right},
    {"truncate", native_truncate},
    {"escape_xml", native_escape_xml},
    {"regex_match", native_regex_match},
    {"regex_find_all", native_regex_find_all},
    {"regex_replace", native_regex_replace},
    {"regex_split", native_regex_split},
    {"render_markdown", native_render_markdown},
    {"render_layout_native", native_render_layout},
    {"render_listing_card", native_render_listing_card},
    {"ssg_render_pages", native_ssg_render_pages},
    {"ssg_build_output_paths", native_ssg_build_output_paths},
};

constexpr size_t kLongestName = 22;

// The entries grouped by name length, so that a name of another family is
// declined after a few comparisons at most.
struct NativesByLength {
    std::array<std::array<const StringNativeEntry*, 12>, kLongestName + 1> buckets{};
    std::array<size_t, kLongestName + 1> counts{};

    NativesByLength() {
        for (const StringNativeEntry& entry : kStringNatives) {
            size_t length = entry.name.size();
            buckets[length][counts[length]++] = &entry;
        }
    }
};

StringNative find_string_native(std::string_view name) {
    static const NativesByLength table;
    if (name.size() > kLongestName) return nullptr;
    const auto& bucket = table.buckets[name.size()];
    // The first letter rules out most of a bucket without a call of memcmp.
    for (size_t i = 0; i < table.counts[name.size()]; ++i) {
        if (bucket[i]->name[0] == name[0] && bucket[i]->name == name) return bucket[i]->native;
    }
    return nullptr;
}

}  // namespace

namespace {

// The builders whose result can outgrow their input check its size first;
// a join or case mapping too large for memory still fails the call instead
// of the process.
NativeOutcome run_guarded(StringNative native, std::string_view name, std::span<const Value> args) {
    try {
        return native(name, args);
    } catch (const std::bad_alloc&) {
        return native_failure(result_too_large_message(name));
    } catch (const std::length_error&) {
        return native_failure(result_too_large_message(name));
    }
}

// The five page builders end the table and stay out of the handlers by
// name: they are not hot, and they read more than their arguments.
constexpr size_t kTextNatives = std::size(kStringNatives) - 5;
static_assert(kStringNatives[kTextNatives].name == "render_markdown");

template <size_t i>
NativeOutcome string_native_at(NativeContext&, std::string_view name, std::span<const Value> args) {
    return run_guarded(kStringNatives[i].native, name, args);
}

template <size_t... i>
constexpr std::array<NativeHandler, sizeof...(i)> string_handlers(std::index_sequence<i...>) {
    return {string_native_at<i>...};
}

// One handler per text native, in table order.
constexpr auto kStringHandlers = string_handlers(std::make_index_sequence<kTextNatives>());

}  // namespace

NativeOutcome call_string_native(NativeContext&, std::string_view name, std::span<const Value> args) {
    StringNative native = find_string_native(name);
    if (native == nullptr) return native_not_handled();
    return run_guarded(native, name, args);
}

NativeHandler string_native_handler(std::string_view name) {
    for (size_t i = 0; i < kTextNatives; ++i) {
        if (kStringNatives[i].name == name) return kStringHandlers[i];
    }
    return nullptr;
}

Value text_piece_value(const Value& source, std::string_view piece) {
    if (piece.size() == source.text().size()) return source;
    return value_string_from_str(piece);
}

Value piece_list_value(const std::vector<std::string_view>& pieces) {
    std::vector<Value> items;
    items.reserve(pieces.size());
    for (std::string_view piece : pieces) items.push_back(value_string_from_str(piece));
    return value_array(std::move(items));
}

}  // namespace zorv
