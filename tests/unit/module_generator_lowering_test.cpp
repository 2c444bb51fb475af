// Generator lowering is a pure tree rewrite; these cases compare the lowered
// body with the hand-written statements it must equal.
#include "interpreter/generators.hpp"

#include <gtest/gtest.h>

#include "parse_support.hpp"

namespace zorv {
namespace {

using test::parse_source;

// Lowers one source text and gives it back as compact text. The counter starts at 0 on each call,
// so the hoisted names in an expected text can be written out from generator_operand_0. A parse
// error is reported with its source but does not stop the lowering.
std::string lowered(std::string_view source) {
    ParsedProgram program = parse_source(source);
    EXPECT_TRUE(program.errors.empty()) << source;
    uint64_t counter = 0;
    return program_debug_compact(lower_generator_block(std::move(program.statements), counter));
}

// Does not check for parse errors, so a mistyped expectation shows up as a text mismatch.
std::string plain(std::string_view source) { return program_debug_compact(parse_source(source).statements); }

TEST(GeneratorLowering, OperandsAreHoistedInOrder) {
    // The plain operand a gets a name too, since it must be read before the yield suspends. The
    // yield itself leaves its operand as its value, which is why the third name copies the second.
    EXPECT_EQ(lowered("print(a, yield b)"),
              plain("let generator_operand_0 = a\nlet generator_operand_1 = b\nyield generator_operand_1\n"
                    "let generator_operand_2 = generator_operand_1\nprint(generator_operand_0, generator_operand_2)"));
    // The right side v comes after the yield and stays where it was.
    EXPECT_EQ(lowered("x[yield i] = v"),
              plain("let generator_operand_0 = i\nyield generator_operand_0\nx[generator_operand_0] = v"));
}

TEST(GeneratorLowering, BodiesWithoutYieldOnlyTurnWhileIntoLoop) {
    ParsedProgram program = parse_source("while a { if b { while c { f() } } }");
    uint64_t counter = 0;
    StmtList out = lower_generator_block(std::move(program.statements), counter);
    ASSERT_EQ(out.size(), 1u);
    const auto* loop = out[0].get_if<st::Loop>();
    ASSERT_TRUE(loop && loop->condition);
    const auto& inner = loop->body[0].as<st::If>().then_branch[0];
    EXPECT_TRUE(inner.is<st::Loop>());
    // No operand was hoisted, so no name was used up.
    EXPECT_EQ(counter, 0u);
}

TEST(GeneratorLowering, ShortCircuitRunsTheRightSideConditionally) {
    // Hoisting b above the test would run it even when a is not null, so its statements move into
    // the if.
    EXPECT_EQ(lowered("let r = a ?? (yield b)"),
              plain("let generator_operand_0 = a\nmut generator_operand_1 = generator_operand_0\n"
                    "if generator_operand_1 == null { let generator_operand_2 = b\nyield generator_operand_2\n"
                    "generator_operand_1 = generator_operand_2 }\nlet r = generator_operand_1"));
    // The yield belongs to the nested function, so lowering the outer block leaves that body
    // alone.
    EXPECT_EQ(lowered("func f() { yield 1 }"), plain("func f() { yield 1 }"));
}

}  // namespace
}  // namespace zorv
