/*
 * Checks promises, timers, channels and language tasks from the C++ side. A sender settles a
 * promise through its channel, the first await takes the outcome and caches it, and later awaits
 * read the cache. Tasks are spawned from an interpreter that has run a small source, or from a VM,
 * and deliver their results through such promises. The count of live tasks is process-wide, so
 * cases wait for it to fall to zero after using tasks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "interpreter/channels.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/async/async_ops.hpp"
#include "interpreter/promises.hpp"
#include "interpreter/tasks.hpp"
#include "interpreter/wait_limit.hpp"
#include "compiler/compiler.hpp"
#include "vm/vm.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;

// The two error forms keep their message in different places. Other values give a marker text, so
// a comparison fails readably instead of reading a wrong payload.
std::string message_of(const Value& v) {
    if (v.is(ValueTag::ErrorObject)) return v.payload<ErrorObjectPayload>().message;
    if (v.is(ValueTag::Error)) return v.text();
    return "<not an error>";
}

Value await_value(const Value& promise) { return interpreter_await(promise); }

// An interpreter that has run the source, its output captured.
Interpreter run_source(std::string_view source) {
    LexResult lexed = tokenize(source, std::nullopt);
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    ParsedProgram program = parse_program(parser);
    EXPECT_TRUE(program.errors.empty());
    Interpreter in{CapabilityFlags{}};
    in.captured_output = std::make_shared<CapturedOutput>();
    in.run_program(program.statements);
    // The pending error is read only when the check fails, which is exactly when there is one.
    EXPECT_FALSE(in.has_pending_error()) << message_of(*in.pending);
    return in;
}

void wait_until_no_live_tasks() {
    // Polls about once a millisecond for up to 2000 rounds, because a settled promise does not by
    // itself show that its task has left the count.
    for (int i = 0; i < 2000 && live_language_tasks() > 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(live_language_tasks(), 0u);
}

TEST(Promises, ResolvedPromiseIsReadOnceAndCached) {
    Value p = resolved_promise_value(PromiseOutcome::resolved(Value::from_int(4)));
    std::optional<Value> first = try_await_promise(p, kVmAwaitLocks, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->as_int(), 4);
    auto cached = read_cached_promise_result(p.payload<PromiseObject>());
    // Success here only means the state could be read; the optional inside tells whether an
    // outcome has been cached.
    ASSERT_TRUE(cached.ok());
    ASSERT_TRUE(*cached);
    EXPECT_EQ((*cached)->value.as_int(), 4);
    EXPECT_EQ(await_value(p).as_int(), 4);
}

TEST(Promises, ClosedChannelMessages) {
    Value p;
    {
        PromiseChannel channel = new_promise_channel();
        p = pending_promise_value(channel.receiver);
        // A promise that is still pending gives an empty optional, not an error, and can be tried
        // again.
        EXPECT_FALSE(try_await_promise(p, kVmAwaitLocks, nullptr));
    }  // the sender goes unsent
    EXPECT_EQ(message_of(await_value(p)), "Promise never resolved (channel closed)");
    // The first await met the closed channel itself; this one reads the rejection it cached, hence
    // the other wording.
    EXPECT_EQ(message_of(await_value(p)), "Promise rejected: Promise never resolved");

    PromiseChannel other = new_promise_channel();
    SharedReceiver receiver = other.receiver;
    // Overwriting the sender destroys it, which closes the channel while the receiver is still
    // held.
    other.sender = PromiseSender();
    PromiseOutcome out;
    run_async_blocking(await_promise_outcome(receiver, out));
    EXPECT_EQ(out.error.value_or(""), "Promise channel closed before resolution");
}

TEST(Promises, PoisonedPartsAreReportedByName) {
    Value p = resolved_promise_value(PromiseOutcome::resolved(Value::null()));
    // The flag is set by hand to stand for a holder that failed. Both ways of reading the promise
    // must then report an error naming this part, each with its own prefix.
    p.payload<PromiseObject>().is_polled->poisoned = true;
    EXPECT_EQ(message_of(await_value(p)), "await.promise.is_polled: shared runtime state lock poisoned");
    auto cached = read_cached_promise_result(p.payload<PromiseObject>());
    ASSERT_FALSE(cached.ok());
    EXPECT_EQ(cached.error(), "promise.is_polled: shared async state lock poisoned");
}

TEST(Promises, SleepAndTimeout) {
    PromiseChannel sleep = new_promise_channel();
    Value slept = pending_promise_value(sleep.receiver);
    async_sleep_task(std::move(sleep.sender), 0);
    EXPECT_TRUE(await_value(slept).is(ValueTag::Null));

    // The watched promise settles first.
    PromiseChannel watched = new_promise_channel();
    Value watched_value = pending_promise_value(watched.receiver);
    PromiseChannel timeout = new_promise_channel();
    Value timed = pending_promise_value(timeout.receiver);
    async_timeout_task(std::move(timeout.sender), 500, watched_value.payload<PromiseObject>());
    std::this_thread::sleep_for(10ms);
    // The value arrives after about 10 ms, well within the 500 ms limit, so the timeout passes on
    // 9 unchanged.
    watched.sender.send(PromiseOutcome::resolved(Value::from_int(9)));
    EXPECT_EQ(await_value(timed).as_int(), 9);

    // The timer fires first; the watched promise stays pending and unpolled.
    PromiseChannel never = new_promise_channel();
    Value never_value = pending_promise_value(never.receiver);
    PromiseChannel late = new_promise_channel();
    Value late_value = pending_promise_value(late.receiver);
    async_timeout_task(std::move(late.sender), 50, never_value.payload<PromiseObject>());
    EXPECT_EQ(message_of(await_value(late_value)), "Promise rejected: Timeout after 50ms");
    EXPECT_FALSE(never_value.payload<PromiseObject>().is_polled->content);

    // An awaited, rejected promise settles the timeout at once.
    Value rejected = resolved_promise_value(PromiseOutcome::rejected("bad"));
    // This await uses up the channel's outcome, so the timeout below has to find the rejection in
    // the cache.
    await_value(rejected);
    PromiseChannel quick = new_promise_channel();
    Value quick_value = pending_promise_value(quick.receiver);
    async_timeout_task(std::move(quick.sender), 100000, rejected.payload<PromiseObject>());
    // The prefix appears twice: one comes from the await of the inner promise, the other from this
    // await of the timeout's own promise. The 100000 ms limit shows that the timer was not waited
    // for.
    EXPECT_EQ(message_of(await_value(quick_value)), "Promise rejected: Promise rejected: bad");
}

TEST(Tasks, RefusedCallees) {
    Interpreter in = run_source("func f(x) { return x }\nfunc* g() { yield 1 }\n");
    // Passes no arguments, so f, which is otherwise acceptable, is refused for its argument count.
    // The generator g is refused for its kind.
    auto refused = [&](Value callee) {
        auto task = spawn_task(in, std::move(callee), {});
        return task.ok() ? std::string("started") : task.error();
    };
    const std::string kind = "Task requires an ordinary or async function";
    EXPECT_EQ(refused(Value::from_int(1)), kind);
    EXPECT_EQ(refused(value_string_from_str("f")), kind);
    EXPECT_EQ(refused(value_native_function("print")), kind);
    EXPECT_EQ(refused(*in.environment.get("g")), kind);
    EXPECT_EQ(refused(*in.environment.get("f")), "f expects 1 arguments, got 0");
    // A refused spawn must not use up a place in the count of live tasks.
    EXPECT_EQ(live_language_tasks(), 0u);
}

TEST(Tasks, LimitOfSixteenAndOutputCapture) {
    Interpreter in = run_source("async func take(ch) { let v = ch.receive(); print(v); return v }\n");
    Value take = *in.environment.get("take");
    Value channel = new_channel_value();
    std::vector<Value> promises;
    // Nothing has been sent yet, so each task waits in its receive. All sixteen are thus alive
    // when the next spawn is tried.
    for (int i = 0; i < 16; ++i) {
        auto task = spawn_task(in, take, {channel});
        ASSERT_TRUE(task.ok()) << task.error();
        promises.push_back((*task)->promise);
    }
    auto refused = spawn_task(in, take, {channel});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Language task limit of 16 reached");
    // One value for each waiting task; with fewer, an await below would never return.
    for (int i = 0; i < 16; ++i) channel_send(channel, Value::from_int(1), nullptr);
    int64_t total = 0;
    for (const Value& p : promises) total += await_value(p).as_int();
    EXPECT_EQ(total, 16);
    std::string lines;
    for (int i = 0; i < 16; ++i) lines += "1\n";
    // The tasks print into the output of the interpreter that spawned them. The lines are
    // identical, so the order in which tasks finish does not matter.
    EXPECT_EQ(in.captured_output->text, lines);
    wait_until_no_live_tasks();
}

// A sender stuck on a full channel lets go once its task is cancelled.
TEST(Tasks, CancelEndsABlockedSend) {
    Value channel = new_channel_value();
    // Fills the channel to capacity, so that the next send has to wait.
    for (size_t i = 0; i < kChannelCapacity; ++i) channel_send(channel, Value::from_int(1), nullptr);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    Value outcome;
    std::thread sender([&] { outcome = channel_send(channel, Value::from_int(2), cancel); });
    // The flag may be set before or after the thread blocks. Either way nothing is received before
    // the join, so only cancellation can end the send.
    cancel->store(true, std::memory_order_release);
    sender.join();
    EXPECT_EQ(message_of(outcome), "Task was cancelled");
    // The values queued earlier are still there after the cancelled send.
    EXPECT_EQ(channel_receive(channel, nullptr).as_int(), 1);
}

TEST(Tasks, CancellingARunningTask) {
    Interpreter in = run_source("async func take(ch) { return ch.receive() }\n");
    Value channel = new_channel_value();
    auto task = spawn_task(in, *in.environment.get("take"), {channel});
    ASSERT_TRUE(task.ok());
    Value handle = task_handle_value(*task);
    // Gives the task time to start and wait in its receive, since the case is about a task already
    // running.
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE((*task)->cancel());
    // Only the first cancel takes effect; a repeat reports false.
    EXPECT_FALSE((*task)->cancel());
    EXPECT_EQ(message_of(await_value((*task)->promise)),
              "Promise rejected: Task was cancelled; external effects may have occurred");
    EXPECT_EQ(handle.debug_string().value(), "TaskHandle(Cancelled)");
    wait_until_no_live_tasks();

    // A finished task keeps its value and cannot be cancelled.
    Interpreter done = run_source("async func two() { return 2 }\n");
    auto finished = spawn_task(done, *done.environment.get("two"), {});
    ASSERT_TRUE(finished.ok());
    EXPECT_EQ(await_value((*finished)->promise).as_int(), 2);
    EXPECT_FALSE((*finished)->cancel());
    EXPECT_EQ(task_handle_value(*finished).debug_string().value(), "TaskHandle(Running)");
    EXPECT_EQ(await_value((*finished)->promise).as_int(), 2);
}

TEST(Tasks, DetachedFailureLines) {
    // The tab, the newline, DEL and the two-byte control U+0085 each become one space, so a
    // failure stays on one line, while the accented letter is kept. The literal is split because a
    // hex escape would otherwise swallow the letters d and e that follow.
    EXPECT_EQ(detached_failure_line(0, "a\tb\nc\x7f" "d\xc2\x85" "e\xc3\xa9").value(),
              "Zorv detached task failed: a b c d e\xc3\xa9\n");
    // Index 15 is the last to get a full line, and its 600 characters are cut to 512. Index 16
    // gives the notice that reporting stops, and 17 gives nothing.
    EXPECT_EQ(detached_failure_line(15, std::string(600, 'x')).value(),
              "Zorv detached task failed: " + std::string(512, 'x') + "\n");
    EXPECT_EQ(detached_failure_line(16, "x").value(),
              "Zorv detached task failure reporting limit reached; further failures suppressed\n");
    EXPECT_FALSE(detached_failure_line(17, "x"));
}

// A VM whose embedded interpreter state never had the VM's globals
// attached still starts spawn_task's tasks from those globals.
TEST(Tasks, SpawnTaskOnTheVmForksTheVmGlobals) {
    LexResult lexed = tokenize("func read_x() { return x }\nlet h = spawn_task(read_x)\n", std::nullopt);
    ParserState parser = ParserState::make(std::move(lexed.tokens));
    ParsedProgram program = parse_program(parser);
    ASSERT_TRUE(program.errors.empty());
    Compiler compiler;
    auto chunk = compiler.compile_program(program.statements);
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    Vm vm(CapabilityFlags::all_granted());
    // The source never defines x, so the task can return 5 only if its globals were taken from the
    // VM's. It has to be set before the run, because the spawn happens during it.
    vm.globals->environment.set("x", Value::from_int(5));
    auto ran = vm.execute(std::make_shared<BytecodeChunk>(std::move(*chunk)));
    ASSERT_TRUE(ran.ok()) << ran.error();
    std::optional<Value> handle = vm.globals->environment.get("h");
    ASSERT_TRUE(handle && handle->is(ValueTag::TaskHandle));
    // The script does not await the task itself, so its result is fetched here through the promise
    // in the handle.
    Value result = await_value(handle->payload<TaskObject>().promise);
    ASSERT_TRUE(result.is(ValueTag::Int)) << message_of(result);
    EXPECT_EQ(result.as_int(), 5);
    wait_until_no_live_tasks();
}

}  // namespace
}  // namespace zorv
