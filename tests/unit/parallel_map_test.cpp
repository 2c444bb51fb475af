// Element jobs of the compiled and async mappers, and the fast path's
// thread count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_support.hpp"
#include "interpreter/mod.hpp"
#include "interpreter/native_functions/async/parallel_map.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

// The two kinds of error keep their message in different places; other values give a marker text
// so that a failed comparison stays readable.
std::string message_of(const Value& v) {
    if (v.is(ValueTag::ErrorObject)) return v.payload<ErrorObjectPayload>().message;
    if (v.is(ValueTag::Error)) return v.text();
    return "<not an error>";
}

// The global `name` after running the source on a VM.
Value vm_global(std::string_view source, const char* name) {
    test::Compiled compiled = test::compile_source(source);
    EXPECT_TRUE(compiled.error.empty()) << compiled.error;
    Vm vm(CapabilityFlags::all_granted());
    auto ran = vm.execute(std::make_shared<BytecodeChunk>(std::move(compiled.chunk)));
    EXPECT_TRUE(ran) << ran.error();
    std::optional<Value> value = vm.globals->environment.get(name);
    EXPECT_TRUE(value) << name;
    // A missing global has already failed the expectation above; the default value avoids reading
    // an empty optional.
    return value ? *value : Value();
}

// The global `name` after running the source on an interpreter.
Value interpreter_global(std::string_view source, const char* name) {
    ParsedProgram parsed = test::parse_source(source);
    Interpreter in{CapabilityFlags::all_granted()};
    in.run_program(parsed.statements);
    // The streamed text is evaluated only when the expectation fails, so `pending` is read only
    // when an error is there.
    EXPECT_FALSE(in.has_pending_error()) << message_of(*in.pending);
    std::optional<Value> value = in.environment.get(name);
    EXPECT_TRUE(value) << name;
    return value ? *value : Value();
}

// Each job maps the element of its own index with the environment of its
// spawning moment; later changes of the caller's copy never reach it.
void expect_jobs_see_their_spawn(MapJobSpawner spawn, const Value& mapper) {
    Environment environment;
    environment.define("factor", Value::from_int(3), BindingKind::Mutable);
    ParallelMapJobContext context{mapper, environment, CapabilityFlags::all_granted()};
    std::vector<MapJobHandle> jobs;
    for (size_t i = 0; i < 3; ++i) jobs.push_back(spawn(context, i, Value::from_int(10 + i)));
    // Happens after all jobs are spawned and before any is waited for. A job that shared this
    // environment could return 100 * 10 = 1000 instead of 30.
    environment.define("factor", Value::from_int(100), BindingKind::Mutable);
    for (size_t i = 0; i < jobs.size(); ++i) {
        auto settled = jobs[i].wait();
        // Two results are nested: the outer one says whether the job itself settled, the inner one
        // whether the mapper succeeded.
        ASSERT_TRUE(settled) << settled.error();
        EXPECT_EQ(settled->index, i);
        ASSERT_TRUE(settled->result) << settled->result.error();
        // With factor 3 the elements 10, 11 and 12 give 30, 33 and 36.
        EXPECT_EQ(settled->result->as_int(), static_cast<int64_t>(3 * (10 + i)));
    }
}

// A job holds the caller's grants, never more.
void expect_jobs_keep_grants(MapJobSpawner spawn, const Value& mapper) {
    // The mapper calls env, which must be found for the call to get as far as the capability
    // check. The interpreter it comes from had all grants, the job context below has none, and the
    // context must decide.
    Environment environment = Interpreter{CapabilityFlags::all_granted()}.environment.clone();  // with the builtins
    ParallelMapJobContext context{mapper, environment, CapabilityFlags::none_granted()};
    auto settled = spawn(context, 0, value_string_from_str("HOME")).wait();
    ASSERT_TRUE(settled) << settled.error();
    // The refusal may arrive as an error value or as a failed result, so both are read.
    std::string message = settled->result ? message_of(*settled->result) : settled->result.error();
    EXPECT_EQ(message.rfind("Capability denied: env-read", 0), 0u) << message;
}

TEST(ParallelMapJobs, CompiledMapperJobs) {
    // `factor` is not defined in this source; the function is only defined here, and the name gets
    // its value from the environment given to the job.
    Value scale = vm_global("func scale(x) { return x * factor }", "scale");
    ASSERT_TRUE(scale.is(ValueTag::BytecodeFunction));
    expect_jobs_see_their_spawn(spawn_parallel_map_task, scale);
    expect_jobs_keep_grants(spawn_parallel_map_task, vm_global("func peek(n) { return env(n) }", "peek"));
}

TEST(ParallelMapJobs, AsyncMapperJobs) {
    Value scale = interpreter_global("async func scale(x) { return x * factor }", "scale");
    // Makes sure the async spawner is tested with an interpreter's async function and not with a
    // compiled one.
    ASSERT_TRUE(scale.is(ValueTag::AsyncFunction));
    expect_jobs_see_their_spawn(spawn_parallel_map_async_task, scale);
    expect_jobs_keep_grants(spawn_parallel_map_async_task,
                            interpreter_global("async func peek(n) { return env(n) }", "peek"));
}

TEST(ParallelMapFastPath, ThreadCountIsTheLimitUpToTheCpus) {
    struct Row {
        int64_t limit;
        int cpus;
        int threads;
    };
    // The thread count is the smaller of limit and CPUs but at least 1: 9 on 8 gives 8, while a
    // limit of 0 or a CPU count of 0 gives 1. The limit of 2^40 does not fit a 32-bit int, so it
    // must be capped before it is narrowed.
    const Row rows[] = {{1, 8, 1}, {3, 8, 3}, {8, 8, 8}, {9, 8, 8}, {int64_t{1} << 40, 8, 8}, {0, 8, 1}, {4, 0, 1}};
    for (const Row& row : rows) {
        EXPECT_EQ(fast_path_concurrency(row.limit, row.cpus), row.threads) << row.limit << " on " << row.cpus;
    }
}

}  // namespace
}  // namespace zorv
