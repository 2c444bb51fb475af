// Leaf calls of bytecode functions held as values (see the header): the
// record per chunk, the words in and out, and the walks' calls.
#include "vm/jit_closure_leaves.hpp"

#include <bit>
#include <mutex>

#include "jit/entries.hpp"
#include "jit/site_kinds.hpp"
#include "support/value_sharing.hpp"
#include "vm/frame_ops.hpp"
#include "vm/jit_state.hpp"
#include "vm/jit_tiers.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

// Calls the VM makes before the leaf is compiled: a function called a few
// times costs no compilation.
constexpr uint64_t kLeafThreshold = 100;
// A leaf that fails this often, on most of its calls, is no longer tried.
constexpr uint64_t kFailureLimit = 64;
// The most words a leaf's block holds (its kinds key's limit).
constexpr size_t kBlockWords = 18;

// The record of a chunk, made once: usable when the body is a closure
// leaf that computes no builtin (whose name a caller would have to check
// at each call).
JitClosureLeaf& record_for(Vm& vm, ChunkRuntime& runtime) {
    JitClosureLeaf& leaf = vm.jit_state().closure_leaves[runtime.chunk.get()];
    if (leaf.chunk) return leaf;
    const BytecodeChunk& chunk = *runtime.chunk;
    leaf.chunk = runtime.chunk;
    leaf.usable = jit_closure_leaf_body(chunk) && jit_leaf_builtins(chunk).empty() &&
                  runtime.plain_arity == chunk.params.size();
    leaf.stored.assign(chunk.upvalues.size(), 0);
    for (const Instruction& ins : chunk.instructions)
        if (ins.op == Opcode::StoreCapture && ins.a < leaf.stored.size()) leaf.stored[ins.a] = 1;
    return leaf;
}

// The word and kind of an Int, Bool or Float.
[[gnu::always_inline]] inline bool word_of(const Value& value, int64_t& word, int64_t& kind) {
    if (value.is(ValueTag::Int)) {
        word = value.as_int();
        kind = kWordInt;
    } else if (value.is(ValueTag::Float)) {
        word = std::bit_cast<int64_t>(value.as_float());
        kind = kWordFloat;
    } else if (value.is(ValueTag::Bool)) {
        word = value.as_bool() ? 1 : 0;
        kind = kWordBool;
    } else {
        return false;
    }
    return true;
}

// The cells of the function's captures, in the chunk's order, found by
// name once per function value; false when one has no cell (a name the
// VM looks up elsewhere).
[[gnu::noinline]] bool find_cells(JitClosureLeaf& leaf, const Value& function) {
    const BytecodeFunction& payload = function.payload<BytecodeFunction>();
    const std::vector<std::string>& names = leaf.chunk->upvalues;
    leaf.cells.assign(names.size(), nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        const CaptureCellRef* cell = payload.captures.find(names[i]);
        if (!cell) {
            leaf.owner = Value::null();
            return false;
        }
        leaf.cells[i] = cell->get();
    }
    leaf.owner = function;
    return true;
}

[[gnu::always_inline]] inline bool resolve_cells(JitClosureLeaf& leaf, const Value& function) {
    if (leaf.owner.object() == function.object() && leaf.owner.is(ValueTag::BytecodeFunction)) [[likely]]
        return true;
    return find_cells(leaf, function);
}

// A word of the kind as its Value, as jit_word_value makes it.
[[gnu::always_inline]] inline Value word_value(int64_t word, int64_t kind) {
    if (kind == kWordInt) return Value::from_int(word);
    if (kind == kWordFloat) return Value::from_float(std::bit_cast<double>(word));
    return Value::from_bool(word != 0);
}

[[gnu::noinline]] void note_failure(JitClosureLeaf& leaf) {
    if (++leaf.failures >= kFailureLimit && leaf.failures * 2 >= leaf.tries) leaf.usable = false;
}

// The leaf code for the block's kinds, compiled on first need.
[[gnu::noinline]] const JitLeafCode* compile_for(Vm& vm, JitClosureLeaf& leaf, uint64_t key) {
    if (!vm.ensure_jit()) return nullptr;
    leaf.code = &jit_leaf_code(*vm.jit_state().compiler, leaf.chunk, key);
    leaf.key = key;
    return leaf.code;
}

[[gnu::always_inline]] inline const JitLeafCode* code_for(Vm& vm, JitClosureLeaf& leaf, uint64_t key) {
    return key == leaf.key ? leaf.code : compile_for(vm, leaf, key);
}

}  // namespace

JitClosureLeaf* jit_closure_leaf_counting(Vm& vm, ChunkRuntime& runtime, uint64_t calls) {
    if (!vm.jit_enabled || vm.debug_vm || values_shared()) return nullptr;
    JitClosureLeaf* leaf = runtime.jit_leaf;
    if (!leaf) leaf = runtime.jit_leaf = &record_for(vm, runtime);
    if (!leaf->usable) return nullptr;
    leaf->calls += calls;
    if (leaf->calls < kLeafThreshold) return nullptr;
    leaf->ready = true;
    return leaf;
}

namespace {

// The capture words of the block filled from the cells, after `argc`
// argument words (copied from `words` when given), and the code for the kinds (the arguments' in `masks`);
// null when the VM must make the call.
[[gnu::always_inline]] inline const JitLeafCode* prepare_block(Vm& vm, JitClosureLeaf& leaf, const Value& function, size_t argc, int64_t masks,
                                 int64_t* block, const int64_t* words = nullptr) {
    size_t captures = leaf.chunk->upvalues.size();
    if (argc + captures > kBlockWords || !resolve_cells(leaf, function)) return nullptr;
    uint64_t key = argc + captures;
    for (size_t i = 0; i < argc; ++i) {
        int64_t kind = (masks >> i & 1) ? kWordBool : (masks >> (32 + i) & 1) ? kWordFloat : kWordInt;
        key |= static_cast<uint64_t>(kind) << (8 + 3 * i);
        if (words) block[i] = words[i];
    }
    for (size_t i = 0; i < captures; ++i) {
        int64_t kind = 0;
        std::lock_guard lock(leaf.cells[i]->mutex);
        if (!word_of(leaf.cells[i]->value, block[argc + i], kind)) return nullptr;
        key |= static_cast<uint64_t>(kind) << (8 + 3 * (argc + i));
    }
    const JitLeafCode* code = code_for(vm, leaf, key);
    return code && code->code && code->result_kind != kWordValue ? code : nullptr;
}

// A failed check's exit, cleared for the VM's call.
[[gnu::noinline]] void clear_failure(JitContext& ctx, JitClosureLeaf& leaf) {
    ctx.exit_code = 0;
    ctx.exit_message.clear();
    ctx.pending_error = Value::null();
    note_failure(leaf);
}

// Runs the leaf on its filled block; a returned call's stored captures go
// back to their cells. Nothing after a failed check (the block's capture
// words may then be changed): the VM makes that call.
[[gnu::always_inline]] inline std::optional<JitLeafResult> run_block(JitContext& ctx, JitClosureLeaf& leaf, const JitLeafCode& code, size_t argc,
                                       int64_t* block) {
    // Leaf code saves every register the ABI has callees keep.
    auto entry = reinterpret_cast<int64_t (*)(JitContext*, int64_t*)>(const_cast<void*>(code.code));
    int64_t word = entry(&ctx, block);
    if (ctx.exit_code != 0) [[unlikely]] {
        clear_failure(ctx, leaf);
        return std::nullopt;
    }
    size_t captures = code.capture_kinds.size();
    for (size_t i = 0; i < captures; ++i) {
        if (!leaf.stored[i]) continue;
        std::lock_guard lock(leaf.cells[i]->mutex);
        leaf.cells[i]->value = word_value(block[argc + i], code.capture_kinds[i]);
    }
    if (code.result_kind == kWordBool) word = word != 0 ? 1 : 0;
    return JitLeafResult{word, code.result_kind};
}

}  // namespace

std::optional<JitLeafResult> jit_closure_leaf_call(Vm& vm, JitContext& ctx, JitClosureLeaf& leaf,
                                                   const Value& function, size_t argc, const int64_t* words,
                                                   int64_t masks) {
    ++leaf.tries;
    int64_t block[kBlockWords];
    const JitLeafCode* code = prepare_block(vm, leaf, function, argc, masks, block, words);
    if (!code) [[unlikely]] {
        note_failure(leaf);
        return std::nullopt;
    }
    return run_block(ctx, leaf, *code, argc, block);
}

JitWalkLeaf::JitWalkLeaf(Vm& vm, const Value& callback, uint64_t calls) : vm_(vm), callback_(callback) {
    if (!callback.is(ValueTag::BytecodeFunction)) return;
    // A call the VM could not enter (too deep) keeps the VM's error.
    if (vm.frames.size() + 1 >= kMaxFrames || vm.call_depth + 1 >= kMaxFrames) return;
    leaf_ = jit_closure_leaf_counting(vm, *vm.runtime_for(callback.payload<BytecodeFunction>().chunk), calls);
    if (!leaf_) return;
    ctx_.emplace(jit_context_for(vm, nullptr));
    for (uint8_t stored : leaf_->stored) stores_ = stores_ || stored;
    one_ = leaf_->chunk->params.size() == 1;
}

bool JitWalkLeaf::call(std::span<const Value> args, Value& out) {
    size_t argc = args.size();
    if (argc != leaf_->chunk->params.size() || argc > kBlockWords) return false;
    ++leaf_->tries;
    int64_t masks = 0;
    for (size_t i = 0; i < argc; ++i) {
        int64_t kind = 0;
        if (!word_of(args[i], block_[i], kind)) {
            note_failure(*leaf_);
            return false;
        }
        if (kind == kWordBool) masks |= int64_t{1} << i;
        if (kind == kWordFloat) masks |= int64_t{1} << (32 + i);
    }
    // The block's capture words stay good from call to call: only the
    // leaf's own returns change the cells meanwhile.
    if (!code_ || masks != masks_) {
        code_ = prepare_block(vm_, *leaf_, callback_, argc, masks, block_);
        masks_ = masks;
        if (!code_) {
            note_failure(*leaf_);
            return false;
        }
    }
    return run(out);
}

void JitWalkLeaf::failed() {
    clear_failure(*ctx_, *leaf_);
    code_ = nullptr;
}

void JitWalkLeaf::write_back() {
    size_t argc = leaf_->chunk->params.size();
    for (size_t i = 0; i < code_->capture_kinds.size(); ++i) {
        if (!leaf_->stored[i]) continue;
        std::lock_guard lock(leaf_->cells[i]->mutex);
        leaf_->cells[i]->value = word_value(block_[argc + i], code_->capture_kinds[i]);
    }
}

}  // namespace zorv
