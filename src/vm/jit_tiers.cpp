// The JIT's compiler on first need, the run command's support check, and
// the script and loop tiers. Compilation failures never fail a run: the
// bytecode always runs the same code. Compiled code that cannot go on
// hands the VM the instruction to continue at, with its state written back.
#include <algorithm>
#include <set>
#include <string>

#include "jit/name_hash.hpp"
#include "jit/payoff.hpp"
#include "jit/short_loops.hpp"
#include "jit/site_kinds.hpp"
#include "jit/supported_set.hpp"
#include "jit/trace.hpp"
#include "vm/handlers.hpp"
#include "vm/jit_leaf_seeds.hpp"
#include "vm/jit_state.hpp"
#include "vm/jit_tiers.hpp"

namespace zorv {

JitState& Vm::jit_state() {
    if (!jit) jit = std::make_unique<JitState>();
    return *jit;
}

bool Vm::ensure_jit() {
    if (!jit_enabled) return false;
    JitState& state = jit_state();
    if (state.compiler) return true;
    auto made = JitCompiler::create();
    if (made) {
        state.compiler.emplace(std::move(*made));
        state.compiler->callee_lookup = jit_callee_lookup(*this);
        // A callee compiled callers will have compiled counts as one: else
        // it would wait for compiled callers that never call it.
        state.compiler->callee_compiled = [this](const BytecodeChunk& callee) {
            return jit_runs_on_caller(*this, callee) || jit_compiles_for_callers(*this, callee);
        };
        state.compiler->global_sample = [this](const std::string& name) { return lookup_global(name); };
        return true;
    }
    jit_trace("Warning: Failed to initialize JIT compiler: " + made.error() + "\n");
    jit_trace("Falling back to VM mode\n");
    jit_enabled = false;
    return false;
}

namespace {

struct UnsupportedSite {
    const BytecodeChunk* chunk = nullptr;
    std::string name;
    size_t index = 0;
};

// The first instruction outside the compiled set, depth-first through the
// function constants, with the chunk it lies in (its debug form needs it).
std::optional<UnsupportedSite> first_unsupported_site(const BytecodeChunk& chunk, const std::string& name) {
    if (auto at = first_jit_unsupported(chunk, false)) return UnsupportedSite{&chunk, name, *at};
    for (const Constant& constant : chunk.constants) {
        const BytecodeChunk* nested = constant.chunk();
        if (!nested) continue;
        std::string nested_name = nested->name ? *nested->name : std::string("<anonymous-function>");
        if (auto found = first_unsupported_site(*nested, nested_name)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Vm::check_jit_support(const BytecodeChunk& chunk) {
    // A host that can have no compiler has nothing to report.
    if (!(jit && jit->compiler) && !JitCompiler::host_supported()) return std::nullopt;
    auto site = first_unsupported_site(chunk, chunk.name ? *chunk.name : std::string("<script>"));
    if (!site) return std::nullopt;
    const Instruction& ins = site->chunk->instructions[site->index];
    return "unsupported opcode in chunk '" + site->name + "' at instruction " + std::to_string(site->index) + ": " +
           instruction_debug(*site->chunk, ins);
}

// A name table over every name operand and parameter of a chunk: the
// units look their variables up by hash.
JitNameTable jit_names_of(const BytecodeChunk& chunk) {
    JitNameTable table;
    for (const std::string& param : chunk.params) table[jit_name_hash(param)] = param;
    for (const StrRef& name : chunk.names) table[jit_name_hash(name->text)] = name->text;
    return table;
}

JitContext jit_context_for(Vm& vm, const JitNameTable* names) {
    JitContext ctx;
    ctx.value_stack = &vm.stack;
    ctx.globals = vm.globals.get();
    ctx.var_names = names;
    ctx.objects = &vm.jit_state().objects;
    ctx.vm = &vm;
    if (CallFrame* frame = vm.current_frame()) ctx.local_vars = &frame->named_values;
    // Without a frame the window is the script's own slots, if it has any.
    if (vm.locals_count != 0) {
        ctx.local_slots = vm.locals;
        ctx.local_slot_count = vm.locals_count;
    }
    return ctx;
}

Flow jit_settle(Vm& vm, JitContext& ctx, int64_t status) {
    switch (status) {
        case kJitResume: vm.ip = static_cast<size_t>(ctx.exit_pc); return Flow::Next;
        case kJitRaise: vm.ip = static_cast<size_t>(ctx.exit_pc) + 1; return vm.throw_value(std::move(ctx.pending_error));
        default: return vm.abort_with("JIT execution failed with code: " + std::to_string(status));
    }
}

namespace {

const JitNameTable& unit_names(std::unordered_map<const BytecodeChunk*, std::pair<ChunkRef, JitNameTable>>& tables,
                               const ChunkRef& chunk) {
    auto found = tables.find(chunk.get());
    if (found == tables.end()) found = tables.emplace(chunk.get(), std::make_pair(chunk, jit_names_of(*chunk))).first;
    return found->second.second;
}

// The kinds whose presence keeps a whole script from the compiler, and
// slots of its own, which the script units do not keep.
bool script_refused(const BytecodeChunk& chunk) {
    if (chunk.local_count != 0) return true;
    for (const Constant& constant : chunk.constants) {
        if (constant.kind() == Constant::Kind::String) return true;
    }
    for (const Instruction& ins : chunk.instructions) {
        if (jit_script_tier_refuses(ins.op)) return true;
    }
    return false;
}

bool holds_int_map_run(const BytecodeChunk& chunk) {
    for (const Instruction& ins : chunk.instructions) {
        if (ins.op == Opcode::SumIntMapUntilLocalInPlace || ins.op == Opcode::FillIntMapWithDoubleUntilLocalInPlace)
            return true;
    }
    return false;
}

}  // namespace

bool jit_chunk_holds_int_map_run(const BytecodeChunk& chunk) { return holds_int_map_run(chunk); }

JitCalleeLookup jit_callee_lookup(Vm& vm) {
    return [&vm](const std::string& name) -> ChunkRef {
        std::optional<Value> bound = vm.lookup_global(name);
        if (!bound || !bound->is(ValueTag::BytecodeFunction)) return {};
        const BytecodeFunction& function = bound->payload<BytecodeFunction>();
        return function.captures.empty() ? function.chunk : ChunkRef{};
    };
}

JitSlotCalleeLookup jit_slot_callee_lookup(Vm& vm) {
    return [&vm](size_t slot) -> ChunkRef {
        if (vm.frames.empty() || slot >= vm.locals_count || !vm.locals[slot].is(ValueTag::BytecodeFunction)) return {};
        return vm.locals[slot].payload<BytecodeFunction>().chunk;
    };
}

std::optional<Flow> Vm::jit_script_tier() {
    const ChunkRef& ref = chunk->chunk;
    jit_state().loops_blocked = holds_int_map_run(*ref);
    if (jit_switch_set("DISABLE_SCRIPT_JIT") || script_refused(*ref)) return std::nullopt;
    bool debug = jit_switch_set("DEBUG_JIT");
    // A script the compiler would refuse at once never makes it.
    std::optional<std::string> refused = jit_script_refusal(*ref);
    if (!refused && !ensure_jit()) return std::nullopt;
    auto compiled = refused ? Result<JitEntry, std::string>(fail(std::move(*refused)))
                            : compile_script(*jit->compiler, *ref);
    if (!compiled) {
        if (debug) {
            jit_trace("JIT: Could not compile script: " + compiled.error() + "\n");
            jit_trace("JIT: Falling back to interpreter\n");
        }
        return std::nullopt;
    }
    if (debug) jit_trace("JIT: Successfully compiled top-level script - EXECUTING!\n");
    JitContext ctx = jit_context_for(*this, &unit_names(jit->script_names, ref));
    int64_t status = jit_run_entry(*this, *compiled, ctx);
    if (status == kJitDone) {
        run_result = stack.empty() ? Value::null() : stack.back();
        return Flow::Done;
    }
    if (status < 0) {
        if (debug) jit_trace("JIT: Script execution returned error code: " + std::to_string(status) + "\n");
        return std::nullopt;
    }
    return jit_settle(*this, ctx, status);
}

namespace {

bool owned_int_dict(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Dict: return value.dict().empty();
        case ValueTag::IntDict:
        case ValueTag::DenseIntDict:
        case ValueTag::DenseIntDictInt:
        case ValueTag::DenseIntDictIntFull: return value.payload_is_unique();
        default: return false;
    }
}

// The slots the region indexes in place, when they allow the integer-
// dictionary mode; nothing for the generic mode.
std::optional<std::set<uint64_t>> int_dict_slots(Vm& vm, const BytecodeChunk& chunk, size_t start, size_t end) {
    if (jit_switch_set("DISABLE_INT_DICT_LOOP_JIT")) return std::nullopt;
    std::set<uint64_t> slots;
    for (size_t i = start; i <= end; ++i) {
        Opcode op = chunk.instructions[i].op;
        if (op == Opcode::IndexGetInPlace || op == Opcode::IndexSetInPlace) slots.insert(chunk.instructions[i].a);
    }
    if (slots.empty() || vm.locals_count == 0) return std::nullopt;
    for (size_t i = start; i <= end; ++i) {
        const Instruction& ins = chunk.instructions[i];
        if ((ins.op == Opcode::LoadLocal || ins.op == Opcode::StoreLocal) && slots.count(ins.a)) return std::nullopt;
    }
    for (uint64_t slot : slots) {
        if (slot >= vm.locals_count || !owned_int_dict(vm.locals[slot])) return std::nullopt;
    }
    return slots;
}

// More than two names stored by name in one region are left to the VM.
bool too_many_named_stores(const BytecodeChunk& chunk, size_t start, size_t end) {
    std::set<std::string> names;
    for (size_t i = start; i <= end; ++i) {
        const Instruction& ins = chunk.instructions[i];
        bool by_name = ins.op == Opcode::StoreVar || ins.op == Opcode::StoreGlobal;
        if (by_name && !jit_stores_element_back(chunk, i)) names.insert(chunk.text(ins));
    }
    return names.size() > 2;
}

JitLoopRecord& loop_record(JitState& state, const ChunkRef& chunk, size_t at, size_t start) {
    JitState::LoopSlot& slot =
        state.recent_loops[((reinterpret_cast<uintptr_t>(chunk.get()) >> 4) ^ at) % state.recent_loops.size()];
    if (slot.chunk == chunk.get() && slot.at == at) return *slot.record;
    auto [found, fresh] = state.loops.try_emplace({chunk.get(), start});
    if (fresh) found->second.chunk = chunk;
    slot = {chunk.get(), at, &found->second};
    return found->second;
}

// Whether the instructions before `at` call a bytecode function by a name.
bool calls_function_before(const BytecodeChunk& chunk, size_t at, const JitCalleeLookup& lookup) {
    return at >= 1 && chunk.instructions[at - 1].op == Opcode::Call &&
           static_cast<bool>(jit_named_callee(chunk, at - 1, lookup));
}

// The kinds the region's slots are held as from its entry: the samples'
// words, but for a name the body declares as the result of a function's
// call, bound anew before every read: the call's site may not have learned
// the kind the last round gave it, and the translation's rounds find it
// from the store.
JitSlotKinds entry_kinds(Vm& vm, const BytecodeChunk& chunk, size_t start, size_t end, const JitSlotSamples& samples) {
    JitSlotKinds kinds = samples_kinds(samples);
    JitCalleeLookup lookup = jit_callee_lookup(vm);
    for (size_t i = start; i <= end && i < chunk.instructions.size(); ++i) {
        const Instruction& ins = chunk.instructions[i];
        if (ins.op != Opcode::DefineLocal || !calls_function_before(chunk, i, lookup)) continue;
        auto found = kinds.find(ins.a);
        if (found != kinds.end() && (found->second == kWordFloat || found->second == kWordBool)) kinds.erase(found);
    }
    return kinds;
}

// Arrivals after which a refused loop is no longer watched for the loops
// inside it, decided or not.
constexpr uint64_t kWatchedRefusedHits = 1000;

// Counts a hit of a loop still counting, and an entry when it is the
// first or an enclosing loop of the chunk arrived since the last one. An
// enclosing loop no longer watched shows no arrivals: its inner loops are
// then judged by the trial of their compiled code alone.
void note_arrival(JitState& state, JitLoopRecord& loop, const BytecodeChunk* chunk, size_t start, size_t at) {
    bool entered = loop.last_arrival == 0;
    loop.last_jump = std::max(loop.last_jump, at);
    // Nothing arrived since this loop's last hit: the same entry, as in
    // most hits of a hot loop.
    if (!entered && loop.last_arrival == state.loop_arrivals) {
        loop.last_arrival = ++state.loop_arrivals;
        return;
    }
    for (auto it = state.loops.lower_bound({chunk, 0}); !entered && it != state.loops.end(); ++it) {
        if (it->first.first != chunk || it->first.second > start) break;
        const JitLoopRecord& outer = it->second;
        entered = &outer != &loop && outer.last_jump >= at && outer.last_arrival > loop.last_arrival;
    }
    if (entered) ++loop.counted_entries;
    loop.last_arrival = ++state.loop_arrivals;
}

// A refused loop still tells the loops inside it when they are entered
// anew, until each of them is decided.
bool encloses_counting_loop(JitState& state, const JitLoopRecord& loop, const BytecodeChunk* chunk, size_t start) {
    for (auto it = state.loops.upper_bound({chunk, start}); it != state.loops.end(); ++it) {
        if (it->first.first != chunk || it->first.second > loop.last_jump) break;
        const JitLoopRecord& inner = it->second;
        if (inner.state == JitLoopState::Counting && inner.last_jump <= loop.last_jump) return true;
    }
    return false;
}

}  // namespace

void seed_name_kinds(Vm& vm, JitCompiler& compiler, const BytecodeChunk& chunk, size_t start, size_t end) {
    const auto& code = chunk.instructions;
    auto seed = [&](size_t pc, const Value& value) {
        int64_t kind = jit_word_kind_of(value);
        if (kind != kSiteMixed) compiler.site_kinds.try_emplace({&chunk, pc}, kind);
    };
    for (size_t i = start; i <= end && i < code.size(); ++i) {
        const Instruction& ins = code[i];
        bool load = ins.op == Opcode::LoadGlobal || (ins.op == Opcode::LoadVar && name_means_global(vm, ins.a));
        if (!load || vm.debug_vm || ins.a >= vm.chunk->global_slots.size()) continue;
        const GlobalSlot* slot = resolved_global(vm, ins.a);
        if (!slot || !slot->binding) continue;
        const Value& value = *slot->value;
        seed(i, value);
        if (!value.is(ValueTag::Array) || value.items().empty()) continue;
        std::optional<size_t> read = jit_global_element_read(chunk, i);
        if (!read && i + 2 < code.size() && code[i + 2].op == Opcode::IndexGet) read = i + 2;
        if (read) seed(*read, value.items().front());
        // `g[k].f`: its field's kind, from the first element too, so a
        // function reading several fields of other kinds is compiled for
        // them at once, not once per field it learns at an exit.
        const Value& first = value.items().front();
        bool field = read == i + 2 && i + 3 < code.size() && code[i + 3].op == Opcode::FieldGet &&
                     code[i + 3].a < chunk.names.size() && first.is(ValueTag::Struct);
        if (!field) continue;
        if (const Value* held = first.payload<RecordObject>().fields.find(chunk.names[code[i + 3].a]->text))
            seed(i + 3, *held);
    }
    seed_leaf_global_kinds(vm, compiler, chunk, start, end);
}

// Entries of a compiled region that resume in the VM before this many
// are not held against it; past them, resuming in half the entries sends
// the loop back to the VM, where an exit every time round costs nothing.
constexpr uint64_t kLoopResumeLimit = 16;
// Entering compiled code costs about as much as the VM running a few
// rounds of a small loop: past the first entries, a region that averages
// fewer rounds than this per entry goes back to the VM.
constexpr uint64_t kLoopTrialEntries = 64;
constexpr uint64_t kMinTripsPerEntry = 8;
// A generator's loop is left at each of its yields, where the VM ends the
// step; an entry pays when it runs at least this many instructions before
// a yield, and such an entry counts as the rounds an entry should make.
constexpr size_t kMinWorkBeforeYield = 24;
// A region that calls functions left to run as bytecode every other round
// or more goes back to the VM past this many such calls: a call out of
// compiled code into bytecode costs more than the VM's own call.
constexpr uint64_t kBytecodeCallsJudged = 100;
// Compilations of one region or function after its sites learned kinds.
constexpr uint32_t kMaxRecompiles = 2;

// A region whose sites met other kinds is compiled again at its next
// arrival, with its trial counts anew.
static void recompile_loop_later(JitLoopRecord& loop) {
    ++loop.recompiles;
    loop.state = JitLoopState::Counting;
    loop.hits = 99;
    loop.entries = loop.resumed = loop.trips = 0;
}

// Whether the region left at a yield of the running chunk.
static bool exits_at_yield(const Vm& vm, const JitContext& ctx) {
    const auto& code = vm.chunk->chunk->instructions;
    return ctx.exit_pc >= 0 && static_cast<size_t>(ctx.exit_pc) < code.size() &&
           code[static_cast<size_t>(ctx.exit_pc)].op == Opcode::Yield;
}

// Runs a compiled loop region from its header; the VM goes on where it left.
static Flow enter_compiled_loop(Vm& vm, JitLoopRecord& loop, size_t start, size_t at) {
    if (jit_switch_set("DEBUG_JIT_LOOP"))
        jit_trace("JIT: Executing compiled loop (" + std::to_string(start) + "..=" + std::to_string(at) + ")\n");
    JitContext ctx = jit_context_for(vm, &unit_names(vm.jit_state().loop_names, vm.chunk->chunk));
    int64_t status = jit_run_entry(vm, loop.code, ctx);
    ++loop.entries;
    bool yielded = status == kJitResume && exits_at_yield(vm, ctx);
    loop.trips += static_cast<uint64_t>(ctx.loop_trips) + (yielded ? kMinTripsPerEntry : 0);
    loop.bytecode_calls += static_cast<uint64_t>(ctx.bytecode_calls);
    bool calls_bytecode = loop.bytecode_calls >= kBytecodeCallsJudged && 2 * loop.bytecode_calls >= loop.trips;
    if (calls_bytecode || (loop.entries >= kLoopTrialEntries && loop.trips < loop.entries * kMinTripsPerEntry))
        loop.state = JitLoopState::Failed;
    else if ((ctx.kinds_learned || (ctx.missed_in_place && !loop.calls_on_miss)) && loop.recompiles < kMaxRecompiles) {
        loop.calls_on_miss = loop.calls_on_miss || ctx.missed_in_place;
        recompile_loop_later(loop);
    }
    if (status == kJitDone) {
        if (jit_switch_set("DEBUG_JIT")) jit_trace("JIT: Execution completed successfully!\n");
        vm.ip = static_cast<size_t>(ctx.exit_pc);
        return Flow::Next;
    }
    if (status == kJitResume && !yielded && loop.state == JitLoopState::Compiled && ++loop.resumed >= kLoopResumeLimit &&
        loop.resumed * 2 >= loop.entries)
        loop.state = JitLoopState::Failed;
    return jit_settle(vm, ctx, status);
}

// A refused loop's JumpBack becomes the plain one: the dispatcher no
// longer asks about it.
static void refuse_loop(ChunkRuntime& runtime, size_t at) {
    if (at < runtime.code.size()) runtime.code[at].op = Opcode::JumpBack;
}

namespace {

// The value a load reads now, in the frame the loop tier runs on.
std::optional<Value> current_value(Vm& vm, const Instruction& load) {
    std::optional<Value> value;
    if (load.op == Opcode::LoadLocal && load.a < vm.locals_count) value = vm.locals[load.a];
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    if ((load.op == Opcode::LoadVar || load.op == Opcode::LoadGlobal) && load.a < chunk.names.size())
        value = load.op == Opcode::LoadVar ? vm.lookup_name(chunk.text(load)) : vm.lookup_global(chunk.text(load));
    return value;
}

// The Int a load reads now.
std::optional<int64_t> current_int(Vm& vm, const Instruction& load) {
    std::optional<Value> value = current_value(vm, load);
    if (!value || !value->is(ValueTag::Int)) return std::nullopt;
    return value->as_int();
}

// The length of the array a load reads now.
std::optional<int64_t> current_length(Vm& vm, const Instruction& load) {
    std::optional<Value> value = current_value(vm, load);
    if (!value || !value->is(ValueTag::Array)) return std::nullopt;
    return static_cast<int64_t>(value->items().size());
}

}  // namespace

std::optional<Flow> Vm::jit_loop_tier(size_t at) {
    JitState& state = jit_state();
    if (state.loops_blocked) return std::nullopt;
    const ChunkRef& ref = chunk->chunk;
    const BytecodeChunk& c = *ref;
    size_t start = c.instructions[at].a;
    JitLoopRecord& loop = loop_record(state, ref, at, start);
    if (loop.state == JitLoopState::Failed) {
        if (++loop.hits <= kWatchedRefusedHits && encloses_counting_loop(state, loop, ref.get(), start)) {
            note_arrival(state, loop, ref.get(), start, at);
        } else {
            refuse_loop(*chunk, at);
        }
        return std::nullopt;
    }
    if (loop.state == JitLoopState::Compiled) return enter_compiled_loop(*this, loop, start, at);
    if (loop.put_off_jumps) {
        --loop.put_off_jumps;
        return std::nullopt;
    }
    note_arrival(state, loop, ref.get(), start, at);
    if (++loop.hits < 100) return std::nullopt;
    bool debug = jit_switch_set("DEBUG_JIT");
    std::optional<std::set<uint64_t>> slots = int_dict_slots(*this, c, start, at);
    loop.state = JitLoopState::Failed;
    if (start <= at) {
        // Scopes are outside the notice's set but the code opens them.
        if (std::optional<size_t> left = jit_first_left_to_vm(c, start, at)) {
            size_t i = *left;
            if (debug) {
                jit_trace("JIT: Unsupported opcode at " + std::to_string(i) + ": " + instruction_debug(c, c.instructions[i]) +
                          "\n");
                jit_trace("JIT: Loop at offset " + std::to_string(start) + " contains unsupported opcodes, using interpreter\n");
            }
            return std::nullopt;
        }
    }
    if (too_many_named_stores(c, start, at)) return std::nullopt;
    JitSlotSamples samples;
    for (size_t slot = 0; slot < locals_count; ++slot) samples[slot] = &locals[slot];
    if (jit_calls_dominate(c, start, at, jit_callee_lookup(*this), false, &samples,
                           jit_slot_callee_lookup(*this))) {
        if (debug) jit_trace("JIT: Loop at offset " + std::to_string(start) + " mostly calls out, using interpreter\n");
        return std::nullopt;
    }
    if (std::optional<size_t> work = jit_work_before_yield(c, start, at); work && *work < kMinWorkBeforeYield) {
        if (debug) jit_trace("JIT: Loop at offset " + std::to_string(start) + " yields after little work, using interpreter\n");
        return std::nullopt;
    }
    if (loop.hits < loop.counted_entries * kMinTripsPerEntry) {
        if (debug)
            jit_trace("JIT: Loop at offset " + std::to_string(start) +
                      " goes round only a few times per entry, using interpreter\n");
        return std::nullopt;
    }
    // A loop of the top level runs once: with few trips left, the rest of
    // its run costs the VM less than compiling it would. One in a call is
    // put off once, for the trips left: if the next call runs it again, it
    // compiles then.
    auto int_now = [&](const Instruction& load) { return current_int(*this, load); };
    auto length_now = [&](const Instruction& load) { return current_length(*this, load); };
    if (frames.empty() || !loop.put_off) {
        if (std::optional<uint64_t> left = jit_loop_ends_soon(c, start, at, int_now, length_now, frames.empty())) {
            if (debug)
                jit_trace("JIT: Loop at offset " + std::to_string(start) + " ends within a few trips, using interpreter\n");
            if (!frames.empty()) {
                loop.state = JitLoopState::Counting;
                loop.put_off = true;
                loop.put_off_jumps = *left;
            }
            return std::nullopt;
        }
    }
    // The compiler is made only for a loop that passed every check above.
    if (!ensure_jit()) return std::nullopt;
    bool int_dict_mode = slots.has_value();
    if (!slots) slots.emplace();
    seed_name_kinds(*this, *state.compiler, c, start, at);
    auto compiled = compile_loop_region(*state.compiler, c, start, slots, int_dict_mode, at,
                                        entry_kinds(*this, c, start, at, samples), samples, loop.calls_on_miss);
    if (!compiled) {
        if (debug) jit_trace("JIT: Unexpected compilation failure at offset " + std::to_string(start) + ": " +
                             compiled.error() + "\n");
        return std::nullopt;
    }
    loop.state = JitLoopState::Compiled;
    loop.code = *compiled;
    if (jit_switch_set("DEBUG_JIT_LOOP")) jit_trace("JIT: Compiled loop (" + std::to_string(start) + "..=" + std::to_string(at) + ")\n");
    if (debug) jit_trace("JIT: Successfully compiled hot loop starting at offset " + std::to_string(start) +
                         " - EXECUTING NOW!\n");
    return enter_compiled_loop(*this, loop, start, at);
}

}  // namespace zorv
