// What scripts cannot reach: resuming from another runtime, and a
// cancelled task's generator.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "interpreter/mod.hpp"
#include "parse_support.hpp"

namespace zorv {
namespace {

// Runs the script in the given interpreter and returns its global gen, not yet resumed, so the
// first yield of 1 is still to come.
Value make_generator(Interpreter& in) {
    ParsedProgram program = test::parse_source("func* g() { yield 1; yield 2 }\nlet gen = g()");
    in.run_program(program.statements);
    return *in.environment.find("gen");
}

std::string error_text(const Value& v) { return v.is(ValueTag::Error) ? v.text() : "<not an error>"; }

TEST(GeneratorRunner, AnotherRuntimeCannotResume) {
    Interpreter owner{CapabilityFlags{}};
    Interpreter other{CapabilityFlags{}};
    Value gen = make_generator(owner);
    EXPECT_EQ(error_text(other.generator_next(gen)), "Generator belongs to a different runtime environment");
    // The refused call must not have advanced the generator: its owner still receives 1.
    Value first = owner.generator_next(gen);
    ASSERT_TRUE(first.is(ValueTag::Option) && first.flag());
    EXPECT_EQ(first.inner().as_int(), 1);
}

TEST(GeneratorRunner, CancellationEndsTheGenerator) {
    Interpreter in{CapabilityFlags{}};
    Value gen = make_generator(in);
    // The flag is already set at the first resume.
    in.cancel_flag = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(error_text(in.generator_next(gen)), "Task was cancelled");
    in.cancel_flag->store(false);
    // Clearing the flag does not revive the generator, since cancellation has finished it for
    // good.
    EXPECT_EQ(error_text(in.generator_next(gen)), "Task was cancelled");
    // The error path must also restore the call depth.
    EXPECT_EQ(in.call_depth, 0u);
}

}  // namespace
}  // namespace zorv
