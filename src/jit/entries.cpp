// The compilation entries: checks, the unit's shape, the translation, and
// the module steps that make it callable.
#include "jit/entries.hpp"

#include <algorithm>

#include "benchmarks/runtime_measurements.hpp"
#include "jit/blocks.hpp"
#include "jit/codegen.hpp"
#include "jit/payoff.hpp"
#include "jit/predicted_kinds.hpp"
#include "jit/supported_set.hpp"
#include "jit/trace.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace {

struct UnitPlan {
    UnitMode mode = UnitMode::Function;
    size_t start = 0;
    size_t end = 0;
    std::string symbol;
    Linkage linkage = Linkage::Export;
    std::set<size_t> excluded_slots;
    // Slots first assumed to hold Floats or Bools (the rest Ints).
    JitSlotKinds slot_kinds;
    const JitSlotSamples* samples = nullptr;
    std::string function_name;
    // Whether code that never goes round a loop is refused before it is
    // finished: it would only enter and leave.
    bool must_go_round = false;
    // A loop unit's inline reads and writes of globals call their helpers
    // where they miss, instead of leaving (translation.hpp).
    bool calls_on_miss = false;
    // A leaf's result kind, as its returns gave it (-1: none), and its record.
    int64_t* leaf_result = nullptr;
    const JitLeafCode* leaf = nullptr;
    // Where the slot kinds of the standing translation go (null: nowhere).
    JitSlotKinds* settled_kinds = nullptr;
    // Translated until its kinds settle, and no code made (see
    // JitLeafCode::inline_only).
    bool translate_only = false;
    // The direct entry's forms (see translate_direct_values.cpp).
    bool direct_place_arg = false;
    bool direct_values = false;
    std::string ir_title;
    std::string declare_failure;
    std::string define_failure;
    std::string finalize_failure = "Failed to finalize: ";
};

constexpr std::string_view kNeverGoesRound = "the code leaves on every path before it goes round a loop";

// A function unit's first loop, which every call reaching a loop meets
// first, goes round: one whose every trip leaves hands each call's loops
// to the VM, after the unit's entry and exit are paid.
bool first_loop_goes_round(const TranslationState& s) {
    if (s.mode != UnitMode::Function) return true;
    size_t first = first_loop_header(s.chunk, s.end);
    return first == s.end || s.round_headers.count(first) > 0;
}

std::string unit_symbol(JitCompiler& jit, const std::string& name) {
    return name + "#" + std::to_string(jit.next_unit++);
}

// The direct entry is an outer function, called by the VM, that reads the
// depth budget and calls the recursive body; the body comes next in the
// same code, so the entry address is the outer one's.
asmjit::FuncNode* begin_direct_body(asmjit::x86::Compiler& cc, asmjit::x86::Gp ctx, asmjit::x86::Gp argument) {
    asmjit::FuncSignatureBuilder sig = direct_body_signature();
    asmjit::FuncNode* body = cc.newFunc(sig);
    preserve_no_registers(body->detail());
    body->frame().init(body->detail());
    asmjit::x86::Gp budget = cc.newInt64("budget");
    cc.mov(budget, asmjit::x86::qword_ptr(ctx, context_offset_depth_budget()));
    asmjit::x86::Gp result = cc.newInt64("result");
    asmjit::InvokeNode* node = nullptr;
    cc.invoke(&node, body->label(), sig);
    preserve_no_registers(node->detail());
    node->setArg(0, ctx);
    node->setArg(1, argument);
    node->setArg(2, budget);
    node->setRet(0, result);
    cc.ret(result);
    cc.endFunc();
    cc.addFunc(body);
    return body;
}

Signature unit_signature(const UnitPlan& plan) {
    Signature sig;
    sig.params.assign(frameless(plan.mode) ? 2 : 1, WordType::Word);
    sig.result = WordType::Word;
    return sig;
}

// One translation of the unit into the context, with the given slots held
// as their kinds; `wants` gets the kinds stores found other than assumed.
// With `saves_all` the unit saves every callee-saved register.
Status<std::string> translate_unit(JitCompiler& jit, const BytecodeChunk& chunk, const UnitPlan& plan,
                                   const JitSlotKinds& slot_kinds, bool trace, bool show_ir, bool switch_kinds,
                                   JitSlotKinds& wants, std::vector<std::pair<ChunkRef, uint64_t>>& leaf_wants,
                                   bool saves_all = false) {
    FunctionContext& context = *jit.codegen_context;
    if (auto begun = context.begin(*jit.module, unit_signature(plan), show_ir); !begun.ok())
        return fail(plan.declare_failure + begun.error());
    BodyBuilder& cc = context.compiler();
    TranslationState s(cc, chunk, plan.mode);
    s.start = plan.start;
    s.end = plan.end;
    s.function = context.function();
    s.function_name = plan.function_name;
    s.calls_on_miss = plan.calls_on_miss;
    s.trace = trace && (plan.mode == UnitMode::Loop || plan.mode == UnitMode::Function);
    s.slot_kinds = slot_kinds;
    s.switch_kinds = switch_kinds;
    s.site_kinds = &jit.site_kinds;
    s.guessed_sites = &jit.guessed_sites;
    s.field_sites = &jit.field_sites;
    s.exit_plans = &jit.exit_plans;
    s.samples = plan.samples;
    s.leaves = &jit.leaves;
    s.module = jit.module.get();
    s.natives = &jit.natives;
    s.callee_lookup = jit.callee_lookup ? &jit.callee_lookup : nullptr;
    s.callee_compiled = jit.callee_compiled ? &jit.callee_compiled : nullptr;
    s.global_sample = jit.global_sample ? &jit.global_sample : nullptr;
    s.receiver_shapes = &jit.receiver_shapes;
    s.text_runs = &jit.text_runs;
    s.literal_constants = &jit.literal_constants;
    s.place_memos = &jit.place_memos;
    s.place_lists = &jit.place_lists;
    s.leaf_unit = plan.leaf;
    // A unit saves the callee-saved registers its allocation uses. The
    // generator's allocator (for a body ours declines) can use one by its
    // own moves without counting it; the module then refuses the code and
    // the unit is built again saving them all (build_held_unit). A direct
    // entry's body keeps no register for its caller, so the wrapper around
    // it saves them all.
    if (saves_all || plan.mode == UnitMode::Direct)
        s.function->frame().addDirtyRegs(asmjit::x86::rbx, asmjit::x86::rbp, asmjit::x86::r12, asmjit::x86::r13,
                                         asmjit::x86::r14, asmjit::x86::r15);
    s.ctx = cc.newIntPtr("ctx");
    s.function->setArg(0, s.ctx);
    asmjit::x86::Gp argument;
    if (plan.mode == UnitMode::Direct) {
        argument = cc.newInt64("arg");
        s.function->setArg(1, argument);
        s.function = begin_direct_body(cc, s.ctx, argument);
        s.ctx = cc.newIntPtr("ctx");
        argument = cc.newInt64("arg");
        s.budget = cc.newInt64("budget");
        s.function->setArg(0, s.ctx);
        s.function->setArg(1, argument);
        s.function->setArg(2, s.budget);
        s.direct_fail = cc.newLabel();
        s.direct_place_arg = plan.direct_place_arg;
        s.direct_values = plan.direct_values;
        s.direct_arg = argument;
    } else if (plan.mode == UnitMode::Leaf) {
        argument = cc.newIntPtr("args");
        s.function->setArg(1, argument);
        s.direct_fail = cc.newLabel();
    }
    plan_region(s, plan.excluded_slots);
    emit_prologue(s, argument);
    if (auto translated = translate_region(s); !translated.ok()) {
        context.clear();
        return fail(std::move(translated).error());
    }
    // The leaves it asked for: with their code, the next round may go round.
    leaf_wants = std::move(s.leaf_wants);
    if (plan.must_go_round && (!s.goes_round || !first_loop_goes_round(s))) {
        context.clear();
        return fail(std::string(kNeverGoesRound));
    }
    emit_exit_stubs(s);
    if (frameless(plan.mode)) emit_direct_fail(s);
    wants = std::move(s.wants);
    if (plan.leaf_result) *plan.leaf_result = s.leaf_result;
    return Unit{};
}

bool adds_slots(JitSlotKinds& into, const JitSlotKinds& more) {
    size_t before = into.size();
    into.insert(more.begin(), more.end());
    return into.size() != before;
}

// Slots a Float constant is stored into are held as Floats from the first
// round: the common `mut s = 0.0` then costs no second translation. A
// slot also given an Int exits at that store, as the rounds would decide.
JitSlotKinds constant_float_slots(const BytecodeChunk& chunk, const UnitPlan& plan) {
    JitSlotKinds kinds;
    const auto& code = chunk.instructions;
    for (size_t pc = plan.start + 1; pc < plan.end && pc < code.size(); ++pc) {
        const Instruction& store = code[pc];
        const Instruction& load = code[pc - 1];
        if (store.op != Opcode::StoreLocal && store.op != Opcode::DefineLocal) continue;
        if (load.op != Opcode::LoadConst || load.a >= chunk.constants.size()) continue;
        if (chunk.constants[load.a].kind() == Constant::Kind::Float) kinds.emplace(store.a, kWordFloat);
    }
    return kinds;
}

// A slot assumed to hold Ints that a store gives a Float or a Bool is held
// as that kind from then on, and the unit is translated again with it;
// the last round switches nothing, so its code exits at such a store.
// With traces on, the kinds are settled by quiet rounds first, so the
// traces show one translation.
constexpr int kKindRounds = 4;

void compile_leaf(JitCompiler& jit, const ChunkRef& chunk, uint64_t kinds_key, bool translate_first = true);

// The leaves of calls whose arguments' kinds the code surely gives, built
// as a round would ask for them.
void build_predicted_leaves(JitCompiler& jit, const BytecodeChunk& chunk, const std::vector<JitPredictedCall>& calls) {
    if (!jit.callee_lookup) return;
    for (const JitPredictedCall& call : calls) {
        ChunkRef callee = jit_named_callee(chunk, call.call, jit.callee_lookup);
        if (!callee || callee.get() == &chunk || callee->params.size() != call.kinds.size() || !jit_leaf_body(*callee))
            continue;
        std::vector<EntryKind> kinds;
        for (int64_t kind : call.kinds) kinds.push_back(static_cast<EntryKind>(kind));
        uint64_t key = leaf_kinds_key(kinds);
        if (!jit.leaves.count({callee.get(), key})) compile_leaf(jit, callee, key);
    }
}

// Whether a round's call wants the leaf built: none is, or one without code.
bool wants_leaf_built(const JitCompiler& jit, const ChunkRef& callee, uint64_t key) {
    auto found = jit.leaves.find({callee.get(), key});
    return found == jit.leaves.end() || found->second.inline_only;
}

Result<const void*, std::string> build_held_unit(JitCompiler& jit, const BytecodeChunk& chunk, const UnitPlan& plan) {
    auto id = jit.module->declare(plan.symbol, plan.linkage, unit_signature(plan));
    if (!id.ok()) return fail(plan.declare_failure + id.error());
    FunctionContext& context = *jit.codegen_context;
    bool show_ir = jit_switch_set("DEBUG_JIT_IR");
    bool trace = jit_switch_set("DEBUG_JIT");
    JitSlotKinds kinds = plan.slot_kinds;
    if (plan.mode != UnitMode::Direct) kinds.merge(constant_float_slots(chunk, plan));
    // So are slots the code surely gives Floats or Bools, and the leaves its
    // calls will want are built first: each would cost a round.
    if (plan.mode == UnitMode::Function || plan.mode == UnitMode::Loop || plan.mode == UnitMode::Script) {
        JitPrediction predicted = jit_predict_kinds(chunk, plan.start, plan.end, kinds, &jit.site_kinds, plan.samples);
        kinds.merge(predicted.slots);
        build_predicted_leaves(jit, chunk, predicted.calls);
    }
    JitSlotKinds wants;
    std::vector<std::pair<ChunkRef, uint64_t>> leaf_wants;
    bool quiet_first = trace || show_ir;
    JitSlotKinds translated;
    bool switched = false;
    for (int round = 1;; ++round) {
        bool last = round == kKindRounds;
        bool quiet = quiet_first && !last;
        translated = kinds;
        switched = !last;
        auto done =
            translate_unit(jit, chunk, plan, kinds, trace && !quiet, show_ir && !quiet, switched, wants, leaf_wants);
        bool settled = done.ok() && !adds_slots(kinds, wants) && leaf_wants.empty();
        // A round that left before going round for want of leaves is tried again with them.
        bool retry = !done.ok() && !leaf_wants.empty() && !last;
        if (!done.ok() && !quiet && !retry) return fail(std::move(done).error());
        // Nothing switched: this round's code stands as it is.
        if (last || (settled && !quiet)) break;
        context.clear();
        // The leaves the round called, built between rounds (they share the context).
        for (const auto& [callee, key] : leaf_wants)
            if (wants_leaf_built(jit, callee, key)) compile_leaf(jit, callee, key);
        leaf_wants.clear();
        if ((!done.ok() && !retry) || settled) round = kKindRounds - 1;
    }
    if (plan.settled_kinds) *plan.settled_kinds = translated;
    if (plan.translate_only) {
        context.clear();
        return nullptr;
    }
    if (show_ir) jit_trace(plan.ir_title + context.listing() + "\n");
    auto defined = jit.module->define(*id, context);
    if (!defined.ok() && defined.error() == kUnsavedRegisters) {
        // The same translation once more, saving every callee-saved register.
        context.clear();
        JitSlotKinds again_wants;
        std::vector<std::pair<ChunkRef, uint64_t>> again_leaves;
        auto done = translate_unit(jit, chunk, plan, translated, false, false, switched, again_wants, again_leaves, true);
        if (!done.ok()) {
            context.clear();
            return fail(std::move(done).error());
        }
        defined = jit.module->define(*id, context);
    }
    if (!defined.ok()) {
        if (jit_switch_set("DEBUG_JIT")) jit_trace("JIT define_function error: " + defined.error() + "\n");
        context.clear();
        return fail(plan.define_failure + defined.error());
    }
    context.clear();
    if (show_ir) jit_trace("JIT machine code for " + plan.ir_title.substr(11) + context.machine_listing() + "\n");
    if (auto finalized = jit.module->finalize(); !finalized.ok())
        return fail(plan.finalize_failure + finalized.error());
    const void* address = jit.module->finalized_address(*id);
    if (!address) return fail(plan.finalize_failure + "no code address");
    return address;
}

// Leaves whose code sits in pages that never turned executable are left
// without code, so nothing calls them.
void forget_lost_leaves(JitCompiler& jit) {
    for (auto& [key, leaf] : jit.leaves)
        if (leaf.code && !jit.module->code_runs(leaf.code)) leaf.code = nullptr;
}

// The leaves a unit builds between its rounds share its pages and its one
// protection change: nothing runs until the unit is built.
Result<const void*, std::string> build_unit(JitCompiler& jit, const BytecodeChunk& chunk, const UnitPlan& plan) {
    size_t lost = jit.module->lost_code_runs();
    jit.module->hold_code();
    auto built = build_held_unit(jit, chunk, plan);
    auto released = jit.module->release_code();
    if (jit.module->lost_code_runs() != lost) forget_lost_leaves(jit);
    if (!released.ok()) return fail(plan.finalize_failure + released.error());
    if (built.ok() && !jit.module->code_runs(built.value())) return fail(plan.finalize_failure + "code memory");
    return built;
}

// Whether the body holds each parameter as its argument comes, or as the
// Float an Int argument widens to at entry: a parameter given a Bool (or
// an Int argument given a Bool) would read its word as another kind.
bool arguments_as_held(const JitLeafCode& leaf) {
    for (size_t i = 0; i < leaf.argc; ++i) {
        std::optional<int64_t> held = jit_leaf_parameter_kind(leaf, i);
        int64_t given = jit_leaf_argument_kind(leaf.kinds_key, i);
        if (held && *held != given && !(given == kWordInt && *held == kWordFloat)) return false;
    }
    return true;
}

// A leaf callee compiled for the argument kinds of the key; the record
// stays without code when the translation fails or nothing returns a word.
// A body callers inline is first only translated, for its kinds (unless
// `translate_first` is false: the VM calls it); its code is built when a
// caller calls it instead (the leaf is asked again).
void compile_leaf(JitCompiler& jit, const ChunkRef& chunk, uint64_t kinds_key, bool translate_first) {
    auto [at, first] = jit.leaves.try_emplace({chunk.get(), kinds_key});
    JitLeafCode& leaf = at->second;
    leaf.chunk = chunk;
    leaf.argc = chunk->params.size();
    leaf.kinds_key = kinds_key;
    leaf.inline_only = false;
    leaf.capture_kinds.clear();
    UnitPlan plan;
    plan.mode = UnitMode::Leaf;
    plan.translate_only = translate_first && first && jit_inlinable_leaf_body(*chunk);
    plan.end = std::min(jit_leaf_extent(*chunk), chunk->instructions.size());
    // A receiver's copy lives in words, one per field, never in a slot's register.
    if (int64_t copy = jit_leaf_copy_slot(*chunk); copy >= 0) plan.excluded_slots.insert(static_cast<size_t>(copy));
    for (size_t i = 0; i < chunk->params.size(); ++i) {
        auto slot = std::find(chunk->local_names.begin(), chunk->local_names.end(), chunk->params[i]);
        auto kind = jit_leaf_argument_kind(kinds_key, i);
        if (slot != chunk->local_names.end() && kind != kWordInt)
            plan.slot_kinds[static_cast<size_t>(slot - chunk->local_names.begin())] = kind;
    }
    // A closure's captures follow its arguments in the key.
    for (size_t i = 0; i < chunk->upvalues.size(); ++i)
        leaf.capture_kinds.push_back(static_cast<int64_t>((kinds_key >> (8 + 3 * (leaf.argc + i))) & 7));
    int64_t result = -1;
    plan.leaf_result = &result;
    plan.leaf = &leaf;
    plan.settled_kinds = &leaf.slot_kinds;
    std::string name = chunk->name ? *chunk->name : std::string("<lambda>");
    plan.symbol = unit_symbol(jit, name + "_leaf");
    plan.linkage = Linkage::Local;
    plan.ir_title = "JIT IR for leaf '" + name + "':\n";
    plan.declare_failure = "Failed to declare leaf: ";
    plan.define_failure = "Failed to define leaf: ";
    auto built = build_unit(jit, *chunk, plan);
    if (!built.ok() || result < 0 || !arguments_as_held(leaf)) return;
    leaf.result_kind = result;
    leaf.builtins = jit_leaf_builtins(*chunk);
    leaf.code = built.value();
    leaf.inline_only = plan.translate_only;
    // Only word results are inlined: any other needs the code at once.
    if (leaf.inline_only && result != kWordInt && result != kWordFloat && result != kWordBool)
        compile_leaf(jit, chunk, kinds_key);
}

// The refusals the entries give before they build anything.
std::optional<std::string> script_unsupported(const BytecodeChunk& chunk) {
    if (auto at = first_jit_unsupported(chunk, false))
        return "Script '__main__' contains unsupported opcode: " + instruction_debug(chunk, chunk.instructions[*at]);
    return std::nullopt;
}

// An instruction outside the set refuses the function only before its
// first loop: the code would leave there on every call. One after the
// loop (building the result, say) is left to the VM once the loop ran,
// as is one on a path that only throws.
std::optional<std::string> function_unsupported(const BytecodeChunk& chunk, const std::string& name) {
    const auto& code = chunk.instructions;
    size_t loop = first_loop_header(chunk, code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        bool known = jit_supports(chunk, code[i]) || translates_at(chunk, i) || jit_raises_only(chunk, i);
        if (!known && i < loop) return "Function '" + name + "' contains unsupported opcodes";
        if (is_return(code[i].op)) break;
    }
    return std::nullopt;
}

// Whether the body up to `end` jumps back anywhere.
bool holds_loop(const BytecodeChunk& chunk, size_t end) {
    for (size_t i = 0; i < end && i < chunk.instructions.size(); ++i)
        if (chunk.instructions[i].op == Opcode::JumpBack) return true;
    return false;
}

// Where the body a function compilation translates ends.
size_t function_end(const BytecodeChunk& chunk) {
    return std::min(analyze_blocks(chunk).extent, chunk.instructions.size());
}

// The direct entry's argument, a Value's address (else an Int), and its
// results, Values on the VM stack (else Int words).
struct DirectForm {
    bool place_arg = false;
    bool values = false;
};

// The slot the first parameter binds (the first of its name), if any.
std::optional<size_t> first_param_slot(const BytecodeChunk& chunk) {
    for (size_t slot = 0; slot < chunk.local_names.size(); ++slot)
        if (!chunk.params.empty() && chunk.local_names[slot] == chunk.params[0]) return slot;
    return std::nullopt;
}

// Whether the instructions before the first return are all ones the direct
// entry may take: those of the set, and array literals for one whose
// results are Values.
bool direct_translates(const BytecodeChunk& chunk, bool values) {
    for (const Instruction& ins : chunk.instructions) {
        if (!jit_supports(chunk, ins) && !(values && ins.op == Opcode::MakeArray)) return false;
        if (is_return(ins.op)) break;
    }
    return true;
}

Result<JitDirectEntry, std::string> compile_direct_arg_function(JitCompiler& jit, const BytecodeChunk& chunk,
                                                                const std::string& name, DirectForm form = {}) {
    auto meter = begin_jit_compile_entry();
    if (chunk.params.size() != 1)
        return fail("Direct-arg compilation requires exactly 1 parameter, got " + std::to_string(chunk.params.size()));
    if (!direct_translates(chunk, form.values)) return fail("Function '" + name + "' contains unsupported opcodes");
    UnitPlan plan;
    plan.direct_place_arg = form.place_arg;
    plan.direct_values = form.values;
    // A parameter held as its Value's address never gets a register.
    if (form.place_arg)
        if (std::optional<size_t> slot = first_param_slot(chunk)) plan.excluded_slots.insert(*slot);
    plan.mode = UnitMode::Direct;
    plan.end = function_end(chunk);
    plan.symbol = unit_symbol(jit, name + "_direct");
    plan.function_name = name;
    plan.ir_title = "JIT IR for '" + name + "' (direct-arg):\n";
    plan.declare_failure = "Failed to declare direct-arg function: ";
    plan.define_failure = "Failed to define direct-arg function: ";
    plan.finalize_failure = "Failed to finalize direct-arg: ";
    auto built = build_unit(jit, chunk, plan);
    if (!built.ok()) {
        std::string error = std::move(built).error();
        if (error.rfind("Translation failed at PC ", 0) == 0) error = "Direct-arg translation failed at PC " + error.substr(25);
        return fail(std::move(error));
    }
    return reinterpret_cast<JitDirectEntry>(const_cast<void*>(built.value()));
}

// The names other than its own a direct entry over Values reads: builtins
// its caller checks still mean them.
std::vector<std::string> direct_names(const BytecodeChunk& chunk, const std::string& name) {
    std::vector<std::string> names;
    for (const Instruction& ins : chunk.instructions) {
        if (ins.op != Opcode::LoadVar && ins.op != Opcode::LoadGlobal) continue;
        const std::string& text = chunk.text(ins);
        if (text != name && std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
    }
    return names;
}

// Whether the first parameter's sample holds an array.
bool array_param_sample(const BytecodeChunk& chunk, const JitSlotSamples& samples) {
    std::optional<size_t> slot = first_param_slot(chunk);
    auto sample = slot ? samples.find(*slot) : samples.end();
    return sample != samples.end() && sample->second && sample->second->is(ValueTag::Array);
}

// The direct entry over Values of a pure self-recursive function, its
// argument taken as an array's address when the parameter's sample holds
// one, its results as words first, else as Values; none when every form
// fails (traced as the Int entry's failure is).
std::optional<JitCompiledFunction> compile_direct_values(JitCompiler& jit, const BytecodeChunk& chunk,
                                                         const std::string& name, const JitSlotSamples& samples) {
    bool place_arg = array_param_sample(chunk, samples);
    bool trace = jit_switch_set("DEBUG_JIT");
    for (bool values : {false, true}) {
        if (!place_arg && !values) continue;
        auto direct = compile_direct_arg_function(jit, chunk, name, DirectForm{place_arg, values});
        if (!direct.ok()) {
            if (trace) jit_trace("JIT: Direct-arg compilation failed for '" + name + "': " + direct.error() + "\n");
            continue;
        }
        if (trace) jit_trace("JIT: Compiled '" + name + "' with direct-arg optimization for recursion\n");
        JitCompiledFunction compiled;
        compiled.param_count = 1;
        compiled.direct_code = direct.value();
        compiled.has_direct_entry = true;
        compiled.direct_place_arg = place_arg;
        compiled.direct_values = values;
        compiled.direct_names = direct_names(chunk, name);
        return compiled;
    }
    return std::nullopt;
}

}  // namespace

std::optional<size_t> jit_self_call_site(const BytecodeChunk& chunk, const std::string& name) {
    const auto& code = chunk.instructions;
    for (size_t i = 0; i + 1 < code.size(); ++i) {
        bool load = code[i].op == Opcode::LoadVar || code[i].op == Opcode::LoadGlobal;
        if (load && chunk.text(code[i]) == name && code[i + 1].op == Opcode::Call) return i;
    }
    return std::nullopt;
}

namespace {

// Whether the direct translation may take the body; `values`: also read
// `len`, index the parameter's array in place and build array literals.
bool direct_body_possible(const BytecodeChunk& chunk, const std::string& name, bool values) {
    if (chunk.params.size() != 1 || !jit_self_call_site(chunk, name)) return false;
    std::optional<size_t> param = first_param_slot(chunk);
    const auto& code = chunk.instructions;
    for (size_t i = 0, end = function_end(chunk); i < end; ++i) {
        const Instruction& ins = code[i];
        bool array = values && (ins.op == Opcode::MakeArray || (ins.op == Opcode::IndexGetInPlace && ins.a == param));
        // The direct translation fails on any other kind it reaches.
        if (!array && !translates(chunk, ins)) return false;
        if (ins.op == Opcode::LoadConst && chunk.constants[ins.a].kind() == Constant::Kind::Float) return false;
        switch (ins.op) {
            case Opcode::PushScope:
            case Opcode::PopScope: return false;
            case Opcode::LoadVar:
            case Opcode::LoadGlobal:
                if (chunk.text(ins) != name && !(values && chunk.text(ins) == "len")) return false;
                break;
            case Opcode::StoreVar:
            case Opcode::StoreGlobal:
            case Opcode::IndexSetInPlace: return false;
            case Opcode::IndexGetInPlace:
                if (!array) return false;
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace

bool jit_direct_entry_possible(const BytecodeChunk& chunk, const std::string& name) {
    return direct_body_possible(chunk, name, false);
}

bool jit_direct_values_possible(const BytecodeChunk& chunk, const std::string& name) {
    return direct_body_possible(chunk, name, true);
}

namespace {

// A refusal before anything is built still counts as an entry, one that
// took no time.
std::optional<std::string> counted(std::optional<std::string> refused) {
    if (refused) add_runtime_counter(RuntimeCounter::JitCompileEntries);
    return refused;
}

}  // namespace

bool jit_never_goes_round(const std::string& error) { return error == kNeverGoesRound; }

std::optional<std::string> jit_script_refusal(const BytecodeChunk& chunk) { return counted(script_unsupported(chunk)); }

bool jit_function_never_compiles(const BytecodeChunk& chunk) {
    std::string name = chunk.name ? *chunk.name : std::string();
    return !jit_direct_values_possible(chunk, name) && function_unsupported(chunk, name).has_value();
}

std::optional<std::string> jit_function_refusal(const BytecodeChunk& chunk, const std::string& name) {
    // One that may have a direct entry over Values is refused by compile_function.
    if (jit_direct_values_possible(chunk, name)) return std::nullopt;
    return counted(function_unsupported(chunk, name));
}

Result<JitEntry, std::string> compile_script(JitCompiler& jit, const BytecodeChunk& chunk) {
    auto meter = begin_jit_compile_entry();
    if (auto refused = script_unsupported(chunk)) return fail(std::move(*refused));
    analyze_blocks(chunk);
    UnitPlan plan;
    plan.mode = UnitMode::Script;
    plan.end = chunk.instructions.size();
    plan.symbol = unit_symbol(jit, "__main__");
    plan.ir_title = "JIT IR for script '__main__':\n";
    plan.declare_failure = "Failed to declare script: ";
    plan.define_failure = "Failed to define script: ";
    auto built = build_unit(jit, chunk, plan);
    if (!built.ok()) {
        std::string error = std::move(built).error();
        if (error.rfind("Translation failed at PC ", 0) == 0)
            error = "Failed to translate instruction at PC " + error.substr(25);
        return fail(std::move(error));
    }
    if (jit_switch_set("DEBUG_JIT")) jit_trace("JIT: Successfully compiled script '__main__'\n");
    return reinterpret_cast<JitEntry>(const_cast<void*>(built.value()));
}

const JitLeafCode& jit_leaf_code(JitCompiler& jit, const ChunkRef& chunk, uint64_t kinds_key) {
    auto found = jit.leaves.find({chunk.get(), kinds_key});
    if (found != jit.leaves.end() && !found->second.inline_only) return found->second;
    auto meter = begin_jit_compile_entry();
    compile_leaf(jit, chunk, kinds_key, false);
    return jit.leaves.at({chunk.get(), kinds_key});
}

JitSlotKinds samples_kinds(const JitSlotSamples& samples) {
    JitSlotKinds kinds;
    for (const auto& [slot, value] : samples) {
        if (!value) continue;
        if (value->is(ValueTag::Float)) kinds[slot] = kWordFloat;
        if (value->is(ValueTag::Bool)) kinds[slot] = kWordBool;
        if (value->has_object()) kinds[slot] = kWordSlot;
    }
    return kinds;
}

namespace {

// The Int direct entry of a one-parameter function, with its traces; none
// when the function does not call itself or the translation fails.
std::optional<JitDirectEntry> int_direct_entry(JitCompiler& jit, const BytecodeChunk& chunk, const std::string& name) {
    bool trace = jit_switch_set("DEBUG_JIT");
    if (trace) jit_trace("JIT: Checking self-recursion for '" + name + "'\n");
    std::optional<size_t> site = jit_self_call_site(chunk, name);
    if (!site) {
        if (trace) jit_trace("JIT: No self-recursion found in '" + name + "'\n");
        return std::nullopt;
    }
    if (trace)
        jit_trace("JIT: Found self-recursive call at PC " + std::to_string(*site) + " (LoadVar('" + name +
                  "') + Call(" + std::to_string(chunk.instructions[*site + 1].a) + "))\n");
    auto direct = compile_direct_arg_function(jit, chunk, name);
    if (!direct.ok()) {
        if (trace) jit_trace("JIT: Direct-arg compilation failed for '" + name + "': " + direct.error() + "\n");
        return std::nullopt;
    }
    if (trace) jit_trace("JIT: Compiled '" + name + "' with direct-arg optimization for recursion\n");
    return direct.value();
}

Result<JitCompiledFunction, std::string> compile_held_function(JitCompiler& jit, const BytecodeChunk& chunk,
                                                            const std::string& name, const JitSlotKinds& kind_hints,
                                                            const JitSlotSamples& samples, bool calls_on_miss) {
    JitCompiledFunction compiled;
    // A body refused as a function may still have a direct entry over Values.
    std::optional<std::string> body_refused;
    if (chunk.params.size() == 1 && jit_self_call_site(chunk, name)) body_refused = function_unsupported(chunk, name);
    if (body_refused) {
        std::optional<JitCompiledFunction> direct = compile_direct_values(jit, chunk, name, samples);
        if (!direct) return fail(std::move(*body_refused));
        return *direct;
    }
    compiled.param_count = chunk.params.size();
    // A body the Int direct entry takes needs no function unit besides it:
    // an Int argument runs the entry, any other the bytecode, as a direct
    // run that fails does.
    bool direct_first = jit_direct_entry_possible(chunk, name);
    if (direct_first) {
        if (std::optional<JitDirectEntry> direct = int_direct_entry(jit, chunk, name)) {
            compiled.direct_code = *direct;
            compiled.has_direct_entry = true;
            return compiled;
        }
    }
    // As is one the entry over Values takes when the argument is an array.
    bool values_first = !direct_first && jit_direct_values_possible(chunk, name) && array_param_sample(chunk, samples);
    if (values_first) {
        if (std::optional<JitCompiledFunction> values = compile_direct_values(jit, chunk, name, samples)) return *values;
    }
    {
        auto meter = begin_jit_compile_entry();
        if (auto refused = function_unsupported(chunk, name)) return fail(std::move(*refused));
        UnitPlan plan;
        plan.mode = UnitMode::Function;
        plan.calls_on_miss = calls_on_miss;
        plan.end = function_end(chunk);
        plan.must_go_round = holds_loop(chunk, plan.end) && !direct_first;
        plan.slot_kinds = kind_hints;
        plan.samples = &samples;
        plan.symbol = unit_symbol(jit, name);
        plan.ir_title = "JIT IR for '" + name + "':\n";
        plan.declare_failure = "Failed to declare function: ";
        plan.define_failure = "Failed to define function: ";
        auto built = build_unit(jit, chunk, plan);
        if (!built.ok()) return fail(std::move(built).error());
        compiled.code = reinterpret_cast<JitEntry>(const_cast<void*>(built.value()));
    }
    if (chunk.params.size() != 1) return compiled;
    std::optional<JitDirectEntry> direct =
        direct_first || values_first ? std::nullopt : int_direct_entry(jit, chunk, name);
    if (!direct) {
        if (values_first || !jit_self_call_site(chunk, name)) return compiled;
        if (std::optional<JitCompiledFunction> values = compile_direct_values(jit, chunk, name, samples)) {
            values->code = compiled.code;
            return *values;
        }
        return compiled;
    }
    compiled.direct_code = *direct;
    compiled.has_direct_entry = true;
    return compiled;
}

// Whether both entries of a function sit in pages that turned executable.
bool entries_run(const JitCompiler& jit, const JitCompiledFunction& compiled) {
    auto runs = [&](const void* code) { return !code || jit.module->code_runs(code); };
    return runs(reinterpret_cast<const void*>(compiled.code)) &&
           runs(reinterpret_cast<const void*>(compiled.direct_code));
}

}  // namespace

// A function's entries (the body, its direct entry) share pages and one
// protection change, as a unit's leaves do: none runs before all are built.
Result<JitCompiledFunction, std::string> compile_function(JitCompiler& jit, const BytecodeChunk& chunk,
                                                       const std::string& name, const JitSlotKinds& kind_hints,
                                                       const JitSlotSamples& samples, bool calls_on_miss) {
    size_t lost = jit.module->lost_code_runs();
    jit.module->hold_code();
    auto compiled = compile_held_function(jit, chunk, name, kind_hints, samples, calls_on_miss);
    auto released = jit.module->release_code();
    if (jit.module->lost_code_runs() != lost) forget_lost_leaves(jit);
    if (!released.ok()) return fail("Failed to finalize: " + released.error());
    if (compiled.ok() && !entries_run(jit, *compiled)) return fail(std::string("Failed to finalize: code memory"));
    return compiled;
}

Result<JitEntry, std::string> compile_loop_region(JitCompiler& jit, const BytecodeChunk& chunk, uint64_t loop_start,
                                                  const std::optional<std::set<uint64_t>>& in_place_slots,
                                                  bool int_dict_mode, uint64_t loop_end,
                                                  const JitSlotKinds& kind_hints, const JitSlotSamples& samples,
                                                  bool calls_on_miss) {
    auto meter = begin_jit_compile_entry();
    const auto& code = chunk.instructions;
    if (loop_start >= code.size() || loop_end >= code.size() || loop_end < loop_start)
        return fail(std::string("loop bounds outside the chunk"));
    // The region runs to the furthest target of the loop's jumps: the
    // loop is left there, and the VM goes on from that target.
    uint64_t furthest = loop_end + 1;
    for (uint64_t j = loop_start; j <= loop_end; ++j) {
        // A body that would leave at an instruction every time round costs
        // an entry and an exit per iteration: the VM runs it alone.
        if (!translates_at(chunk, j) && !jit_exit_only(chunk, j, loop_start, loop_end))
            return fail("Loop holds an instruction left to the VM: " + instruction_debug(chunk, code[j]));
        if (is_jump(code[j].op)) furthest = std::max<uint64_t>(furthest, code[j].target());
    }
    BlockLayout layout = analyze_blocks(chunk);
    if (auto depth = layout.block_depths.find(loop_start); depth != layout.block_depths.end() && depth->second > 0)
        return fail(std::string("the loop starts with values on the operand stack"));
    UnitPlan plan;
    plan.mode = UnitMode::Loop;
    plan.must_go_round = true;
    plan.calls_on_miss = calls_on_miss;
    plan.start = loop_start;
    plan.end = std::min<uint64_t>(furthest, code.size());
    plan.symbol = unit_symbol(jit, "zorv_jit_" + std::to_string(loop_start));
    plan.linkage = Linkage::Local;
    plan.slot_kinds = kind_hints;
    plan.samples = &samples;
    if (in_place_slots) plan.excluded_slots.insert(in_place_slots->begin(), in_place_slots->end());
    (void)int_dict_mode;  // both modes reach dictionaries through the VM's own rules
    plan.ir_title = "JIT IR for loop at PC " + std::to_string(loop_start) + ":\n";
    plan.declare_failure = "Failed to declare function: ";
    plan.define_failure = "Failed to define function: ";
    auto built = build_unit(jit, chunk, plan);
    if (!built.ok()) return fail(std::move(built).error());
    return reinterpret_cast<JitEntry>(const_cast<void*>(built.value()));
}

}  // namespace zorv
