// Arguments moved into calls whose result overwrites them: see
// moved_arguments.hpp.
#include "vm/moved_arguments.hpp"

#include <set>

#include "benchmarks/runtime_measurements.hpp"
#include "builtins/registry.hpp"
#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

bool jumps(Opcode op) {
    return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfTrue || op == Opcode::ForNext ||
           op == Opcode::JumpBack || op == Opcode::BeginTry;
}


// Instructions an argument list may hold between the move and the call:
// straight-line, none of them able to reach the moved slot but by a
// LoadLocal or a name, which the scan checks.
bool plain_step(Opcode op) {
    switch (op) {
        case Opcode::LoadConst: case Opcode::LoadLocal: case Opcode::LoadGlobal: case Opcode::LoadVar:
        case Opcode::Add: case Opcode::Sub: case Opcode::Mul: case Opcode::Div: case Opcode::Mod:
        case Opcode::Negate: case Opcode::Equal: case Opcode::NotEqual: case Opcode::LessThan:
        case Opcode::GreaterThan: case Opcode::LessEqual: case Opcode::GreaterEqual: case Opcode::Not:
        case Opcode::MakeArray: case Opcode::MakeDict: case Opcode::MakeDictWithKeys: case Opcode::MakeStruct:
        case Opcode::IndexGet: case Opcode::FieldGet: case Opcode::Call:
            return true;
        default: return false;
    }
}

// From the load at `at` of `slot`: the position of the Call whose result
// the slot takes (`StoreLocal slot; Pop` after it), with nothing between
// reading the slot; 0 for none.
size_t overwriting_call(const BytecodeChunk& chunk, size_t at, uint32_t slot, const std::set<size_t>& targets) {
    const auto& code = chunk.instructions;
    const std::string* name = slot < chunk.local_names.size() ? &chunk.local_names[slot] : nullptr;
    for (size_t j = at + 1; j + 2 < code.size(); ++j) {
        if (targets.count(j)) return 0;
        const Instruction& ins = code[j];
        if (!plain_step(ins.op)) return 0;
        if (ins.op == Opcode::LoadLocal && ins.a == slot) return 0;
        if ((ins.op == Opcode::LoadVar || ins.op == Opcode::LoadGlobal) && (!name || chunk.text(ins) == *name))
            return 0;
        if (ins.op == Opcode::Call && code[j + 1].op == Opcode::StoreLocal && code[j + 1].a == slot &&
            code[j + 2].op == Opcode::Pop && !targets.count(j + 1)) {
            return j;
        }
    }
    return 0;
}

// Whether some call's result is stored into a slot: most chunks have none.
bool stores_call_results(const std::vector<Instruction>& code) {
    for (size_t i = 0; i + 1 < code.size(); ++i) {
        if (code[i].op == Opcode::Call && code[i + 1].op == Opcode::StoreLocal) return true;
    }
    return false;
}

}  // namespace

bool slot_captured(const BytecodeChunk& chunk, uint32_t slot) {
    for (const Constant& constant : chunk.constants) {
        const BytecodeChunk* nested = constant.chunk();
        if (!nested || !nested->capture_sources) continue;
        for (const VariableSlot& source : *nested->capture_sources) {
            if (source.kind == VariableSlot::Kind::Local && source.index == slot) return true;
        }
    }
    return false;
}

void mark_moved_arguments(const BytecodeChunk& chunk, std::vector<Instruction>& code) {
    const auto& base = chunk.instructions;
    // Top-level code (a chunk without a name) moves nothing: its slots are globals.
    if (!chunk.name || !stores_call_results(base)) return;
    std::set<size_t> targets;
    std::vector<std::pair<size_t, size_t>> tries;
    for (size_t i = 0; i < base.size(); ++i) {
        if (!jumps(base[i].op)) continue;
        targets.insert(base[i].target());
        if (base[i].op == Opcode::BeginTry) tries.emplace_back(i, base[i].target());
    }
    for (const ExceptionHandler& handler : chunk.exception_handlers) tries.emplace_back(handler.try_start, handler.catch_start);
    for (size_t i = 0; i < base.size() && i < code.size(); ++i) {
        // Only a load the fused code left as it is.
        if (base[i].op != Opcode::LoadLocal || code[i].op != Opcode::LoadLocal) continue;
        uint32_t slot = base[i].a;
        if (slot >= chunk.local_count || slot_captured(chunk, slot)) continue;
        size_t call = overwriting_call(chunk, i, slot, targets);
        if (call < i + 2) continue;
        // The callee is the last load before the Call.
        const Instruction& callee = base[call - 1];
        if (callee.op != Opcode::LoadGlobal && callee.op != Opcode::LoadVar) continue;
        // A builtin's name: its call keeps the loop's own in-place forms,
        // and the load stays a plain one.
        if (is_builtin_function_name(chunk.text(callee))) continue;
        bool in_try = false;
        for (const auto& [begin, end] : tries) in_try = in_try || (begin <= call + 2 && i < end);
        if (in_try) continue;
        code[i] = Instruction(static_cast<Opcode>(vm_kind::LoadLocalMove), slot, callee.a,
                              callee.op == Opcode::LoadVar ? 1 : 0, 0);
    }
}

namespace {

// Instructions a dying read may be followed by, besides the argument
// steps: stores and pops, which read no slot but their own.
bool store_step(Opcode op) {
    switch (op) {
        case Opcode::Pop: case Opcode::Dup: case Opcode::DefineLocal: case Opcode::StoreLocal:
        case Opcode::FieldSet: case Opcode::IndexSetInPlace:
            return true;
        default: return false;
    }
}

// From the read of `slot` at `at` (`skip` instructions long): whether the
// code runs straight on to the function's Return without reading or
// writing the slot again.
bool dies_after(const BytecodeChunk& chunk, size_t at, size_t skip, uint32_t slot) {
    const auto& code = chunk.instructions;
    const std::string* name = slot < chunk.local_names.size() ? &chunk.local_names[slot] : nullptr;
    for (size_t j = at + skip; j < code.size(); ++j) {
        const Instruction& ins = code[j];
        if (ins.op == Opcode::Return) return true;
        if (!plain_step(ins.op) && !store_step(ins.op)) return false;
        bool slot_op = ins.op == Opcode::LoadLocal || ins.op == Opcode::DefineLocal || ins.op == Opcode::StoreLocal ||
                       ins.op == Opcode::IndexSetInPlace;
        if (slot_op && ins.a == slot) return false;
        if ((ins.op == Opcode::LoadVar || ins.op == Opcode::LoadGlobal) && (!name || chunk.text(ins) == *name))
            return false;
    }
    return false;
}

// From `LoadLocal; FieldGet` at `at`: whether the next call is of a
// builtin that grows what it is handed, the one case a moved field pays.
bool feeds_growing_call(const BytecodeChunk& chunk, size_t at) {
    const auto& code = chunk.instructions;
    for (size_t j = at + 2; j < code.size() && plain_step(code[j].op); ++j) {
        if (code[j].op != Opcode::Call) continue;
        const Instruction& callee = code[j - 1];
        bool named = callee.op == Opcode::LoadVar || callee.op == Opcode::LoadGlobal;
        return named && growing_builtin(chunk.text(callee)) != Growing::None;
    }
    return false;
}

bool inside_try(const BytecodeChunk& chunk, size_t at) {
    for (const ExceptionHandler& handler : chunk.exception_handlers) {
        if (handler.try_start <= at && at < handler.catch_start) return true;
    }
    const auto& code = chunk.instructions;
    for (size_t t = 0; t < code.size() && t <= at; ++t) {
        if (code[t].op == Opcode::BeginTry && at < code[t].target()) return true;
    }
    return false;
}

}  // namespace

void mark_dying_locals(const BytecodeChunk& chunk, std::vector<Instruction>& code) {
    const auto& base = chunk.instructions;
    if (!chunk.name || chunk.is_generator || chunk.is_async) return;
    for (size_t i = 0; i + 1 < base.size() && i < code.size(); ++i) {
        if (base[i].op != Opcode::LoadLocal) continue;
        uint32_t slot = base[i].a;
        uint8_t kind = static_cast<uint8_t>(code[i].op);
        bool field = (kind == vm_kind::LocalField || kind == vm_kind::LocalFieldRead) && feeds_growing_call(chunk, i);
        bool copy = code[i] == base[i] && (base[i + 1].op == Opcode::DefineLocal || base[i + 1].op == Opcode::StoreLocal);
        if (!field && !copy) continue;
        if (slot >= chunk.local_count || slot_captured(chunk, slot) || !dies_after(chunk, i, field ? 2 : 1, slot)) continue;
        if (inside_try(chunk, i)) continue;
        uint32_t name = field ? base[i + 1].a : 0;
        code[i] = Instruction(static_cast<Opcode>(vm_kind::LoadLocalMove), slot, kNoCallee,
                              field ? kFieldFollows : 0, name);
    }
}

// A move is marked only for a slot inside the chunk's count.
bool push_moved_field(Vm& vm, const Instruction& load) {
    if (!vm.locals_init[load.a]) return false;
    Value& record = vm.locals[load.a];
    if (!record.is(ValueTag::Struct) || !record.payload_is_unique()) return false;
    if (vm.frames.empty() || vm.frames.back().chunk != vm.chunk) return false;
    const auto& names = vm.chunk->chunk->names;
    Value* field = load.d < names.size() ? record_field(record.mut_fields(), names[load.d]) : nullptr;
    if (!field || !field->has_object()) return false;
    vm.stack.push_back(std::move(*field));
    return true;
}

bool moves_argument(const Vm& vm, const Instruction& load) {
    // A value without a payload (an Int, a Bool) costs as little to copy.
    if (!vm.locals_init[load.a] || !vm.locals[load.a].has_object()) return false;
    // In the function's own frame: top-level slots are globals any function may read.
    if (vm.frames.empty() || vm.frames.back().chunk != vm.chunk) return false;
    if (load.b == kNoCallee) return load.c == 0;
    if (load.c && (vm.debug_vm || !name_means_global(vm, load.b))) return false;
    const GlobalSlot* slot = cached_global(vm, load.b);
    return slot && slot->value->is(ValueTag::BytecodeFunction);
}

bool grow_returned_collection(Vm& vm) {
    size_t n = vm.stack.size();  // ... collection, item, callee
    if (n < 3 || vm.frames.empty() || vm.frames.back().chunk != vm.chunk || vm.debug_vm) return false;
    Growing growing = growing_builtin(vm.stack[n - 1].text());
    Value& collection = vm.stack[n - 3];
    if (growing == Growing::None || !collection.is(grown_kind(growing))) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    for (size_t slot = 0; slot < vm.locals_count; ++slot) {
        Value& local = vm.locals[slot];
        if (local.is(collection.tag()) && local.object() == collection.object()) local = Value();
    }
    Value item = std::move(vm.stack[n - 2]);
    vm.shrink_stack(n - 2);
    add_item(growing, vm.stack.back(), std::move(item));
    return true;
}

}  // namespace zorv
