// The direct entry's Values (translate_direct_values.cpp): the results of
// a body that returns no word wait on the VM stack, in the order its
// calls made them; an array literal takes the top ones. A failed check
// unwinds every call, and the VM's entry drops what they left there.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "interpreter/value_nesting.hpp"
#include "jit/helpers.hpp"
#include "vm/data_ops.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" {

int64_t jit_direct_make_array(JitContext* ctx, int64_t count) {
    std::vector<Value>& stack = *ctx->value_stack;
    auto first = stack.end() - static_cast<ptrdiff_t>(count);
    // The nesting the VM's literal records, told by the items' own where
    // they record theirs; else the VM's push walks them.
    long deepest = 0;
    bool told = true;
    for (auto item = first; item != stack.end(); ++item) {
        long depth = known_depth(*item);
        told = told && depth >= 0;
        deepest = std::max(deepest, depth);
    }
    // Too deep a literal raises: the VM's own run of the call does it.
    bool fits = told ? deepest + 1 <= static_cast<long>(kMaxDataNesting)
                     : std::all_of(first, stack.end(), [](const Value& item) { return stored_value_fits(item); });
    if (!fits) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    std::vector<Value> items(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
    ctx->vm->shrink_stack(stack.size() - static_cast<size_t>(count));
    Value array = value_array(std::move(items));
    if (!told) {
        push_new_collection(*ctx->vm, std::move(array), "building array literal");
        return 1;
    }
    array.mut_payload<ListObject>().nesting = static_cast<uint16_t>(count == 0 ? 1 : deepest + 2);
    stack.push_back(std::move(array));
    return 1;
}

void jit_direct_push_word(JitContext* ctx, int64_t word, int64_t kind) {
    Value value = kind == kWordBool ? Value::from_bool(word != 0) : Value::from_int(word);
    ctx->value_stack->push_back(std::move(value));
}

}  // extern "C"
