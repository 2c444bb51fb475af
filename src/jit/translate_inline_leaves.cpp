// Leaf bodies inlined into their callers: a short straight-line leaf that
// only computes with words (leaf_calls.hpp) is translated once more, into
// the caller's own code at the call, with the caller's argument entries as
// its parameters and its result in the caller's entry. The name's check at
// the load stays the leaf call's; at any check the body fails (a kind, an
// overflow, a zero divisor) the code leaves before the call, so the VM
// makes it and gives its own answer or error.
#include <algorithm>
#include <bit>

#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// A longer body gains little from saving the call, and grows every caller.
constexpr size_t kInlineInstructions = 32;

// Instructions that compute with words alone, calling no helper that may
// touch the VM's state; a math builtin's call as the leaf computes it.
bool pure_word_code(const BytecodeChunk& chunk, size_t i) {
    const Instruction& ins = chunk.instructions[i];
    switch (ins.op) {
        case O::LoadVar: case O::LoadGlobal:
            return i + 1 < chunk.instructions.size() && chunk.instructions[i + 1].op == O::Call &&
                   jit_inlines_call(chunk, i + 1) && inline_builtin_name(chunk.text(ins));
        case O::Call:
            return i > 0 && jit_inlines_call(chunk, i) && inline_builtin_name(chunk.text(chunk.instructions[i - 1]));
        default:
            return jit_word_instruction(chunk, ins);
    }
}

// A Float entry of state `s` copied into `into`.
void copy_double(TranslationState& s, const StackEntry& entry, x86::Xmm into) {
    auto& cc = s.cc;
    if (entry.in_vec) {
        cc.movapd(into, entry.vec);
    } else if (entry.var >= 0 && s.vars[static_cast<size_t>(entry.var)].kind == EntryKind::Float) {
        cc.movapd(into, s.vars[static_cast<size_t>(entry.var)].vec);
    } else if (entry.var < 0 && entry.lazy) {
        cc.movsd(into, cc.newDoubleConst(asmjit::ConstPoolScope::kLocal, std::bit_cast<double>(*entry.constant)));
    } else {
        cc.movq(into, entry_value(s, entry));
    }
}

// The register of a caller's entry the body may read as its parameter's
// own (one the body never stores to): the caller's variable or word.
bool share_argument(TranslationState& caller, const StackEntry& entry, SlotRegister& var) {
    if (var.stored) return false;
    if (entry.var >= 0) {
        const SlotRegister& from = caller.vars[static_cast<size_t>(entry.var)];
        if (from.kind != var.kind) return false;
        var.reg = from.reg;
        var.vec = from.vec;
        return true;
    }
    if (var.kind == EntryKind::Float && entry.in_vec) {
        var.vec = entry.vec;
        return true;
    }
    if (var.kind != EntryKind::Float && !entry.in_vec && !entry.lazy) {
        var.reg = entry.reg;
        return true;
    }
    return false;
}

// The body's variables: its parameters the caller's entries (shared, or
// copied where the body stores to them), the rest set before they are
// read. Its code has no exit that writes a slot back.
void inline_prologue(TranslationState& in, TranslationState& caller, const std::vector<StackEntry>& args) {
    auto& cc = in.cc;
    for (SlotRegister& var : in.vars) {
        var.dirty_bit = -1;
        int param = jit_param_index(in, var.slot);
        if (param >= 0 && share_argument(caller, args[static_cast<size_t>(param)], var)) continue;
        var.reg = cc.newInt64("inl%u", static_cast<unsigned>(var.slot));
        var.vec = cc.newXmmSd("finl%u", static_cast<unsigned>(var.slot));
        if (param >= 0 && var.kind == EntryKind::Float)
            copy_double(caller, args[static_cast<size_t>(param)], var.vec);
        else if (param >= 0)
            cc.mov(var.reg, entry_value(caller, args[static_cast<size_t>(param)]));
        else if (!var.from_entry)
            continue;
        else if (var.kind == EntryKind::Float)
            cc.xorps(var.vec, var.vec);
        else
            cc.xor_(var.reg.r32(), var.reg.r32());
    }
}

// Whether each argument comes in the kind the body holds its parameter as.
bool arguments_fit(const JitLeafCode& leaf, const std::vector<StackEntry>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].flags || !scalar_kind(args[i].kind)) return false;
        std::optional<int64_t> held = jit_leaf_parameter_kind(leaf, i);
        if (held && static_cast<EntryKind>(*held) != args[i].kind) return false;
    }
    return true;
}

// The body translated in place; false (and nothing emitted) when the
// translation did not go through.
bool emit_body(TranslationState& s, const JitLeafCode& leaf, const std::vector<StackEntry>& args,
               const StackEntry& out, asmjit::Label through_vm, asmjit::Label done) {
    auto& cc = s.cc;
    asmjit::BaseNode* before = cc.cursor();
    TranslationState in(cc, *leaf.chunk, UnitMode::Leaf);
    in.start = 0;
    in.end = std::min(jit_leaf_extent(*leaf.chunk), leaf.chunk->instructions.size());
    in.function = s.function;
    in.ctx = s.ctx;
    in.slot_kinds = leaf.slot_kinds;
    in.site_kinds = s.site_kinds;
    in.guessed_sites = s.guessed_sites;
    in.field_sites = s.field_sites;
    in.exit_plans = s.exit_plans;
    in.receiver_shapes = s.receiver_shapes;
    in.text_runs = s.text_runs;
    in.place_memos = s.place_memos;
    in.leaf_unit = &leaf;
    in.leaf_result = leaf.result_kind;
    in.direct_fail = through_vm;
    in.inline_out = &out;
    in.inline_done = done;
    plan_region(in, {});
    inline_prologue(in, s, args);
    bool translated = translate_region(in).ok() && in.exits.empty() && in.wants.empty() && in.leaf_wants.empty();
    if (translated) return true;
    if (cc.cursor() != before) cc.removeNodes(before->next(), cc.cursor());
    cc.setCursor(before);
    return false;
}

// Whether this unit inlines the leaf's body (see jit_inlinable_leaf_body)
// at its calls.
bool inlines_leaf(const TranslationState& s, const JitLeafCode& leaf) {
    if ((!leaf.code && !leaf.inline_only) || !leaf.chunk || !leaf.capture_kinds.empty()) return false;
    if (leaf.result_kind != kWordInt && leaf.result_kind != kWordFloat && leaf.result_kind != kWordBool) return false;
    return !frameless(s.mode) && jit_inlinable_leaf_body(*leaf.chunk);
}

// A call whose body did not translate in place: false, so the caller
// calls the leaf's code; with no code made yet, the code leaves before
// the callee's load instead, and the next round builds the code.
bool leave_for_leaf_code(TranslationState& s, size_t pc, const JitLeafCode& leaf, size_t first,
                         const StackEntry& out) {
    if (leaf.code) return false;
    s.leaf_wants.emplace_back(leaf.chunk, leaf.kinds_key);
    exit_here(s, pc - 1);
    s.stack.resize(first);
    s.stack.push_back(out);
    return true;
}

}  // namespace

bool jit_inlinable_leaf_body(const BytecodeChunk& chunk) {
    if (!chunk.upvalues.empty() || jit_leaf_copy_slot(chunk) >= 0) return false;
    size_t end = jit_leaf_extent(chunk);
    if (end > kInlineInstructions || end > chunk.instructions.size()) return false;
    for (size_t i = 0; i < end; ++i)
        if (!pure_word_code(chunk, i)) return false;
    return true;
}

bool jit_inlines_leaf_here(const TranslationState& s, const JitLeafCode& leaf) {
    if (!inlines_leaf(s, leaf) || s.stack.size() < leaf.argc) return false;
    std::vector<StackEntry> args(s.stack.end() - static_cast<std::ptrdiff_t>(leaf.argc), s.stack.end());
    return arguments_fit(leaf, args);
}

void inline_leaf_return(TranslationState& s, const StackEntry& value) {
    const StackEntry& out = *s.inline_out;
    if (out.in_vec)
        copy_double(s, value, out.vec);
    else
        s.cc.mov(out.reg, entry_value(s, value));
    s.cc.jmp(s.inline_done);
}

bool emit_inline_leaf_call(TranslationState& s, size_t pc, const StackEntry& marker) {
    auto& cc = s.cc;
    const JitLeafCode& leaf = *marker.leaf;
    size_t argc = leaf.argc;
    if (s.stack.size() < argc) return false;
    size_t first = s.stack.size() - argc;
    if (marker.method_slot >= 0 || marker.element_receiver || !inlines_leaf(s, leaf)) return false;
    std::vector<StackEntry> args(s.stack.begin() + static_cast<std::ptrdiff_t>(first), s.stack.end());
    bool fits = arguments_fit(leaf, args);
    if (!fits && leaf.code) return false;
    auto kind = static_cast<EntryKind>(leaf.result_kind);
    StackEntry out = new_entry(s, kind);
    if (!fits) return leave_for_leaf_code(s, pc, leaf, first, out);
    if (kind == EntryKind::Float) {
        out.in_vec = true;
        out.vec = cc.newXmmSd();
    }
    asmjit::Label through_vm = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    if (!emit_body(s, leaf, args, out, through_vm, done)) return leave_for_leaf_code(s, pc, leaf, first, out);
    // The body failed a check (an overflow, a zero divisor): the code
    // leaves before the callee's load, the arguments on the stack, and the
    // VM makes the call with its own answer or error. Such a check almost
    // never fails, and a call made from here would cost the unit the
    // allocator's work around two calls.
    cc.bind(through_vm);
    cc.jmp(side_exit(s, pc - 1));
    s.stack.resize(first);
    cc.bind(done);
    s.stack.push_back(out);
    return true;
}

}  // namespace zorv
