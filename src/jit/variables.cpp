/*
 * Fills a VariablePlan and then reads it back as lists of loads and stores. Allocation comes
 * first: names that receive a new dictionary are marked, the other names get stack slots from one
 * running counter, and declaring gives each entry an IR variable number. The transfer functions
 * depend on that state, returning nothing unless ssa_mode is set and passing over entries without
 * a variable. Write-back also needs assigned_ssa_names, which vm_load_sources empties at the start
 * of a region.
 */
#include "jit/variables.hpp"

#include "jit/name_hash.hpp"
#include "jit/trace.hpp"

namespace zorv {

namespace {

using O = Opcode;

bool tracing() { return jit_switch_set("DEBUG_JIT"); }

std::string slot_text(uint32_t slot) { return "ss" + std::to_string(slot); }

// Gives a name a new stack slot; a name that had one keeps its place in
// the order and takes the new slot.
uint32_t give_slot(VariablePlan& plan, const std::string& name) {
    uint32_t slot = plan.next_stack_slot++;
    auto it = plan.ssa_index.find(name);
    if (it != plan.ssa_index.end()) {
        // Only the slot changes: an IR variable already declared for the name stays. The old slot
        // number is not handed out again, so slot numbers can run ahead of positions in ssa.
        plan.ssa[it->second].stack_slot = slot;
    } else {
        plan.ssa_index.emplace(name, plan.ssa.size());
        plan.ssa.push_back(SsaVariable{name, slot, std::nullopt});
    }
    return slot;
}

// Linear search; if a name occurs twice in local_names, the lowest slot wins.
std::optional<size_t> local_slot_of(const VariablePlan& plan, const std::string& name) {
    for (size_t i = 0; i < plan.local_names.size(); ++i)
        if (plan.local_names[i] == name) return i;
    return std::nullopt;
}

}  // namespace

// The pointer leads into the ssa vector, so a later give_slot that appends may invalidate it. The
// index map holds positions instead, which survive that growth.
const SsaVariable* VariablePlan::find(const std::string& name) const {
    auto it = ssa_index.find(name);
    return it == ssa_index.end() ? nullptr : &ssa[it->second];
}

void mark_dict_variables(VariablePlan& plan, const BytecodeChunk& chunk, size_t count, size_t extent) {
    // A pair needs two instructions; returning here also keeps the unsigned extent - 1 below from
    // wrapping at 0.
    if (extent < 2) return;
    const auto& code = chunk.instructions;
    // Both halves of a pair must lie inside the extent: with extent 3 the pairs (0,1) and (1,2)
    // are looked at.
    for (size_t i = 0; i + 1 < count && i + 1 < code.size() && i + 1 <= extent - 1; ++i) {
        // Only a store directly after the creation counts; a dictionary that reaches a variable
        // through other instructions in between leaves its name unmarked.
        if (code[i].op != O::MakeDict && code[i].op != O::MakeDictWithKeys) continue;
        const Instruction& next = code[i + 1];
        if ((next.op == O::StoreLocal || next.op == O::DefineLocal) && next.a < plan.local_names.size())
            plan.dict_variable_names.insert(plan.local_names[next.a]);
        else if (next.op == O::StoreVar)
            plan.dict_variable_names.insert(chunk.text(next));
    }
}

void allocate_local_slots(VariablePlan& plan, const BytecodeChunk& chunk, size_t count, size_t extent) {
    // Must run first, since both slot loops below skip the names it marks.
    mark_dict_variables(plan, chunk, count, extent);
    for (const std::string& name : plan.local_names)
        if (!plan.dict_variable_names.count(name) && !plan.find(name)) give_slot(plan, name);

    std::vector<std::string> stored;
    std::set<std::string> seen;
    const auto& code = chunk.instructions;
    for (size_t i = 0; i < extent && i < count && i < code.size(); ++i) {
        if (code[i].op != O::StoreVar) continue;
        const std::string& name = chunk.text(code[i]);
        // Keeps the order of first stores and drops repeats, so slot numbers follow the bytecode
        // and not the set's sorting.
        if (seen.insert(name).second) stored.push_back(name);
    }
    bool trace = tracing();
    for (const std::string& name : stored) {
        if (plan.dict_variable_names.count(name)) continue;
        // No find() test here, unlike the loop over locals: with a single local x that is also a
        // StoreVar target, x first gets ss0, then moves to ss1, and ssa still has one entry.
        uint32_t slot = give_slot(plan, name);
        if (trace) jit_trace("JIT: Allocated stack slot " + slot_text(slot) + " for local '" + name + "'\n");
    }
    plan.ssa_mode = !plan.ssa.empty();
    declare_ssa_variables(plan);
    if (trace)
        jit_trace("JIT: Allocated " + std::to_string(plan.ssa.size()) + " local slots, optimization enabled: " +
                  (plan.ssa_mode ? "true" : "false") + "\n");
}

void allocate_parameter_slots(VariablePlan& plan, const std::vector<std::string>& names) {
    bool trace = tracing();
    for (const std::string& name : names) {
        // The dictionary test sees only names marked so far, so a parameter is kept out of SSA
        // only if the marking ran before. A parameter that already has a slot keeps it.
        if (plan.dict_variable_names.count(name) || plan.find(name)) continue;
        uint32_t slot = give_slot(plan, name);
        if (trace) jit_trace("JIT: Allocated stack slot " + slot_text(slot) + " for parameter '" + name + "'\n");
    }
    if (!plan.ssa.empty()) plan.ssa_mode = true;
    declare_ssa_variables(plan);
}

std::vector<uint32_t> declare_ssa_variables(VariablePlan& plan) {
    std::vector<uint32_t> declared;
    for (SsaVariable& variable : plan.ssa) {
        // Makes repeated calls harmless: a variable keeps its first number, and only newly
        // declared ones are answered.
        if (variable.var) continue;
        variable.var = plan.declared_vars++;
        declared.push_back(*variable.var);
    }
    return declared;
}

std::vector<VariableTransfer> parameter_sources(const VariablePlan& plan, const std::vector<std::string>& names,
                                                bool fast_allowed, bool has_context) {
    std::vector<VariableTransfer> sources;
    if (names.empty() || !plan.ssa_mode || !has_context) return sources;
    // One choice for the whole list: with five names even the first is fetched by name.
    bool fast = names.size() <= 4 && fast_allowed;
    bool trace = tracing();
    for (size_t i = 0; i < names.size(); ++i) {
        const SsaVariable* variable = plan.find(names[i]);
        // A skipped name still uses up its position, because i is the argument index: for names
        // {d, x} with d a dictionary, x is read from argument 1.
        if (!variable || !variable->var) continue;
        VariableTransfer source{*variable->var, fast ? VariableTransfer::Kind::Arg : VariableTransfer::Kind::ByName,
                                i, fast ? 0 : jit_name_hash(names[i])};
        sources.push_back(source);
        if (trace)
            jit_trace("JIT: Initialized parameter '" + names[i] + "' in SSA variable var" +
                      std::to_string(source.var) + " (fast=" + (fast ? "true" : "false") + ")\n");
    }
    return sources;
}

std::vector<VariableTransfer> vm_load_sources(VariablePlan& plan, bool has_context) {
    std::vector<VariableTransfer> sources;
    if (!plan.ssa_mode) return sources;
    // Cleared before the context test, so earlier assignments are forgotten even when nothing can
    // be loaded.
    plan.assigned_ssa_names.clear();
    if (!has_context) return sources;
    for (const SsaVariable& variable : plan.ssa) {
        if (!variable.var) continue;
        if (auto slot = local_slot_of(plan, variable.name))
            sources.push_back({*variable.var, VariableTransfer::Kind::LocalSlot, *slot, 0});
        else
            sources.push_back({*variable.var, VariableTransfer::Kind::ByName, 0, jit_name_hash(variable.name)});
    }
    return sources;
}

std::vector<VariableTransfer> write_back_targets(const VariablePlan& plan, bool has_context, bool has_store_local_slot,
                                                 bool has_store_variable) {
    std::vector<VariableTransfer> targets;
    if (!plan.ssa_mode || !plan.write_back_enabled || plan.assigned_ssa_names.empty() || !has_context) return targets;
    for (const SsaVariable& variable : plan.ssa) {
        if (!variable.var || !plan.assigned_ssa_names.count(variable.name)) continue;
        auto slot = local_slot_of(plan, variable.name);
        // A local whose slot store is not available falls through to the name store; with neither
        // available the variable gets no entry.
        if (slot && has_store_local_slot)
            targets.push_back({*variable.var, VariableTransfer::Kind::LocalSlot, *slot, 0});
        else if (has_store_variable)
            targets.push_back({*variable.var, VariableTransfer::Kind::ByName, 0, jit_name_hash(variable.name)});
    }
    return targets;
}

void allocate_int_dict_cache_slots(VariablePlan& plan) {
    // Slots come from the same counter as the variables' slots, so the two never overlap. A local
    // slot that already has a cache slot keeps it when this runs again.
    for (size_t slot : plan.int_dict_slots)
        if (!plan.int_dict_cache_slots.count(slot)) plan.int_dict_cache_slots[slot] = plan.next_stack_slot++;
}

std::vector<std::pair<size_t, uint32_t>> int_dict_cache_loads(const VariablePlan& plan, bool has_context,
                                                              bool has_unique_ptr) {
    std::vector<std::pair<size_t, uint32_t>> loads;
    if (plan.int_dict_slots.empty() || !has_context || !has_unique_ptr) return loads;
    // Reads the cache map, not int_dict_slots, so allocate_int_dict_cache_slots has to run before;
    // the pairs come out in ascending local slot order.
    for (const auto& [slot, stack_slot] : plan.int_dict_cache_slots) loads.emplace_back(slot, stack_slot);
    return loads;
}

}  // namespace zorv
