// sort and unique. sort orders numbers exactly (an Int against a Float never
// goes through a lossy conversion) and texts by bytes; every other pair counts
// as equal. The sort is stable: insertion sort up to 20 elements, above that
// a natural merge sort over the ascending and strictly descending runs.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "builtins/collections.hpp"
#include "interpreter/native_functions/collections/internal.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv::collections {

namespace {

using Args = std::span<const Value>;

constexpr size_t kInsertionSortLimit = 20;

// i < f, exactly.
bool int_less_than_float(int64_t i, double f) {
    if (std::isnan(f)) return false;
    if (f >= 9223372036854775808.0) return true;
    if (f < -9223372036854775808.0) return false;
    int64_t whole = static_cast<int64_t>(f);  // toward zero, exact in range
    return i < whole || (i == whole && static_cast<double>(whole) < f);
}

// f < i, exactly.
bool float_less_than_int(double f, int64_t i) {
    if (std::isnan(f)) return false;
    if (f >= 9223372036854775808.0) return false;
    if (f < -9223372036854775808.0) return true;
    int64_t whole = static_cast<int64_t>(f);
    return whole < i || (whole == i && f < static_cast<double>(whole));
}

bool value_less(const Value& x, const Value& y) {
    switch (x.tag()) {
        case ValueTag::Int:
            if (y.is(ValueTag::Int)) return x.as_int() < y.as_int();
            if (y.is(ValueTag::Float)) return int_less_than_float(x.as_int(), y.as_float());
            return false;
        case ValueTag::Float:
            if (y.is(ValueTag::Float)) return x.as_float() < y.as_float();
            if (y.is(ValueTag::Int)) return float_less_than_int(x.as_float(), y.as_int());
            return false;
        case ValueTag::Str:
            // std::string compares as unsigned bytes through char_traits.
            return y.is(ValueTag::Str) && x.text() < y.text();
        default: return false;
    }
}

struct IntLess {
    bool operator()(const Value& x, const Value& y) const { return x.as_int() < y.as_int(); }
};
struct FloatLess {
    bool operator()(const Value& x, const Value& y) const { return x.as_float() < y.as_float(); }
};
struct StrLess {
    bool operator()(const Value& x, const Value& y) const { return x.text() < y.text(); }
};
struct AnyLess {
    bool operator()(const Value& x, const Value& y) const { return value_less(x, y); }
};

// Each element moves left past every neighbour it is less than.
template <typename Less>
void insertion_sort(Value* first, Value* last, Less less) {
    for (Value* i = first + 1; i < last; ++i) {
        if (!less(*i, *(i - 1))) continue;
        Value moving = std::move(*i);
        Value* j = i;
        do {
            *j = std::move(*(j - 1));
            --j;
        } while (j > first && less(moving, *(j - 1)));
        *j = std::move(moving);
    }
}

// Merges the sorted runs [first, middle) and [middle, last) through the
// buffer; ties take the left run first, which keeps the sort stable.
template <typename Less>
void merge_runs(Value* first, Value* middle, Value* last, std::vector<Value>& buffer, Less less) {
    if (middle == first || middle == last || !less(*middle, *(middle - 1))) return;
    buffer.assign(std::make_move_iterator(first), std::make_move_iterator(middle));
    Value* left = buffer.data();
    Value* left_end = left + buffer.size();
    Value* right = middle;
    Value* out = first;
    while (left < left_end && right < last) {
        if (less(*right, *left)) {
            *out++ = std::move(*right++);
        } else {
            *out++ = std::move(*left++);
        }
    }
    while (left < left_end) *out++ = std::move(*left++);
    buffer.clear();
}

// The end of the run starting at `first`: ascending (no element less than
// its predecessor) or strictly descending, which is reversed in place.
template <typename Less>
Value* take_run(Value* first, Value* last, Less less) {
    Value* end = first + 1;
    if (end == last) return end;
    if (less(*end, *first)) {
        while (end + 1 < last && less(*(end + 1), *end)) ++end;
        ++end;
        std::reverse(first, end);
        return end;
    }
    while (end + 1 < last && !less(*(end + 1), *end)) ++end;
    return end + 1;
}

// Natural merge sort: runs shorter than the insertion limit are extended
// with insertion sort, then neighbouring runs merge pairwise until one is
// left, so there are O(log n) passes of O(n) work each.
template <typename Less>
void merge_sort(std::vector<Value>& items, Less less) {
    Value* base = items.data();
    Value* last = base + items.size();
    std::vector<size_t> bounds{0};
    for (Value* start = base; start < last;) {
        Value* end = take_run(start, last, less);
        if (static_cast<size_t>(end - start) < kInsertionSortLimit) {
            Value* extended = std::min(last, start + kInsertionSortLimit);
            insertion_sort(start, extended, less);
            end = extended;
        }
        bounds.push_back(static_cast<size_t>(end - base));
        start = end;
    }
    std::vector<Value> buffer;
    buffer.reserve(items.size() / 2 + 1);
    while (bounds.size() > 2) {
        std::vector<size_t> merged{0};
        for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
            size_t stop = i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1];
            merge_runs(base + bounds[i], base + bounds[i + 1], base + stop, buffer, less);
            merged.push_back(stop);
        }
        bounds = std::move(merged);
    }
}

template <typename Less>
void sort_with(std::vector<Value>& items, Less less) {
    if (items.size() < 2) return;
    if (items.size() <= kInsertionSortLimit) {
        insertion_sort(items.data(), items.data() + items.size(), less);
        return;
    }
    merge_sort(items, less);
}

bool all_of_kind(const std::vector<Value>& items, ValueTag tag) {
    for (const Value& v : items) {
        if (!v.is(tag)) return false;
    }
    return true;
}

NativeOutcome native_sort(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("sort requires an array argument");
    std::vector<Value> items = args[0].items();
    // One comparison loop per common element kind; the order is the same.
    if (all_of_kind(items, ValueTag::Int)) {
        sort_with(items, IntLess{});
    } else if (all_of_kind(items, ValueTag::Float)) {
        sort_with(items, FloatLess{});
    } else if (all_of_kind(items, ValueTag::Str)) {
        sort_with(items, StrLess{});
    } else {
        sort_with(items, AnyLess{});
    }
    return value_array(std::move(items));
}

// Repeats share a fingerprint (the debug form; for dictionaries their size)
// and are equal; an element whose fingerprint is known but which differs
// from the first element of that fingerprint is kept unless any kept element
// equals it. Ints and texts are their own fingerprints, so they skip
// building the debug text.
class RepeatFilter {
public:
    explicit RepeatFilter(size_t capacity) { kept_.reserve(capacity); }

    Status<std::string> offer(const Value& v) {
        switch (v.tag()) {
            case ValueTag::Int:
                if (ints_.insert(v.as_int()).second) keep(v);
                return Unit{};
            case ValueTag::Str:
                if (texts_.insert(std::string_view(v.text())).second) keep(v);
                return Unit{};
            default: break;
        }
        auto fingerprint = fingerprint_of(v);
        if (!fingerprint) return fail(std::move(fingerprint).error());
        auto [slot, fresh] = first_by_fingerprint_.try_emplace(std::move(fingerprint).value(), kept_.size());
        if (fresh) {
            keep(v);
            return Unit{};
        }
        if (v.equals(kept_[slot->second]) == Equality::Equal) return Unit{};
        if (!equal_to_a_kept_element(v)) keep(v);
        return Unit{};
    }

    std::vector<Value> take() { return std::move(kept_); }

private:
    void keep(const Value& v) {
        kept_.push_back(v);
        if (indexed_) index(kept_.size() - 1);
    }

    void index(size_t i) {
        EqualityHash h = equality_hash(kept_[i]);
        irregular_ = irregular_ || h.irregular;
        by_equality_hash_[h.hash].push_back(i);
    }

    // Whether some kept element equals v. The kept elements are bucketed by
    // a hash that equal values share, built on the first such question; a
    // value whose equality no hash follows falls back to the full scan.
    bool equal_to_a_kept_element(const Value& v) {
        if (!indexed_) {
            indexed_ = true;
            for (size_t i = 0; i < kept_.size(); ++i) index(i);
        }
        EqualityHash h = equality_hash(v);
        if (irregular_ || h.irregular) {
            for (const Value& k : kept_) {
                if (k.equals(v) == Equality::Equal) return true;
            }
            return false;
        }
        auto bucket = by_equality_hash_.find(h.hash);
        if (bucket == by_equality_hash_.end()) return false;
        for (size_t i : bucket->second) {
            if (kept_[i].equals(v) == Equality::Equal) return true;
        }
        return false;
    }

    static Result<std::string, std::string> fingerprint_of(const Value& v) {
        if (is_dict_kind(v.tag())) {
            size_t n = 0;
            switch (v.tag()) {
                case ValueTag::Dict: n = v.dict().size(); break;
                case ValueTag::FixedDict: n = v.payload<FixedDictObject>().keys->keys.size(); break;
                case ValueTag::IntDict: n = v.payload<IntDictObject>().map.size(); break;
                case ValueTag::DenseIntDict: n = v.items().size(); break;
                case ValueTag::DenseIntDictInt: n = v.payload<DenseIntObject>().slots.size(); break;
                default: n = v.payload<DenseIntFullObject>().slots.size(); break;
            }
            return "Dictionary{" + std::to_string(n) + " keys}";
        }
        return v.debug_string();
    }

    std::vector<Value> kept_;
    std::unordered_set<int64_t> ints_;
    // Views of texts held alive by `kept_` (the argument array holds them too).
    std::unordered_set<std::string_view> texts_;
    std::unordered_map<std::string, size_t> first_by_fingerprint_;
    bool indexed_ = false;
    bool irregular_ = false;
    std::unordered_map<uint64_t, std::vector<size_t>> by_equality_hash_;
};

NativeOutcome native_unique(NativeContext&, std::string_view name, Args args) {
    if (args.size() != 1) return count_failure(name, 1, args.size());
    if (!args[0].is(ValueTag::Array)) return native_failure("unique requires an array argument");
    const auto& items = args[0].items();
    RepeatFilter filter(items.size());
    for (const Value& v : items) {
        if (auto offered = filter.offer(v); !offered) return native_failure(std::move(offered).error());
    }
    return value_array(filter.take());
}

}  // namespace

std::span<const NamedNative> sorting_natives() {
    static constexpr NamedNative kNatives[] = {
        {"sort", native_sort},
        {"unique", native_unique},
    };
    return kNatives;
}

}  // namespace zorv::collections
