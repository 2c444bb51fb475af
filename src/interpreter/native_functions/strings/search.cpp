// The string natives that search, split and join texts, and the
// regular-expression natives.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "builtins/regex.hpp"
#include "builtins/strings.hpp"
#include "interpreter/native_functions/strings/natives.hpp"
#include "interpreter/value_display.hpp"

namespace zorv {

namespace {

constexpr std::string_view kContainsUsage = "contains() requires two arguments: string/array and substring/item";
constexpr std::string_view kIndexOfUsage = "index_of() requires two arguments: string/array/bytes and substring/item";

bool both_str(std::span<const Value> args) { return is_str_arg(args, 0) && is_str_arg(args, 1); }

// An integer key in its one canonical decimal form: no "+", no leading
// zero, no "-0", within 64 bits.
std::optional<int64_t> canonical_int_key(std::string_view text) {
    if (text.empty() || text[0] == '+') return std::nullopt;
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    if (text.size() > 1 && text[0] == '-' && text[1] == '0') return std::nullopt;
    int64_t key = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return key;
}

bool fixed_dict_has(const Value& dict, std::string_view key) {
    const auto& fixed = dict.payload<FixedDictObject>();
    for (size_t i = 0; i < fixed.entry_count(); ++i) {
        if (fixed.keys->keys[i]->text == key) return true;
    }
    return false;
}

// Whether an integer-keyed dictionary holds the key written as text.
bool int_keyed_has(const Value& dict, std::string_view key_text) {
    std::optional<int64_t> key = canonical_int_key(key_text);
    if (!key) return false;
    auto dense_has = [&](size_t length) { return *key >= 0 && static_cast<uint64_t>(*key) < length; };
    switch (dict.tag()) {
        case ValueTag::IntDict: return dict.payload<IntDictObject>().map.find(*key) != nullptr;
        case ValueTag::DenseIntDict: return dense_has(dict.items().size());
        case ValueTag::DenseIntDictInt: return dense_has(dict.payload<DenseIntObject>().slots.size());
        default: return dense_has(dict.payload<DenseIntFullObject>().slots.size());
    }
}

// Appends an element of `join`: numbers, texts and booleans as themselves,
// anything else as its debug form.
Status<std::string> append_join_element(std::string& out, const Value& element) {
    switch (element.tag()) {
        case ValueTag::Str: out.append(element.text()); return Unit{};
        case ValueTag::Int: {
            char digits[24];
            auto [end, error] = std::to_chars(digits, digits + sizeof digits, element.as_int());
            out.append(digits, end);
            return Unit{};
        }
        case ValueTag::Float: append_display_float(out, element.as_float()); return Unit{};
        case ValueTag::Bool: out.append(element.as_bool() ? "true" : "false"); return Unit{};
        default: return element.debug_text(out);
    }
}

}  // namespace

NativeOutcome native_split(std::string_view, std::span<const Value> args) {
    if (!both_str(args)) return native_failure("split() requires string and delimiter string arguments");
    std::string_view text = args[0].text();
    std::string_view separator = args[1].text();
    std::vector<Value> items;
    items.reserve(split_piece_estimate(text, separator));
    visit_split_pieces(text, separator, [&](std::string_view piece) { items.push_back(value_string_from_str(piece)); });
    return value_array(std::move(items));
}

namespace {

// The size of the join when every item is a text, else nothing.
std::optional<size_t> joined_texts_size(const std::vector<Value>& items, size_t separator) {
    size_t total = items.empty() ? 0 : separator * (items.size() - 1);
    for (const Value& item : items) {
        if (!item.is(ValueTag::Str)) return std::nullopt;
        total += item.text().size();
    }
    return total;
}

// Copies a piece where the join's text has room for it, a character (the
// commonest piece) as one byte stored; the end of what was written.
char* put_piece(char* at, std::string_view piece) {
    if (piece.size() == 1) {
        *at = piece[0];
        return at + 1;
    }
    return std::copy(piece.begin(), piece.end(), at);
}

// Texts joined into a text of the size measured, sized once and each piece
// copied into place, with no check of room per piece.
std::string join_texts(const std::vector<Value>& items, std::string_view separator, size_t total) {
    std::string out(total, '\0');
    char* at = out.data();
    if (separator.empty()) {
        for (const Value& item : items) at = put_piece(at, item.text());
        return out;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) at = put_piece(at, separator);
        at = put_piece(at, items[i].text());
    }
    return out;
}

// Characters joined with nothing between, the commonest join: a byte
// stored per item while each is a one-byte text (a text built character
// by character), into room for every item as one byte; how many were.
[[gnu::always_inline]] inline size_t put_bytes(const std::vector<Value>& items, char* at, unsigned char& seen) {
    unsigned char bits = 0;
    char* start = at;
    for (const Value& item : items) {
        if (!item.is(ValueTag::Str)) break;
        const std::string& text = item.text();
        if (text.size() != 1) break;
        bits |= static_cast<unsigned char>(text[0]);
        *at++ = text[0];
    }
    seen = bits;
    return static_cast<size_t>(at - start);
}

// The join of characters in one pass, sized by the count alone; nothing
// at the first item of another shape, the measured join then starting
// over. A short one is written on the stack first, so that a list that
// only starts with a character costs no allocation.
std::optional<Value> join_bytes(const std::vector<Value>& items) {
    constexpr size_t kOnStack = 256;
    unsigned char seen = 0;
    Value joined;
    if (items.size() <= kOnStack) {
        char bytes[kOnStack];
        if (put_bytes(items, bytes, seen) != items.size()) return std::nullopt;
        joined = value_string_from_str(std::string_view(bytes, items.size()));
    } else {
        std::string out(items.size(), '\0');
        if (put_bytes(items, out.data(), seen) != items.size()) return std::nullopt;
        joined = value_string_from_owned(std::move(out));
    }
    // All ASCII: its length is known, so len and substring need no count.
    if (seen < 0x80) joined.payload<StrObject>().know_char_count(items.size());
    return joined;
}

bool starts_with_byte(const std::vector<Value>& items) {
    return !items.empty() && items[0].is(ValueTag::Str) && items[0].text().size() == 1;
}

}  // namespace

NativeOutcome native_join(std::string_view, std::span<const Value> args) {
    if (args.size() < 2 || !args[0].is(ValueTag::Array) || !args[1].is(ValueTag::Str)) {
        return native_failure("join() requires array and separator string arguments");
    }
    const std::vector<Value>& items = args[0].items();
    std::string_view separator = args[1].text();
    if (separator.empty() && starts_with_byte(items)) {
        if (std::optional<Value> joined = join_bytes(items)) return std::move(*joined);
    }
    if (std::optional<size_t> total = joined_texts_size(items, separator.size())) {
        return value_string_from_owned(join_texts(items, separator, *total));
    }
    // One walk over the items: the size is guessed from the first few,
    // and the text grows geometrically past a wrong guess.
    size_t sample = std::min<size_t>(items.size(), 16), sampled = 0;
    for (size_t i = 0; i < sample; ++i) sampled += items[i].is(ValueTag::Str) ? items[i].text().size() : 8;
    std::string out;
    constexpr size_t kLargestGuess = size_t{1} << 26;
    if (sample > 0) {
        size_t per_item = sampled / sample + separator.size();
        out.reserve(std::min(kLargestGuess, per_item * items.size() + sampled % sample));
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && !separator.empty()) out.append(separator);
        // Texts first, and a character (a joined list of them) as one byte.
        if (const Value& item = items[i]; item.is(ValueTag::Str)) {
            const std::string& text = item.text();
            if (text.size() == 1) {
                out.push_back(text[0]);
            } else {
                out.append(text);
            }
            continue;
        }
        auto appended = append_join_element(out, items[i]);
        if (!appended) return native_failure(std::move(appended).error());
    }
    return value_string_from_owned(std::move(out));
}

NativeOutcome native_starts_with(std::string_view, std::span<const Value> args) {
    if (!both_str(args)) return native_failure("starts_with() requires string and prefix string arguments");
    return Value::from_bool(args[0].text().starts_with(args[1].text()));
}

NativeOutcome native_ends_with(std::string_view, std::span<const Value> args) {
    if (!both_str(args)) return native_failure("ends_with() requires string and suffix string arguments");
    return Value::from_bool(args[0].text().ends_with(args[1].text()));
}

NativeOutcome native_contains(std::string_view, std::span<const Value> args) {
    if (args.empty()) return native_failure(std::string(kContainsUsage));
    const Value& haystack = args[0];
    switch (haystack.tag()) {
        case ValueTag::Array: return native_not_handled();
        case ValueTag::Str:
        case ValueTag::Dict:
        case ValueTag::FixedDict:
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull: break;
        default: return native_failure("contains() first argument must be a string, array, or dictionary");
    }
    if (!is_str_arg(args, 1)) return native_failure(std::string(kContainsUsage));
    std::string_view needle = args[1].text();
    switch (haystack.tag()) {
        case ValueTag::Str: return Value::from_bool(find_text(haystack.text(), needle) != std::string_view::npos);
        case ValueTag::Dict: return Value::from_bool(haystack.dict().find(needle) != nullptr);
        case ValueTag::FixedDict: return Value::from_bool(fixed_dict_has(haystack, needle));
        default: return Value::from_bool(int_keyed_has(haystack, needle));
    }
}

NativeOutcome native_index_of(std::string_view, std::span<const Value> args) {
    if (args.empty()) return native_failure(std::string(kIndexOfUsage));
    switch (args[0].tag()) {
        case ValueTag::Bytes:
        case ValueTag::Array: return native_not_handled();
        case ValueTag::Str: break;
        default: return native_failure("index_of() first argument must be a string, array, or bytes");
    }
    if (!is_str_arg(args, 1)) return native_failure(std::string(kIndexOfUsage));
    return Value::from_int(static_cast<int64_t>(string_index_of(args[0].text(), args[1].text())));
}

NativeOutcome native_replace(std::string_view name, std::span<const Value> args) {
    if (!both_str(args) || !is_str_arg(args, 2)) {
        return native_failure("replace() requires string, from-string, and to-string arguments");
    }
    std::string_view text = args[0].text();
    std::string_view from = args[1].text();
    if (!from.empty() && find_text(text, from) == std::string_view::npos) return args[0];
    std::string_view to = args[2].text();
    auto fits = check_result_length(name, replaced_char_count(text, from, to), utf8_char_count(text));
    if (!fits) return native_failure(std::move(fits).error());
    return value_string_from_owned(string_replace(text, from, to));
}

NativeOutcome native_regex_match(std::string_view, std::span<const Value> args) {
    if (!both_str(args)) return native_failure("regex_match requires two string arguments (text, pattern)");
    return Value::from_bool(regex_is_match(args[0].text(), args[1].text()));
}

NativeOutcome native_regex_find_all(std::string_view, std::span<const Value> args) {
    if (!both_str(args)) return native_failure("regex_find_all requires two string arguments (text, pattern)");
    return piece_list_value(regex_find_all_matches(args[0].text(), args[1].text()));
}

NativeOutcome native_regex_replace(std::string_view, std::span<const Value> args) {
    if (!both_str(args) || !is_str_arg(args, 2)) {
        return native_failure("regex_replace requires three string arguments (text, pattern, replacement)");
    }
    std::string_view text = args[0].text();
    uint64_t limit = std::max(kMaxGeneratedStringLength, utf8_char_count(text));
    std::optional<std::string> out = regex_replace_all(text, args[1].text(), args[2].text(), limit);
    if (!out) return native_failure(result_too_large_message("regex_replace"));
    return value_string_from_owned(std::move(*out));
}

NativeOutcome native_regex_split(std::string_view, std::span<const Value> args) {
    if (!both_str(args)) return native_failure("regex_split requires two string arguments (text, pattern)");
    return piece_list_value(regex_split_text(args[0].text(), args[1].text()));
}

}  // namespace zorv
