// What scripts cannot reach of the VM's generators, in-place instructions,
// handlers and scheduler drive: hand-made chunks, and the drive's deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "bytecode/chunk.hpp"
#include "compiler_support.hpp"
#include "vm/scheduler.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

// Constants go in before the code and in list order, so the first one listed is what LoadConst 0
// pushes. The local count is left alone; a test that needs slots sets it on its own chunk.
ChunkRef chunk_of(std::initializer_list<Instruction> code, std::initializer_list<Constant> constants = {}) {
    auto chunk = std::make_shared<BytecodeChunk>();
    for (const Constant& c : constants) chunk->add_constant(c);
    for (const Instruction& ins : code) chunk->emit(ins);
    return chunk;
}

// Each call runs on a new VM, so nothing a failing chunk leaves behind reaches the next check. A
// run that succeeds gives "no error", which makes an unexpected success show up as a plain text
// mismatch.
std::string run_error(ChunkRef chunk) {
    Vm vm(CapabilityFlags::all_granted());
    auto result = vm.execute(std::move(chunk));
    return result ? std::string("no error") : result.error();
}

// Both chunks run at top level, without a call frame. The first also has an empty stack and must
// report that; the second pushes 1, so the stack check passes and the missing frame is what
// remains to report.
TEST(VmInPlace, AddInPlaceChecksStackBeforeFrame) {
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::AddInPlace, 0)})), "Stack underflow");
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::AddInPlace, 0)},
                                 {Constant::integer(1)})),
              "AddInPlace requires call frame");
}

// The stack is empty here as well, but these instructions report the missing frame and not an
// underflow, unlike AddInPlace.
TEST(VmInPlace, LoopInstructionsNeedAFrame) {
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::SumIntMapUntilLocalInPlace, 0, 1, 2, 3)})),
              "SumIntMapUntilLocalInPlace requires call frame");
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::FillIntMapWithDoubleUntilLocalInPlace, 0, 1, 2)})),
              "FillIntMapWithDoubleUntilLocalInPlace requires call frame");
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::AppendConstCharUntilLocalInPlace, 0, 1, 2, 'x')})),
              "AppendConstCharUntilLocalInPlace requires call frame");
}

// A chunk that is itself broken ends the run even inside a try; the
// handler at index 4 would return what it caught.
TEST(VmHandlers, BrokenChunkIsNotCaught) {
    // By index the chunk is BeginTry 0, the failing instruction 1, EndTry 2, ReturnNone 3, Return
    // 4. Had the handler been entered, the Return at 4 would end the run normally and run_error
    // would answer "no error".
    auto guarded = [](Instruction failing) {
        return chunk_of({Instruction(Opcode::BeginTry, 4), failing, Instruction(Opcode::EndTry),
                         Instruction(Opcode::ReturnNone), Instruction(Opcode::Return)});
    };
    EXPECT_EQ(run_error(guarded(Instruction(Opcode::Pop))), "Stack underflow");
    // The chunk has no constants, so index 7, like any other, is out of range.
    EXPECT_EQ(run_error(guarded(Instruction(Opcode::LoadConst, 7))), "Invalid constant index");
    EXPECT_EQ(run_error(guarded(Instruction(Opcode::LoadLocal, 0))), "LoadLocal requires call frame");
}

// Slots past the chunk's count are refused by the instruction that names
// them, whichever run would have taken it.
TEST(VmHandlers, SlotsPastTheCountAreRefused) {
    // The instruction lists are only viewed, not owned, by a Case. Their arrays live as long as
    // `cases` because the rows are initialized in place; a Case copied out to outlive the table
    // would dangle.
    struct Case {
        std::initializer_list<Instruction> code;
        const char* error;
    };
    // The rows place the bad slot after different neighbours, such as a constant load, an addition
    // or an element read, since instructions that often follow each other may be run together. The
    // error must still name the slot the instruction carries.
    const Case cases[] = {
        {{Instruction(Opcode::LoadLocal, 3), Instruction(Opcode::ReturnNone)}, "Invalid local slot: 3"},
        {{Instruction(Opcode::LoadConst, 0), Instruction(Opcode::DefineLocal, 7), Instruction(Opcode::Pop),
          Instruction(Opcode::ReturnNone)},
         "Invalid local slot: 7"},
        {{Instruction(Opcode::LoadConst, 0), Instruction(Opcode::LoadConst, 0), Instruction(Opcode::Add),
          Instruction(Opcode::DefineLocal, 9), Instruction(Opcode::Pop), Instruction(Opcode::ReturnNone)},
         "Invalid local slot: 9"},
        // An element read, a field of an element, an element's field
        // written back and an element written from a slot.
        {{Instruction(Opcode::LoadConst, 0), Instruction(Opcode::IndexGetInPlace, 5), Instruction(Opcode::ReturnNone)},
         "Invalid local slot: 5"},
        {{Instruction(Opcode::LoadLocal, 0), Instruction(Opcode::IndexGetInPlace, 6), Instruction(Opcode::FieldGet, 0),
          Instruction(Opcode::ReturnNone)},
         "Invalid local slot: 6"},
        {{Instruction(Opcode::LoadConst, 0), Instruction(Opcode::LoadLocal, 0), Instruction(Opcode::IndexGetInPlace, 4),
          Instruction(Opcode::FieldSet, 0), Instruction(Opcode::LoadLocal, 0), Instruction(Opcode::IndexSetInPlace, 4),
          Instruction(Opcode::Pop), Instruction(Opcode::ReturnNone)},
         "Invalid local slot: 4"},
        {{Instruction(Opcode::LoadConst, 0), Instruction(Opcode::LoadLocal, 0), Instruction(Opcode::IndexSetInPlace, 8),
          Instruction(Opcode::Pop), Instruction(Opcode::ReturnNone)},
         "Invalid local slot: 8"},
    };
    for (const Case& c : cases) {
        // Built by hand and not through chunk_of, because the field instructions need a name at
        // index 0 and the chunk needs a local count.
        auto chunk = std::make_shared<BytecodeChunk>();
        chunk->add_constant(Constant::integer(1));
        chunk->intern_name("f");
        for (const Instruction& ins : c.code) chunk->emit(ins);
        // With a count of 1, slot 0 is the only valid one. The rows may therefore load local 0
        // freely, while the slots they expect to be refused, 3 to 9, all lie past the end.
        chunk->local_count = 1;
        EXPECT_EQ(run_error(chunk), c.error);
    }
}

// Div at index 3 computes 1 / 0 and fails, so control jumps to index 6, where Return hands back
// the caught value. EndTry and ReturnNone are skipped; reaching ReturnNone would give a result
// that is not an error object.
TEST(VmHandlers, RuntimeErrorIsCaughtAsItsMessage) {
    auto chunk = chunk_of({Instruction(Opcode::BeginTry, 6), Instruction(Opcode::LoadConst, 0),
                           Instruction(Opcode::LoadConst, 1), Instruction(Opcode::Div), Instruction(Opcode::EndTry),
                           Instruction(Opcode::ReturnNone), Instruction(Opcode::Return)},
                          {Constant::integer(1), Constant::integer(0)});
    Vm vm(CapabilityFlags::all_granted());
    // The run as a whole succeeds: the error arrives as its value, which is why run_error would
    // not do here.
    auto caught = vm.execute(chunk);
    ASSERT_TRUE(caught);
    ASSERT_TRUE(caught->is(ValueTag::ErrorObject));
    EXPECT_EQ(caught->payload<ErrorObjectPayload>().message, "Division by zero");
    // EndTry never ran on this path, so entering the handler must itself have removed the entry. A
    // leftover one would point into a chunk that has finished.
    EXPECT_TRUE(vm.handlers.empty());
}

TEST(VmGenerators, YieldOutsideAGeneratorFails) {
    // The constant gives Yield a value to take, so the failure can only come from being outside a
    // generator.
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::Yield)},
                                 {Constant::integer(1)})),
              "Yield can only be used inside generator functions");
}

// An Int on the stack is refused for its kind, while an empty stack is reported earlier and with a
// message of its own.
TEST(VmGenerators, ResumingAnotherKindFails) {
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::ResumeGenerator)},
                                 {Constant::integer(1)})),
              "generator_next() requires a BytecodeGenerator");
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::ResumeGenerator)})), "Stack underflow in ResumeGenerator");
}

TEST(VmGenerators, MakeGeneratorNeedsABytecodeFunction) {
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::MakeGenerator)},
                                 {Constant::integer(1)})),
              "MakeGenerator requires a BytecodeFunction");
}

// The two VMs are built separately and so have different globals, which is what the refusal is
// about. The refused step must leave the generator usable: its maker can still step it, and since
// the body is empty, that first step already answers an Option without a value.
TEST(VmGenerators, GeneratorOfAnotherVmIsRefused) {
    // The script makes a generator and leaves it as its result.
    auto chunk = chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::MakeGenerator),
                           Instruction(Opcode::Return)},
                          {Constant::function(BytecodeChunk{})});
    Vm maker(CapabilityFlags::all_granted());
    auto made = maker.execute(chunk);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->is(ValueTag::BytecodeGenerator));
    Vm other(CapabilityFlags::all_granted());
    auto step = other.generator_next(*made);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error(), "Generator belongs to a different runtime environment");
    auto first = maker.generator_next(*made);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is(ValueTag::Option) && !first->flag());
}

// VMs over the maker's globals, holding the given grants.
std::unique_ptr<Vm> vm_sharing(Vm& maker, CapabilityFlags grants) {
    auto vm = std::make_unique<Vm>(grants);
    vm->globals = maker.globals;
    vm->interp.attach_shared_globals(maker.globals);
    return vm;
}

// Runs a script on the VM and answers one of its globals.
Value script_global(Vm& vm, std::string_view source, std::string_view name) {
    test::Compiled compiled = test::compile_source(source);
    EXPECT_EQ(compiled.error, "");
    vm.interp.attach_shared_globals(vm.globals);
    EXPECT_TRUE(vm.execute(std::make_shared<BytecodeChunk>(std::move(compiled.chunk))));
    std::optional<Value> found = vm.lookup_global(name);
    EXPECT_TRUE(found && found->is(ValueTag::BytecodeGenerator)) << name;
    return found ? *found : Value::null();
}

// The yielded Int of a step, the text of a yielded Str, or "none".
std::string step_text(Vm& vm, const Value& generator) {
    auto step = vm.generator_next(generator);
    if (!step) return "failed: " + step.error();
    if (!step->is(ValueTag::Option) || !step->flag()) return "none";
    const Value& item = step->inner();
    return item.is(ValueTag::Int) ? std::to_string(item.as_int()) : item.text();
}

// A body stepped by several VMs over the same globals goes on where it
// stopped, on each of them and on one made after another is gone: the
// frame's chunk companions are always the stepping VM's own.
TEST(VmGenerators, StepsOnEveryVmOverTheSameGlobals) {
    Vm maker(CapabilityFlags::all_granted());
    // The body raises i before it yields i * 10, so the steps give 10, 20, 30 and so on. A VM that
    // restarted the body would answer 10 again, and one with its own copy of the state would
    // repeat a number.
    Value g = script_global(maker, "func* count() {\n    mut i = 0\n    while true {\n"
                                   "        i += 1\n        yield i * 10\n    }\n}\nlet g = count()", "g");
    EXPECT_EQ(step_text(maker, g), "10");
    auto first = vm_sharing(maker, CapabilityFlags::all_granted());
    EXPECT_EQ(step_text(*first, g), "20");
    EXPECT_EQ(step_text(maker, g), "30");
    // The VM that took the second step is destroyed here. The next step, which must give 40, shows
    // that the generator kept nothing that belonged to it.
    first.reset();
    auto second = vm_sharing(maker, CapabilityFlags::all_granted());
    EXPECT_EQ(step_text(*second, g), "40");
    EXPECT_EQ(step_text(*second, g), "50");
    EXPECT_EQ(step_text(maker, g), "60");
}

// A body runs with what both its maker and its resumer were granted, and
// the resumer has its own grants back after every step.
TEST(VmGenerators, StepsHoldTheGrantsBothSidesHold) {
    // The range 7 to 7 has a single value, so "7" means the call was granted. A refusal is caught
    // inside the body, leaves `got` at "denied" and lets the loop go on, so one generator can be
    // stepped under different grants.
    const char* probe = "func* probe() {\n    while true {\n        mut got = \"denied\"\n"
                        "        try { got = random_int(7, 7) } except err { }\n        yield got\n    }\n}\n";
    CapabilityFlags withheld = CapabilityFlags::all_granted();
    withheld.set(Capability::Random, false);
    Vm maker(CapabilityFlags::all_granted());
    Value granted = script_global(maker, std::string(probe) + "let granted = probe()", "granted");
    auto narrow = vm_sharing(maker, withheld);
    // This script only calls probe; the function itself comes from the maker's script through the
    // shared globals. The generator is made under the narrower grants.
    Value narrowed = script_global(*narrow, "let narrowed = probe()", "narrowed");
    // One side lacking the grant is enough for a refusal: the narrow VM is denied when it steps
    // the maker's generator, and the maker is denied when it steps the narrow one's. The last step
    // gives "7" again, so an earlier denial does not stick to the generator.
    EXPECT_EQ(step_text(maker, granted), "7");
    EXPECT_EQ(step_text(*narrow, granted), "denied");
    EXPECT_TRUE(narrow->interp.capabilities == withheld);
    EXPECT_EQ(step_text(maker, narrowed), "denied");
    EXPECT_TRUE(maker.interp.capabilities == CapabilityFlags::all_granted());
    EXPECT_EQ(step_text(maker, granted), "7");
}

using std::chrono::milliseconds;

// The pending count is asked before any round is run, so with a count of 0 the drive succeeds
// without calling the round function.
TEST(SchedulerDrive, NothingPendingRunsNoRound) {
    int rounds = 0;
    auto status = drive_scheduler(
        [&]() -> Result<SchedulerRoundReport, std::string> {
            ++rounds;
            return SchedulerRoundReport{};
        },
        [] { return uint64_t{0}; }, milliseconds(50));
    EXPECT_TRUE(status);
    EXPECT_EQ(rounds, 0);
}

TEST(SchedulerDrive, ZeroTimeoutIsRefused) {
    // The count stays at 1, so the drive cannot succeed early for want of work, and the refusal
    // comes from the timeout itself.
    auto status = drive_scheduler([]() -> Result<SchedulerRoundReport, std::string> { return SchedulerRoundReport{}; },
                                  [] { return uint64_t{1}; }, milliseconds(0));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Scheduler timeout must be greater than 0ms");
}

// The round function lowers `left` from 3 to 2, 1 and 0 and reports one completed context each
// time, so the drive must stop after exactly three rounds. The 1000 ms are only headroom.
TEST(SchedulerDrive, RoundsRunUntilNothingIsPending) {
    uint64_t left = 3;
    int rounds = 0;
    auto status = drive_scheduler(
        [&]() -> Result<SchedulerRoundReport, std::string> {
            ++rounds;
            left -= 1;
            return SchedulerRoundReport{1, left};
        },
        [&] { return left; }, milliseconds(1000));
    EXPECT_TRUE(status);
    EXPECT_EQ(rounds, 3);
}

// Each round completes nothing and leaves 2 pending, so only the deadline can end the drive.
TEST(SchedulerDrive, StuckContextTimesOutWithCounts) {
    int rounds = 0;
    auto status = drive_scheduler(
        [&]() -> Result<SchedulerRoundReport, std::string> {
            ++rounds;
            return SchedulerRoundReport{0, 2};
        },
        [] { return uint64_t{2}; }, milliseconds(20));
    ASSERT_FALSE(status);
    // The number of rounds depends on the machine, so the expected text is built from the count
    // the test kept itself.
    std::string expected = "Scheduler timed out after 20ms (" + std::to_string(rounds) + " rounds, 2 pending)";
    EXPECT_EQ(status.error(), expected);
    // Idle rounds sleep at least 1 ms each, so a 20 ms deadline allows at
    // most about twenty; a loaded machine may allow as few as one.
    EXPECT_GE(rounds, 1);
    // One round at the start and one after each of twenty sleeps of 1 ms make 21.
    EXPECT_LE(rounds, 21);
}

// The error comes back word for word, without a prefix, and ends the drive although one context is
// still reported pending.
TEST(SchedulerDrive, RoundErrorPassesThrough) {
    auto status = drive_scheduler(
        []() -> Result<SchedulerRoundReport, std::string> { return fail(std::string("round broke")); },
        [] { return uint64_t{1}; }, milliseconds(100));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "round broke");
}

}  // namespace
}  // namespace zorv
