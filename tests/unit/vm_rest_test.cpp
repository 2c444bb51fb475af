// What scripts cannot reach of the VM's generators, in-place instructions,
// handlers and scheduler drive: hand-made chunks, and the drive's deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "bytecode/chunk.hpp"
#include "vm/scheduler.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

ChunkRef chunk_of(std::initializer_list<Instruction> code, std::initializer_list<Constant> constants = {}) {
    auto chunk = std::make_shared<BytecodeChunk>();
    for (const Constant& c : constants) chunk->add_constant(c);
    for (const Instruction& ins : code) chunk->emit(ins);
    return chunk;
}

std::string run_error(ChunkRef chunk) {
    Vm vm(CapabilityFlags::all_granted());
    auto result = vm.execute(std::move(chunk));
    return result ? std::string("no error") : result.error();
}

TEST(VmInPlace, AddInPlaceChecksStackBeforeFrame) {
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::AddInPlace, 0)})), "Stack underflow");
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::AddInPlace, 0)},
                                 {Constant::integer(1)})),
              "AddInPlace requires call frame");
}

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
    auto guarded = [](Instruction failing) {
        return chunk_of({Instruction(Opcode::BeginTry, 4), failing, Instruction(Opcode::EndTry),
                         Instruction(Opcode::ReturnNone), Instruction(Opcode::Return)});
    };
    EXPECT_EQ(run_error(guarded(Instruction(Opcode::Pop))), "Stack underflow");
    EXPECT_EQ(run_error(guarded(Instruction(Opcode::LoadConst, 7))), "Invalid constant index");
    EXPECT_EQ(run_error(guarded(Instruction(Opcode::LoadLocal, 0))), "LoadLocal requires call frame");
}

TEST(VmHandlers, RuntimeErrorIsCaughtAsItsMessage) {
    auto chunk = chunk_of({Instruction(Opcode::BeginTry, 6), Instruction(Opcode::LoadConst, 0),
                           Instruction(Opcode::LoadConst, 1), Instruction(Opcode::Div), Instruction(Opcode::EndTry),
                           Instruction(Opcode::ReturnNone), Instruction(Opcode::Return)},
                          {Constant::integer(1), Constant::integer(0)});
    Vm vm(CapabilityFlags::all_granted());
    auto caught = vm.execute(chunk);
    ASSERT_TRUE(caught);
    ASSERT_TRUE(caught->is(ValueTag::ErrorObject));
    EXPECT_EQ(caught->payload<ErrorObjectPayload>().message, "Division by zero");
    EXPECT_TRUE(vm.handlers.empty());
}

TEST(VmGenerators, YieldOutsideAGeneratorFails) {
    EXPECT_EQ(run_error(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::Yield)},
                                 {Constant::integer(1)})),
              "Yield can only be used inside generator functions");
}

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

using std::chrono::milliseconds;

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
    auto status = drive_scheduler([]() -> Result<SchedulerRoundReport, std::string> { return SchedulerRoundReport{}; },
                                  [] { return uint64_t{1}; }, milliseconds(0));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Scheduler timeout must be greater than 0ms");
}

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

TEST(SchedulerDrive, StuckContextTimesOutWithCounts) {
    int rounds = 0;
    auto status = drive_scheduler(
        [&]() -> Result<SchedulerRoundReport, std::string> {
            ++rounds;
            return SchedulerRoundReport{0, 2};
        },
        [] { return uint64_t{2}; }, milliseconds(20));
    ASSERT_FALSE(status);
    std::string expected = "Scheduler timed out after 20ms (" + std::to_string(rounds) + " rounds, 2 pending)";
    EXPECT_EQ(status.error(), expected);
    // Idle rounds sleep at least 1 ms each, so a 20 ms deadline allows at
    // most about twenty; a loaded machine may allow as few as one.
    EXPECT_GE(rounds, 1);
    EXPECT_LE(rounds, 21);
}

TEST(SchedulerDrive, RoundErrorPassesThrough) {
    auto status = drive_scheduler(
        []() -> Result<SchedulerRoundReport, std::string> { return fail(std::string("round broke")); },
        [] { return uint64_t{1}; }, milliseconds(100));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "round broke");
}

}  // namespace
}  // namespace zorv
