#pragma once
// Leaf calls of bytecode functions held as values, closures included: a
// callback of a builtin's walk, a callee in a compiled loop's slot. A body
// jit_closure_leaf_body takes runs as its compiled leaf on words with no
// frame: the captures' words are read from the cells before it runs and
// the stored ones written back once it returned, so a leaf that fails a
// check has changed nothing, and the VM makes that call from the start.
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytecode/compiled_function.hpp"
#include "jit/context.hpp"
#include "jit/leaf_calls.hpp"
#include "support/value_sharing.hpp"
#include "vm/vm.hpp"

namespace zorv {

// What leaf calls of one chunk know: whether its body is a leaf, which
// captures it stores, the cells of the function value called last, and
// the leaf code of the kinds met last.
struct JitClosureLeaf {
    ChunkRef chunk;
    bool usable = false;
    // Usable, and past the threshold: calls from compiled code take the leaf.
    bool ready = false;
    std::vector<uint8_t> stored;
    Value owner;
    std::vector<CaptureCell*> cells;
    uint64_t key = ~uint64_t{0};
    const JitLeafCode* code = nullptr;
    // Calls counted toward the threshold; leaf calls tried, and failed.
    uint64_t calls = 0;
    uint64_t tries = 0;
    uint64_t failures = 0;
};

// A leaf call's result word and its kind (kWordInt, kWordBool or kWordFloat).
struct JitLeafResult {
    int64_t word = 0;
    int64_t kind = 0;
};

// The chunk's record when its leaf may be called now, `calls` more calls
// counted toward the threshold first; null while the VM makes its calls.
JitClosureLeaf* jit_closure_leaf_counting(Vm& vm, ChunkRuntime& runtime, uint64_t calls);
// The same for one call from compiled code: a record past the threshold
// costs no more than its test.
inline JitClosureLeaf* jit_closure_leaf_for(Vm& vm, ChunkRuntime& runtime) {
    JitClosureLeaf* leaf = runtime.jit_leaf;
    if (leaf && leaf->ready && leaf->usable && !values_shared()) [[likely]] return leaf;
    return jit_closure_leaf_counting(vm, runtime, 1);
}
// One plain call of `function` (of the record's chunk) with word
// arguments (a Bool's bit in `masks`, a Float's 32 higher); nothing when
// the VM must make it. `ctx` is the caller's, its exit code clear.
std::optional<JitLeafResult> jit_closure_leaf_call(Vm& vm, JitContext& ctx, JitClosureLeaf& leaf,
                                                   const Value& function, size_t argc, const int64_t* words,
                                                   int64_t masks);

// Whether the callback's chunk was found to have no leaf (or its leaf to
// fail too often): a walk then tries nothing.
inline bool jit_walk_leaf_refused(Vm& vm, const Value& callback) {
    if (!callback.is(ValueTag::BytecodeFunction)) return true;
    const JitClosureLeaf* leaf = vm.runtime_for(callback.payload<BytecodeFunction>().chunk)->jit_leaf;
    return leaf && !leaf->usable;
}

// The leaf calls of one walk of a builtin over an array, on a context of
// their own: `call` answers one call into `out`, or false for the VM.
class JitWalkLeaf {
public:
    JitWalkLeaf(Vm& vm, const Value& callback, uint64_t calls);
    explicit operator bool() const { return leaf_ != nullptr; }
    bool call(std::span<const Value> args, Value& out);
    // One Int argument, as the last call had: the block is filled but for it.
    bool call_one(const Value& arg, Value& out) {
        if (code_ && masks_ == 0 && one_ && arg.is(ValueTag::Int)) [[likely]] {
            block_[0] = arg.as_int();
            return run(out);
        }
        return call(std::span<const Value>(&arg, 1), out);
    }

private:
    bool run(Value& out) {
        auto entry = reinterpret_cast<int64_t (*)(JitContext*, int64_t*)>(const_cast<void*>(code_->code));
        int64_t word = entry(&*ctx_, block_);
        if (ctx_->exit_code != 0) [[unlikely]] {
            failed();
            return false;
        }
        if (stores_) write_back();
        if (code_->result_kind == kWordInt) out = Value::from_int(word);
        else if (code_->result_kind == kWordFloat) out = Value::from_float(std::bit_cast<double>(word));
        else out = Value::from_bool(word != 0);
        return true;
    }
    void failed();
    void write_back();

    Vm& vm_;
    const Value& callback_;
    JitClosureLeaf* leaf_ = nullptr;
    std::optional<JitContext> ctx_;
    // The block of the last call, its capture words filled, and its code
    // and argument kinds (null: filled afresh at the next call); whether
    // the body stores a capture, and takes one argument.
    int64_t block_[18];
    const JitLeafCode* code_ = nullptr;
    int64_t masks_ = 0;
    bool stores_ = false;
    bool one_ = false;
};

}  // namespace zorv
