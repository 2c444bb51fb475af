// Micro-benchmarks of the value type's hot operations: copy, compare, hash,
// dictionary access and display. The std::unordered_map rows are the
// baseline the dictionary table is measured against.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "interpreter/value.hpp"
#include "interpreter/value_display.hpp"
#include "interpreter/value_ops.hpp"

namespace zorv {
namespace {

// Multiplying the index by a constant gives distinct keys in a fixed sequence: key_0, key_7919,
// key_15838. The dictionary and the baseline rows both draw on it, so they work on the same texts.
std::vector<std::string> make_keys(size_t n) {
    std::vector<std::string> keys;
    keys.reserve(n);
    for (size_t i = 0; i < n; ++i) keys.push_back("key_" + std::to_string(i * 7919));
    return keys;
}

void BM_CopyInt(benchmark::State& state) {
    Value v = Value::from_int(42);
    for (auto _ : state) {
        Value c = v;
        // Without DoNotOptimize the compiler could see that the copy is unused and drop it,
        // leaving an empty loop to be timed.
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CopyInt);

void BM_CopyStr(benchmark::State& state) {
    // At 48 characters the text does not fit the inline buffer of the common std::string
    // implementations, so the row does not measure the short-string case.
    Value v = value_string_from_str("a shared text that is longer than a small buffer");
    for (auto _ : state) {
        Value c = v;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CopyStr);

// v holds its reference to the payload for the whole loop, so each new c is shared again at its
// first write and pays for a full copy. The sizes 16 and 1024 show how that cost grows with the
// array.
void BM_CopyArrayThenWrite(benchmark::State& state) {
    std::vector<Value> items(static_cast<size_t>(state.range(0)), Value::from_int(1));
    Value v = value_array(std::move(items));
    for (auto _ : state) {
        Value c = v;
        c.mut_items()[0] = Value::from_int(2);  // first write of a shared payload copies it
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CopyArrayThenWrite)->Arg(16)->Arg(1024);

void BM_EqualsInt(benchmark::State& state) {
    Value a = Value::from_int(7), b = Value::from_int(7);
    for (auto _ : state) benchmark::DoNotOptimize(a.equals(b));
}
BENCHMARK(BM_EqualsInt);

void BM_EqualsStrDistinctObjects(benchmark::State& state) {
    // The two values come from separate calls instead of one being a copy of the other, and the
    // texts match to the last character, so no early mismatch can end the comparison.
    Value a = value_string_from_str("hello world, equal texts"), b = value_string_from_str("hello world, equal texts");
    for (auto _ : state) benchmark::DoNotOptimize(a.equals(b));
}
BENCHMARK(BM_EqualsStrDistinctObjects);

void BM_EqualsArray(benchmark::State& state) {
    std::vector<Value> items;
    for (int64_t i = 0; i < state.range(0); ++i) items.push_back(Value::from_int(i));
    // items is passed without a move, so the second call still finds the elements. Equal arrays
    // are the slow case, as no differing element lets the comparison stop early.
    Value a = value_array(items), b = value_array(items);
    for (auto _ : state) benchmark::DoNotOptimize(a.equals(b));
}
BENCHMARK(BM_EqualsArray)->Arg(1024);

void BM_CompareInt(benchmark::State& state) {
    Value a = Value::from_int(3), b = Value::from_int(4);
    for (auto _ : state) benchmark::DoNotOptimize(compare_values(a, CompareOp::Less, b));
}
BENCHMARK(BM_CompareInt);

void BM_IntAdd(benchmark::State& state) {
    int64_t x = 1;
    for (auto _ : state) {
        auto r = int_arithmetic(x, '+', 3);
        // Feeding the result back makes each addition depend on the one before, so the loop cannot
        // be folded into a constant. The mask keeps x within 0 to 65535 and the sum far from
        // overflow: 65535 + 3 = 65538, which masks to 2.
        x = r.value() & 0xFFFF;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_IntAdd);

void BM_HashText(benchmark::State& state) {
    std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(hash_text(text));
    // Reporting bytes turns the timings into throughput, which lets the three text sizes be
    // compared directly.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashText)->Arg(8)->Arg(32)->Arg(1024);

void BM_DictInsert(benchmark::State& state) {
    auto keys = make_keys(static_cast<size_t>(state.range(0)));
    std::vector<StrRef> shared;
    // The key texts are made before the timed loop, so their allocation is not counted. The same
    // StrRefs serve every iteration, so a hash cached in one during the first round is there for
    // the later ones.
    for (const auto& k : keys) shared.push_back(make_text(k));
    for (auto _ : state) {
        // The map starts empty and dies inside the loop, so growing the table and tearing it down
        // are part of the measured time.
        DictMap map;
        for (const auto& k : shared) map.insert_or_assign(k, Value::from_int(1));
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictInsert)->Arg(1000)->Arg(100000);

struct StrRefHash {
    size_t operator()(const StrRef& k) const { return k->hash(); }
};
// Equality must look at the text and not at the pointer: the lookup benchmark probes with objects
// made separately from the stored keys, and comparing pointers would find none of them.
struct StrRefEq {
    bool operator()(const StrRef& a, const StrRef& b) const { return a->text == b->text; }
};
using Baseline = std::unordered_map<StrRef, Value, StrRefHash, StrRefEq>;

void BM_UnorderedMapInsert(benchmark::State& state) {
    auto keys = make_keys(static_cast<size_t>(state.range(0)));
    std::vector<StrRef> shared;
    for (const auto& k : keys) shared.push_back(make_text(k));
    for (auto _ : state) {
        Baseline map;
        for (const auto& k : shared) map.insert_or_assign(k, Value::from_int(1));
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnorderedMapInsert)->Arg(1000)->Arg(100000);

void BM_DictLookup(benchmark::State& state) {
    auto keys = make_keys(static_cast<size_t>(state.range(0)));
    DictMap map;
    for (const auto& k : keys) dict_insert(map, k, Value::from_int(1));
    size_t i = 0;
    for (auto _ : state) {
        // The search is by plain std::string, with no StrRef made for it, and every key is
        // present, so only hits are measured.
        benchmark::DoNotOptimize(map.find(keys[i]));
        // Wrapping with a comparison avoids a division in the timed loop, which a remainder would
        // need.
        if (++i == keys.size()) i = 0;
    }
}
BENCHMARK(BM_DictLookup)->Arg(1000)->Arg(100000);

void BM_UnorderedMapLookup(benchmark::State& state) {
    auto keys = make_keys(static_cast<size_t>(state.range(0)));
    Baseline map;
    std::vector<StrRef> probes;
    for (const auto& k : keys) {
        map.insert_or_assign(make_text(k), Value::from_int(1));
        probes.push_back(make_text(k));  // uncached hash, as a text view lookup would be
    }
    size_t i = 0;
    for (auto _ : state) {
        // After one pass over the probes their hashes could be cached, and later lookups would
        // skip the hashing that a search by plain text has to do. Clearing the field before each
        // find keeps that work in the measurement. Relaxed order is enough, as one thread uses the
        // probes.
        probes[i]->cached_hash.store(0, std::memory_order_relaxed);
        benchmark::DoNotOptimize(map.find(probes[i]));
        if (++i == probes.size()) i = 0;
    }
}
BENCHMARK(BM_UnorderedMapLookup)->Arg(1000)->Arg(100000);

void BM_DisplayIntArray(benchmark::State& state) {
    std::vector<Value> items;
    // The values run from 0 to 999 * 37 = 36963, so the output mixes numbers of one to five
    // digits.
    for (int64_t i = 0; i < 1000; ++i) items.push_back(Value::from_int(i * 37));
    Value v = value_array(std::move(items));
    for (auto _ : state) benchmark::DoNotOptimize(value_to_display_string(v));
}
BENCHMARK(BM_DisplayIntArray);

void BM_DisplayDict(benchmark::State& state) {
    DictMap map;
    for (const auto& k : make_keys(100)) dict_insert(map, k, value_string_from_str("v"));
    Value v = Value::new_dict(std::move(map));
    for (auto _ : state) benchmark::DoNotOptimize(value_to_display_string(v));
}
BENCHMARK(BM_DisplayDict);

void BM_DisplayFloat(benchmark::State& state) {
    double x = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(display_float(x));
        // Moving x on gives each call another number to format (0.1, 0.47, 0.84), so the row does
        // not rest on the digits of a single value.
        x += 0.37;
    }
}
BENCHMARK(BM_DisplayFloat);

}  // namespace
}  // namespace zorv

BENCHMARK_MAIN();
