// Variable analysis of hand-built chunks and the name hash it keys by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jit/blocks.hpp"
#include "jit/name_hash.hpp"
#include "jit/variables.hpp"

namespace zorv {
namespace {

using O = Opcode;
using Kind = VariableTransfer::Kind;

// Checks how the analysis of a bytecode chunk hands out variable numbers and stack slots, and
// where compiled code then loads each variable from and writes it back to. Most tests build a
// chunk by hand and pass it through this helper, which copies the local names into a plan, takes
// the block extent from the analysis and lets the slot allocation fill the plan. The parameter and
// integer dictionary tests fill a plan without a chunk. The load and write-back queries read the
// finished plan, so allocation must come first. Names without a slot are identified by their hash,
// which is checked on its own against fixed values.
VariablePlan analyzed(const BytecodeChunk& chunk) {
    VariablePlan plan;
    plan.local_names = chunk.local_names;
    size_t extent = analyze_blocks(chunk).extent;
    allocate_local_slots(plan, chunk, chunk.instructions.size(), extent);
    return plan;
}

TEST(JitNameHash, KnownValues) {
    // SipHash-2-4 reference vectors, key 00..0f.
    std::string key_bytes;
    for (int i = 0; i < 16; ++i) key_bytes.push_back(static_cast<char>(i));
    // The two halves are key bytes 0 to 7 and 8 to 15 read as little-endian numbers, which is why
    // byte 00 ends up lowest in k0.
    uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(siphash(2, 4, k0, k1, ""), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash(2, 4, k0, k1, key_bytes.substr(0, 15)), 0xa129ca6149be45e5ULL);
    // SipHash-1-3, zero key, over the name and 0xFF.
    struct Case {
        const char* name;
        uint64_t hash;
    };
    for (Case c : {Case{"", 0x30406ea523c53defULL}, Case{"x", 0x735b2f4734cda621ULL},
                   Case{"count", 0x5dffd8409efde664ULL}, Case{"a_longer_variable_name", 0xce2365da1ec81ddcULL}})
        EXPECT_EQ(jit_name_hash(c.name), c.hash) << c.name;
}

// Local 0 receives a fresh dictionary, so it is listed among the dictionary names and left out of
// the SSA variables. It uses up no number either: "n" is local 1 but gets variable 0.
TEST(JitVariables, DictionaryLocalsGetNoSsaVariable) {
    BytecodeChunk chunk;
    chunk.local_names = {"d", "n"};
    chunk.instructions = {Instruction(O::MakeDict, 0), Instruction(O::DefineLocal, 0), Instruction(O::Pop),
                          Instruction(O::LoadLocal, 1), Instruction(O::Return)};
    VariablePlan plan = analyzed(chunk);
    EXPECT_EQ(plan.dict_variable_names, (std::set<std::string>{"d"}));
    EXPECT_EQ(plan.find("d"), nullptr);
    ASSERT_NE(plan.find("n"), nullptr);
    EXPECT_EQ(plan.find("n")->var, std::optional<uint32_t>(0));
    EXPECT_TRUE(plan.ssa_mode);
}

// Locals "i" and "acc" start with slots 0 and 1. Storing "total" by name adds slot 2, and storing
// "i" by name moves it to slot 3 while it stays first in the list. The second store to "total"
// allocates nothing more. Variable numbers follow list order, so they differ from the slots.
TEST(JitVariables, StoredNamesTakeANewSlotInTheirPlace) {
    BytecodeChunk chunk;
    chunk.local_names = {"i", "acc"};
    chunk.instructions = {Instruction(O::LoadConst, 0), chunk.named(O::StoreVar, "total"),
                          chunk.named(O::StoreVar, "i"), chunk.named(O::StoreVar, "total"),
                          Instruction(O::ReturnNone)};
    VariablePlan plan = analyzed(chunk);
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> seen;
    for (const SsaVariable& v : plan.ssa) seen.emplace_back(v.name, v.stack_slot, *v.var);
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, uint32_t, uint32_t>>{
                        {"i", 3, 0}, {"acc", 1, 1}, {"total", 2, 2}}));
}

TEST(JitVariables, NoVariablesMeansNoSsaMode) {
    BytecodeChunk chunk;
    chunk.instructions = {Instruction(O::ReturnNone)};
    VariablePlan plan = analyzed(chunk);
    EXPECT_TRUE(plan.ssa.empty());
    EXPECT_FALSE(plan.ssa_mode);
    EXPECT_TRUE(vm_load_sources(plan, true).empty());
}

// Three parameters come from the argument index when the fast way is allowed, and by name hash
// when it is not. Five parameters go by name even when it is allowed.
TEST(JitVariables, ParametersByArgumentOrByName) {
    struct Case {
        std::vector<std::string> params;
        bool fast_allowed;  // false when the body has a loop
        bool by_index;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, true, true},
        {{"a", "b", "c"}, false, false},
        {{"a", "b", "c", "d", "e"}, true, false},
    };
    for (const Case& c : cases) {
        VariablePlan plan;
        allocate_parameter_slots(plan, c.params);
        auto sources = parameter_sources(plan, c.params, c.fast_allowed, true);
        ASSERT_EQ(sources.size(), c.params.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(sources[i].var, i);
            EXPECT_EQ(sources[i].kind, c.by_index ? Kind::Arg : Kind::ByName);
            if (c.by_index) EXPECT_EQ(sources[i].index, i);
            else EXPECT_EQ(sources[i].hash, jit_name_hash(c.params[i]));
        }
        // With the last flag off there are no sources at all, whatever the parameter count.
        EXPECT_TRUE(parameter_sources(plan, c.params, c.fast_allowed, false).empty());
    }
}

TEST(JitVariables, LoopRegionLoadsAndWritesBackOnlyAssignedNames) {
    BytecodeChunk chunk;
    chunk.local_names = {"i"};
    chunk.instructions = {Instruction(O::LoadLocal, 0), chunk.named(O::StoreVar, "g"), Instruction(O::JumpBack, 0),
                          Instruction(O::ReturnNone)};
    VariablePlan plan = analyzed(chunk);
    // A leftover name shows that asking for the load sources clears the assigned set, so
    // assignments must be recorded after that call.
    plan.assigned_ssa_names = {"stale"};
    auto loads = vm_load_sources(plan, true);
    EXPECT_TRUE(plan.assigned_ssa_names.empty());
    ASSERT_EQ(loads.size(), 2u);
    // "i" is a chunk local and loads from slot 0, while "g" is known only from a store by name and
    // so loads by its hash.
    EXPECT_EQ(loads[0].kind, Kind::LocalSlot);
    EXPECT_EQ(loads[0].index, 0u);
    EXPECT_EQ(loads[1].kind, Kind::ByName);
    EXPECT_EQ(loads[1].hash, jit_name_hash("g"));

    EXPECT_TRUE(write_back_targets(plan, true, true, true).empty());  // nothing assigned
    plan.assigned_ssa_names = {"i"};
    auto stores = write_back_targets(plan, true, true, true);
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].kind, Kind::LocalSlot);
    plan.assigned_ssa_names = {"i", "g"};
    EXPECT_EQ(write_back_targets(plan, true, false, true).size(), 2u);  // both by name
    EXPECT_EQ(write_back_targets(plan, true, true, false).size(), 1u);  // only the slot
    // This switch overrides the flags: the same names and arguments that could give stores now
    // give none.
    plan.write_back_enabled = false;
    EXPECT_TRUE(write_back_targets(plan, true, true, true).empty());
}

TEST(JitVariables, IntDictCacheSlotsFollowTheVariableSlots) {
    VariablePlan plan;
    allocate_parameter_slots(plan, {"n"});
    plan.int_dict_slots = {2, 5};
    allocate_int_dict_cache_slots(plan);
    // The parameter "n" holds variable 0, so the caches for dictionary slots 2 and 5 take the next
    // numbers, 1 and 2. Allocating them before the parameters would change this numbering.
    EXPECT_EQ(plan.int_dict_cache_slots, (std::map<size_t, uint32_t>{{2, 1}, {5, 2}}));
    EXPECT_EQ(int_dict_cache_loads(plan, true, true).size(), 2u);
    EXPECT_TRUE(int_dict_cache_loads(plan, true, false).empty());
}

}  // namespace
}  // namespace zorv
