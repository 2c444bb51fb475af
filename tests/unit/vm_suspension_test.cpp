// Suspension of VM executions: the strict reading of the signal text, and
// scheduler rounds over contexts saved by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "bytecode/chunk.hpp"
#include "interpreter/promises.hpp"
#include "vm/suspension.hpp"
#include "vm/suspension_signal.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

TEST(SuspensionSignal, ReadsOnlyWellFormedIds) {
    struct Row {
        const char* text;
        std::optional<uint64_t> id;
    };
    // One leading plus and leading zeros are accepted; a minus, a second sign, a space or trailing
    // text is not. The largest 64-bit number is still an id, and the next one is refused instead
    // of wrapping to 0. The prefix must match in full and at the very start of the text.
    const Row rows[] = {
        {"__VM_SUSPENDED_CONTEXT__:1", 1},
        {"__VM_SUSPENDED_CONTEXT__:+25", 25},
        {"__VM_SUSPENDED_CONTEXT__:007", 7},
        {"__VM_SUSPENDED_CONTEXT__:18446744073709551615", UINT64_MAX},
        {"__VM_SUSPENDED_CONTEXT__:", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT__:+", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT__:-", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT__:-3", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT__:++3", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT__:3x", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT__: 3", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT__:18446744073709551616", std::nullopt},
        {"__VM_SUSPENDED_CONTEXT_:3", std::nullopt},
        {"Error: __VM_SUSPENDED_CONTEXT__:3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(read_suspension_signal(row.text), row.id) << row.text;
    // Writer and reader must agree on the format, so a signal that was written reads back as its
    // own id.
    EXPECT_EQ(read_suspension_signal(suspension_signal(42)), 42u);
}

// The names are interned in list order, so the first one is what LoadGlobal 0 and StoreGlobal 0
// refer to.
ChunkRef chunk_of(std::initializer_list<Instruction> code, std::initializer_list<Constant> constants,
                  std::initializer_list<const char*> names = {}) {
    auto chunk = std::make_shared<BytecodeChunk>();
    for (const Constant& c : constants) chunk->add_constant(c);
    for (const char* name : names) chunk->intern_name(name);
    for (const Instruction& ins : code) chunk->emit(ins);
    return chunk;
}

// log = log + tag: where a context ran shows in the global `log`.
ChunkRef append_tag(const std::string& tag) {
    return chunk_of({Instruction(Opcode::LoadGlobal, 0), Instruction(Opcode::LoadConst, 0),
                     Instruction(Opcode::Add), Instruction(Opcode::StoreGlobal, 0), Instruction(Opcode::Pop)},
                    {Constant::string(tag)}, {"log"});
}

// Saves an execution of `chunk` from its start under `id`, as an await at
// its first instruction would have.
void save_context(Vm& vm, uint64_t id, const ChunkRef& chunk) {
    // Parking saves what the VM holds at that moment, so the chunk and the instruction position
    // must be set first.
    vm.install_chunk(vm.runtime_for(chunk));
    vm.ip = 0;
    vm.park_context(id);
}

// A missing global, or one that is not a Str, gives "?", which keeps it apart from a log that is
// merely empty.
std::string global_text(Vm& vm, const char* name) {
    std::optional<Value> value = vm.globals->environment.get(name);
    return value && value->is(ValueTag::Str) ? value->text() : "?";
}

// gtest makes a new fixture for each test, so each one starts with its own VM, no saved contexts
// and ids counting from 1. The log has to exist beforehand because the chunks read it before they
// write it, and it is mutable because they store to it.
struct RoundTest : ::testing::Test {
    Vm vm{CapabilityFlags::all_granted()};
    void SetUp() override {
        vm.globals->environment.define("log", value_string_from_str(""), BindingKind::Mutable);
    }
};

// The contexts are saved as 3, 1, 2, so running them in the order of saving would leave "cab" in
// the log.
TEST_F(RoundTest, ResumesContextsInAscendingIdOrder) {
    save_context(vm, 3, append_tag("c"));
    save_context(vm, 1, append_tag("a"));
    save_context(vm, 2, append_tag("b"));
    auto report = vm.run_scheduler_round();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->completed, 3u);
    EXPECT_EQ(report->pending, 0u);
    EXPECT_EQ(global_text(vm, "log"), "abc");
    EXPECT_TRUE(vm.suspended_contexts.empty());
}

// Context 1 runs and logs "a", then context 2 throws with no handler and its text becomes the
// round's error. What context 1 did stays done, and context 3 is neither run nor lost: it remains
// saved for a later round.
TEST_F(RoundTest, ErrorValueEndsTheRoundBeforeLaterContexts) {
    save_context(vm, 1, append_tag("a"));
    save_context(vm, 2, chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::Throw)},
                                 {Constant::string("context broke")}));
    save_context(vm, 3, append_tag("c"));
    auto report = vm.run_scheduler_round();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "context broke");
    EXPECT_EQ(global_text(vm, "log"), "a");
    EXPECT_EQ(vm.suspended_contexts.count(3), 1u);
}

TEST_F(RoundTest, CompletedRunStartsNoRound) {
    ResumableOutcome outcome = vm.execute_resumable(append_tag("x"));
    EXPECT_EQ(outcome.kind, ResumableOutcome::Kind::Completed);
    EXPECT_TRUE(vm.suspended_contexts.empty());
    // Leave to suspend is given only for the length of a resumable run; left on, it would also
    // apply to whatever the VM runs next.
    EXPECT_FALSE(vm.suspend_allowed);
}

TEST_F(RoundTest, ErrorResultOfAResumableRunIsAFailure) {
    ResumableOutcome outcome = vm.execute_resumable(
        chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::Throw)}, {Constant::string("boom")}));
    EXPECT_EQ(outcome.kind, ResumableOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message, "boom");
    // A signal-like text that does not parse stays an ordinary error.
    outcome = vm.execute_resumable(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::Throw)},
                                            {Constant::string("__VM_SUSPENDED_CONTEXT__:-1")}));
    EXPECT_EQ(outcome.kind, ResumableOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message, "__VM_SUSPENDED_CONTEXT__:-1");
}

// No code runs here: the Int 7, the call name "outer" and position 5 are just marks to recognize.
// The VM is wiped between snapshot and restore, so whatever is found afterwards must come from the
// saved context.
TEST_F(RoundTest, SnapshotAndRestoreGiveTheExecutionBack) {
    vm.stack.push_back(Value::from_int(7));
    vm.keep_call_names({"outer"});
    vm.ip = 5;
    SuspendedTaskContext saved = vm.snapshot_context();
    EXPECT_EQ(vm.stack.size(), 1u);  // the VM keeps its own
    vm.stack.clear();
    vm.keep_call_names({});
    vm.ip = 0;
    vm.restore_context(std::move(saved));
    ASSERT_EQ(vm.stack.size(), 1u);
    EXPECT_EQ(vm.stack[0].as_int(), 7);
    EXPECT_EQ(vm.call_stack_texts(), std::vector<std::string>{"outer"});
    EXPECT_EQ(vm.ip, 5u);
}

// log = (await p) + log: a run that waits on the global promise `p`.
ChunkRef await_global_promise() {
    return chunk_of({Instruction(Opcode::LoadGlobal, 1), Instruction(Opcode::Await), Instruction(Opcode::LoadGlobal, 0),
                     Instruction(Opcode::Add), Instruction(Opcode::StoreGlobal, 0), Instruction(Opcode::Pop)},
                    {}, {"log", "p"});
}

TEST_F(RoundTest, AwaitOfAPendingPromiseSuspendsUntilItResolves) {
    PromiseChannel channel = new_promise_channel();
    // The run looks up `p` by name, so the promise must be bound before the run starts.
    vm.globals->environment.define("p", pending_promise_value(channel.receiver), BindingKind::Mutable);
    ResumableOutcome first = vm.execute_resumable(await_global_promise());
    ASSERT_EQ(first.kind, ResumableOutcome::Kind::Suspended);
    EXPECT_EQ(first.context_id, 1u);
    // The first idle round shows that a context still waiting is saved again, the second that a
    // context saved that way can be run once more.
    for (int i = 0; i < 2; ++i) {
        auto idle = vm.run_scheduler_round();
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->completed, 0u);
        EXPECT_EQ(idle->pending, 1u);
        // Waiting again keeps the id; no new one is made.
        EXPECT_EQ(vm.suspended_contexts.begin()->first, 1u);
        // Id 1 was handed out by the first run, so the counter must stay at 2 however often the
        // context waits again.
        EXPECT_EQ(vm.next_context_id, 2u);
    }
    // From here on the await has an answer, so the next round carries the context to its end:
    // "done" plus the empty log gives "done".
    channel.sender.send(PromiseOutcome::resolved(value_string_from_str("done")));
    auto last = vm.run_scheduler_round();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->completed, 1u);
    EXPECT_EQ(last->pending, 0u);
    EXPECT_EQ(global_text(vm, "log"), "done");
}

// Both runs wait on the same promise, and one send has to serve both. The outcome must therefore
// stay readable after the first await has taken it; otherwise the second run would keep waiting
// and the log would stop at "x".
TEST_F(RoundTest, SeparateRunsWaitUnderConsecutiveIds) {
    PromiseChannel channel = new_promise_channel();
    vm.globals->environment.define("p", pending_promise_value(channel.receiver), BindingKind::Mutable);
    EXPECT_EQ(vm.execute_resumable(await_global_promise()).context_id, 1u);
    EXPECT_EQ(vm.execute_resumable(await_global_promise()).context_id, 2u);
    channel.sender.send(PromiseOutcome::resolved(value_string_from_str("x")));
    // The five seconds are an upper limit, not a delay: the drive returns as soon as nothing is
    // pending.
    auto report = vm.drive_scheduler(std::chrono::seconds(5));
    EXPECT_TRUE(report);
    EXPECT_EQ(global_text(vm, "log"), "xx");
}

// A rejection surfaces in the round that resumes the context, not at the send, and the await puts
// "Promise rejected: " before the reason.
TEST_F(RoundTest, RejectedPromiseFailsTheRoundWithItsMessage) {
    PromiseChannel channel = new_promise_channel();
    vm.globals->environment.define("p", pending_promise_value(channel.receiver), BindingKind::Mutable);
    ASSERT_EQ(vm.execute_resumable(await_global_promise()).kind, ResumableOutcome::Kind::Suspended);
    channel.sender.send(PromiseOutcome::rejected("no luck"));
    auto report = vm.run_scheduler_round();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "Promise rejected: no luck");
}

// MakePromise wraps the 5 in a promise that is already settled, so Await goes straight on and no
// context is saved. `got` is not defined beforehand, so the StoreGlobal is also what creates it.
TEST(VmPromises, MadePromiseIsAwaitedAtOnce) {
    Vm vm(CapabilityFlags::all_granted());
    ResumableOutcome outcome = vm.execute_resumable(chunk_of(
        {Instruction(Opcode::LoadConst, 0), Instruction(Opcode::MakePromise), Instruction(Opcode::Await),
         Instruction(Opcode::StoreGlobal, 0)},
        {Constant::integer(5)}, {"got"}));
    EXPECT_EQ(outcome.kind, ResumableOutcome::Kind::Completed);
    EXPECT_TRUE(vm.suspended_contexts.empty());
    std::optional<Value> got = vm.globals->environment.get("got");
    ASSERT_TRUE(got && got->is(ValueTag::Int));
    EXPECT_EQ(got->as_int(), 5);
}

TEST(VmPromises, UnderflowsAndChannelInstructionsEndTheRun) {
    struct Row {
        Opcode op;
        const char* message;
    };
    // Each instruction runs alone on an empty stack. The first three name themselves in the
    // underflow message, while the channel instructions give their own message whatever the stack
    // holds.
    const Row rows[] = {
        {Opcode::Await, "Stack underflow in Await"},
        {Opcode::MakePromise, "Stack underflow in MakePromise"},
        {Opcode::SpawnDetached, "Stack underflow in SpawnDetached"},
        {Opcode::MakeChannel, "Channel operations not yet implemented in VM"},
        {Opcode::ChannelSend, "Channel operations not yet implemented in VM"},
        {Opcode::ChannelRecv, "Channel operations not yet implemented in VM"},
    };
    for (const Row& row : rows) {
        Vm vm(CapabilityFlags::all_granted());
        auto result = vm.execute(chunk_of({Instruction(row.op)}, {}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), row.message);
    }
}

// The constant gets the instruction past its underflow check, so it is the kind of the value, an
// Int, that is refused.
TEST(VmPromises, SpawningANonFunctionIsRaised) {
    Vm vm(CapabilityFlags::all_granted());
    auto result = vm.execute(chunk_of({Instruction(Opcode::LoadConst, 0), Instruction(Opcode::SpawnDetached)},
                                      {Constant::integer(1)}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Spawn requires a bytecode callable");
}

}  // namespace
}  // namespace zorv
