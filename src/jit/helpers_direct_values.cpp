// The direct entry's Values (translate_direct_values.cpp): the results of
// a body that returns no word wait on the VM stack, in the order its
// calls made them; an array literal takes the top ones. A failed check
// unwinds every call, and the VM's entry drops what they left there.
#include <algorithm>
#include <bit>
#include <iterator>
#include <utility>
#include <vector>

#include "interpreter/value_nesting.hpp"
#include "jit/helpers.hpp"
#include "jit/word_arguments.hpp"
#include "vm/data_ops.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// Pushes the literal of `items` as the VM's would be: its nesting told by
// the items' own where they record theirs, else the VM's push walks them;
// too deep a literal raises, which the VM's own run of the call does.
[[gnu::always_inline]] inline int64_t push_literal(JitContext* ctx, std::vector<Value>&& items) {
    long deepest = 0;
    bool told = true;
    for (const Value& item : items) {
        long depth = known_depth(item);
        told = told && depth >= 0;
        deepest = std::max(deepest, depth);
    }
    bool fits = told ? deepest + 1 <= static_cast<long>(kMaxDataNesting)
                     : std::all_of(items.begin(), items.end(), [](const Value& item) { return stored_value_fits(item); });
    if (!fits) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    bool empty = items.empty();
    Value array = value_array(std::move(items));
    if (!told) {
        push_new_collection(*ctx->vm, std::move(array), "building array literal");
        return 1;
    }
    array.mut_payload<ListObject>().nesting = static_cast<uint16_t>(empty ? 1 : deepest + 2);
    ctx->value_stack->push_back(std::move(array));
    return 1;
}

}  // namespace

extern "C" {

// Every call inline: the one helper each node of a tree built this way calls.
[[gnu::flatten]] int64_t jit_direct_make_array(JitContext* ctx, int64_t count) {
    std::vector<Value>& stack = *ctx->value_stack;
    auto first = stack.end() - static_cast<ptrdiff_t>(count);
    std::vector<Value> items(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
    ctx->vm->shrink_stack(stack.size() - static_cast<size_t>(count));
    return push_literal(ctx, std::move(items));
}

int64_t jit_direct_make_mixed_array(JitContext* ctx, int64_t count, const int64_t* words, int64_t masks,
                                    int64_t stacked) {
    std::vector<Value>& stack = *ctx->value_stack;
    size_t held = static_cast<size_t>(std::popcount(static_cast<uint64_t>(stacked)));
    auto from = stack.end() - static_cast<ptrdiff_t>(held);
    std::vector<Value> items(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        items[static_cast<size_t>(i)] = stacked >> i & 1 ? std::move(*from++) : jit_call_argument(i, words, masks);
    ctx->vm->shrink_stack(stack.size() - held);
    return push_literal(ctx, std::move(items));
}

void jit_direct_push_word(JitContext* ctx, int64_t word, int64_t kind) {
    Value value = kind == kWordBool ? Value::from_bool(word != 0) : Value::from_int(word);
    ctx->value_stack->push_back(std::move(value));
}

}  // extern "C"
