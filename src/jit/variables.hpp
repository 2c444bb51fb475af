#pragma once
// Which variables compiled code keeps in registers of its own (SSA
// variables) and how they meet the virtual machine: the incoming values of
// parameters, the values loaded when a loop region starts, the stores
// written back before a return. Plain plans: the translation emits the
// helper calls they list. Variables that receive a new dictionary keep
// going through the helpers, as a dictionary does not fit a word.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

struct SsaVariable {
    std::string name;
    uint32_t stack_slot = 0;          // 8-byte explicit slot ("ss" and the number)
    std::optional<uint32_t> var;      // IR variable ("var" and the number), once declared
};

struct VariablePlan {
    std::vector<std::string> local_names;  // the chunk's, by slot
    std::set<std::string> dict_variable_names;
    std::vector<SsaVariable> ssa;          // in the order names got their first slot
    std::unordered_map<std::string, size_t> ssa_index;
    uint32_t declared_vars = 0;
    uint32_t next_stack_slot = 0;
    bool ssa_mode = false;
    bool write_back_enabled = true;
    std::set<std::string> assigned_ssa_names;
    std::set<size_t> int_dict_slots;                  // local slots holding integer dictionaries
    std::map<size_t, uint32_t> int_dict_cache_slots;  // local slot -> stack slot of its pointer

    const SsaVariable* find(const std::string& name) const;
};

// Where a value of an SSA variable comes from or goes to.
struct VariableTransfer {
    enum class Kind : uint8_t { Arg, LocalSlot, ByName };
    uint32_t var = 0;
    Kind kind = Kind::ByName;
    size_t index = 0;    // Arg: argument index; LocalSlot: slot
    uint64_t hash = 0;   // ByName: the name hash
};

void mark_dict_variables(VariablePlan& plan, const BytecodeChunk& chunk, size_t count, size_t extent);
// The whole analysis of a chunk's body: dictionary variables, slots for
// locals and stored names, their declarations.
void allocate_local_slots(VariablePlan& plan, const BytecodeChunk& chunk, size_t count, size_t extent);
void allocate_parameter_slots(VariablePlan& plan, const std::vector<std::string>& names);
// Declares the variables that have a slot but no variable yet; answers
// them, in order, for the translation to start each at 0.
std::vector<uint32_t> declare_ssa_variables(VariablePlan& plan);

// Incoming values of parameters: by argument index when `fast_allowed`
// and there are at most four, else by name.
std::vector<VariableTransfer> parameter_sources(const VariablePlan& plan, const std::vector<std::string>& names,
                                                bool fast_allowed, bool has_context);
// Current values of every SSA variable when a loop region starts; forgets
// earlier assignments.
std::vector<VariableTransfer> vm_load_sources(VariablePlan& plan, bool has_context);
// Stores of the assigned SSA variables before a return. A name of a local
// slot goes back to its slot when the slot store is available, any other
// by name when the name store is.
std::vector<VariableTransfer> write_back_targets(const VariablePlan& plan, bool has_context, bool has_store_local_slot,
                                                 bool has_store_variable);

void allocate_int_dict_cache_slots(VariablePlan& plan);
// (local slot, stack slot) pairs whose pointer the entry block loads.
std::vector<std::pair<size_t, uint32_t>> int_dict_cache_loads(const VariablePlan& plan, bool has_context,
                                                              bool has_unique_ptr);

}  // namespace zorv
