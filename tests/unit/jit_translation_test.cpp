// Compiled code run against a real VM through the compilation entries:
// results, each guard's side exit with its index and the state handed
// back, calls through the VM, and the direct entry's unwinding.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "builtins/debug.hpp"
#include "compiler_support.hpp"
#include "interpreter/mod.hpp"
#include "jit/entries.hpp"
#include "jit/helpers.hpp"
#include "vm/vm.hpp"

#if defined(__x86_64__)

namespace zorv {
namespace {

// Compiles short sources to bytecode, translates a function or a loop to machine code, runs it and
// checks the status, exit index, stack and variables it leaves. compile yields a Program whose top
// chunk holds the functions as constants, and function finds one by name. FunctionRun compiles and
// runs the general entry in its constructor, while DirectRun only compiles and lets the test call
// the direct entry. A JitContext carries raw pointers to the VM, its stack and the slots, so these
// must stay in place for the whole run. Chunks belong to their Program, which has to outlive
// references to them.
struct Program {
    ChunkRef top;
    const BytecodeChunk* function(const std::string& name) const {
        for (const Constant& constant : top->constants)
            if (const BytecodeChunk* chunk = constant.chunk(); chunk && chunk->name == name) return chunk;
        return nullptr;
    }
};

Program compile(std::string_view source) {
    test::Compiled compiled = test::compile_source(source, true);
    // A source that fails to compile is recorded as a failure, and the function still returns the
    // chunk it was given.
    EXPECT_EQ(compiled.error, "");
    return {std::make_shared<BytecodeChunk>(std::move(compiled.chunk))};
}

// nth counts matches from zero. It is decremented only where the opcode matches, because the
// comparison before it short-circuits. With nth = 1 the first match lowers it to 0 and the second
// is returned. Without a match the test fails and 0 comes back.
size_t index_of(const BytecodeChunk& chunk, Opcode op, size_t nth = 0) {
    for (size_t i = 0; i < chunk.instructions.size(); ++i)
        if (chunk.instructions[i].op == op && nth-- == 0) return i;
    ADD_FAILURE() << "no such instruction";
    return 0;
}

// A function's general entry run on slots of its own, its parameters
// first.
struct FunctionRun {
    Vm vm{CapabilityFlags::all_granted()};
    JitCompiler jit = std::move(JitCompiler::create().value());
    std::vector<Value> slots;
    JitContext ctx;
    // Stays -1 when compilation fails and no code has run.
    int64_t status = -1;

    FunctionRun(const BytecodeChunk& chunk, std::vector<Value> args) {
        // There is room for at least the arguments, and locals that are not parameters start as
        // Null. The size has to be final here, since the context keeps a pointer to the data.
        slots.assign(std::max<size_t>(chunk.local_count, args.size()), Value::null());
        for (size_t i = 0; i < args.size(); ++i) slots[i] = args[i];
        ctx.vm = &vm;
        ctx.value_stack = &vm.stack;
        ctx.local_slots = slots.data();
        ctx.local_slot_count = slots.size();
        auto compiled = compile_function(jit, chunk, chunk.name.value_or("f"));
        EXPECT_TRUE(compiled.ok()) << (compiled.ok() ? "" : compiled.error());
        if (compiled.ok()) status = compiled.value().code(&ctx);
    }
};

// Writes the values from the bottom of the stack up, parted by spaces. An empty stack gives an
// empty string.
std::string stack_text(const std::vector<Value>& stack) {
    std::string out;
    for (const Value& value : stack) out += (out.empty() ? "" : " ") + format_value_debug(value);
    return out;
}

TEST(JitTranslation, LoopFunctionReturnsItsSum) {
    Program p = compile("func sum(n) {\n mut s = 0\n mut i = 0\n while i < n {\n s = s + i\n i = i + 1\n }\n return s\n}");
    FunctionRun run(*p.function("sum"), {Value::from_int(1000)});
    EXPECT_EQ(run.status, kJitDone);
    EXPECT_TRUE(run.ctx.has_return);
    EXPECT_EQ(run.ctx.return_kind, kWordInt);
    // 0 + 1 + ... + 999 is 499500.
    EXPECT_EQ(run.ctx.return_int, 499500);
}

TEST(JitTranslation, MixedArithmeticReturnsAFloat) {
    Program p = compile("func f(a, b) {\n return a * 0.5 + b\n}");
    FunctionRun run(*p.function("f"), {Value::from_int(3), Value::from_int(1)});
    EXPECT_EQ(run.status, kJitDone);
    EXPECT_EQ(run.ctx.return_kind, kWordFloat);
    // The word holds the bits of the double, not a converted integer, so it is cast back bit by
    // bit: 3 * 0.5 + 1 is 2.5.
    EXPECT_EQ(std::bit_cast<double>(run.ctx.return_int), 2.5);
}

// Each guard exits before its instruction with the operands on the VM
// stack and the variables assigned so far back in their slots.
TEST(JitTranslation, GuardsExitBeforeTheirInstruction) {
    struct Case {
        const char* source;
        std::vector<Value> args;
        Opcode at;
        const char* stack;
    };
    // In order: an integer division by zero, a remainder whose quotient 2^63 doesn't fit, an
    // overflowing product, the negation of the smallest integer, a division by the float zero, and
    // a logical not on an integer. In the float case the left operand comes back as Int(1), not
    // converted to a float.
    const Case cases[] = {
        {"func f(a, b) {\n return a / b\n}", {Value::from_int(7), Value::from_int(0)}, Opcode::Div, "Int(7) Int(0)"},
        {"func f(a, b) {\n return a % b\n}", {Value::from_int(INT64_MIN), Value::from_int(-1)}, Opcode::Mod,
         "Int(-9223372036854775808) Int(-1)"},
        {"func f(a, b) {\n return a * b\n}", {Value::from_int(INT64_MAX), Value::from_int(2)}, Opcode::Mul,
         "Int(9223372036854775807) Int(2)"},
        {"func f(a, b) {\n return -a\n}", {Value::from_int(INT64_MIN), Value::from_int(0)}, Opcode::Negate,
         "Int(-9223372036854775808)"},
        {"func f(a, b) {\n return a / 0.0\n}", {Value::from_int(1), Value::from_int(0)}, Opcode::Div,
         "Int(1) Float(0)"},
        {"func f(a, b) {\n return !a\n}", {Value::from_int(1), Value::from_int(0)}, Opcode::Not, "Int(1)"},
    };
    for (const Case& c : cases) {
        Program p = compile(c.source);
        const BytecodeChunk& chunk = *p.function("f");
        FunctionRun run(chunk, c.args);
        EXPECT_EQ(run.status, kJitResume) << c.source;
        // The exit names the guarded instruction itself, with its operands still in place, so it
        // can be carried out again from there.
        EXPECT_EQ(run.ctx.exit_pc, static_cast<int64_t>(index_of(chunk, c.at))) << c.source;
        EXPECT_EQ(stack_text(run.vm.stack), c.stack) << c.source;
    }
}

TEST(JitTranslation, OverflowInALoopWritesTheVariablesBack) {
    Program p = compile("func f(n) {\n mut s = 9223372036854775800\n mut i = 0\n while i < n {\n s = s + i\n"
                        " i = i + 1\n }\n return s\n}");
    const BytecodeChunk& chunk = *p.function("f");
    FunctionRun run(chunk, {Value::from_int(100)});
    EXPECT_EQ(run.status, kJitResume);
    // The first Add in the chunk is s + i; the one that steps i comes after it.
    EXPECT_EQ(run.ctx.exit_pc, static_cast<int64_t>(index_of(chunk, Opcode::Add)));
    // s + 4 overflows: s has taken 0 + 1 + 2 + 3, i is 4.
    EXPECT_EQ(stack_text(run.vm.stack), "Int(9223372036854775806) Int(4)");
    // Slot 0 is the parameter n, and s and i follow in the order they are declared.
    EXPECT_EQ(format_value_debug(run.slots[1]), "Int(9223372036854775806)");
    EXPECT_EQ(format_value_debug(run.slots[2]), "Int(4)");
}

TEST(JitTranslation, AParameterThatIsNoIntExitsAtTheStart) {
    Program p = compile("func f(n) {\n mut i = 0\n while i < n {\n i = i + 1\n }\n return i\n}");
    FunctionRun run(*p.function("f"), {value_string_from_str("x")});
    EXPECT_EQ(run.status, kJitResume);
    EXPECT_EQ(run.ctx.exit_pc, 0);
    EXPECT_TRUE(run.vm.stack.empty());
    // The slot of i is still Null, so not even its initial assignment has run.
    EXPECT_EQ(format_value_debug(run.slots[1]), "Null");
}

TEST(JitTranslation, MersenneRemainderAgreesWithTheSignedRemainder) {
    // Each divisor is one less than a power of two: 2^8, 2^16, 2^62, 2^7 and 2^3.
    const int64_t divisors[] = {255, 65535, (int64_t{1} << 62) - 1, 127, 7};
    // The dividends sit at and around multiples of the divisors and at the ends of the range. The
    // last one leaves -6 for 2^62 - 1, and INT64_MAX leaves 127 for 255.
    const int64_t xs[] = {0, 1, -1, -7, 254, 255, 256, -255, -256, 65534, 65535, 1000003, -1000003,
                          INT64_MAX, INT64_MIN, INT64_MIN + 1, (int64_t{1} << 62), -(int64_t{1} << 62) - 5};
    for (int64_t c : divisors) {
        Program p = compile("func f(x) {\n return x % " + std::to_string(c) + "\n}");
        for (int64_t x : xs) {
            FunctionRun run(*p.function("f"), {Value::from_int(x)});
            ASSERT_EQ(run.status, kJitDone);
            EXPECT_EQ(run.ctx.return_int, x % c) << x << " % " << c;
        }
    }
    Program p = compile("func f(x) {\n return x % 255\n}");
    FunctionRun minus_seven(*p.function("f"), {Value::from_int(-7)});
    // The remainder takes the sign of the dividend, so it is -7 here and not 248. These two
    // results are written out, so they don't lean on the host's own operator.
    EXPECT_EQ(minus_seven.ctx.return_int, -7);
    FunctionRun minus_256(*p.function("f"), {Value::from_int(-256)});
    EXPECT_EQ(minus_256.ctx.return_int, -1);
}

TEST(JitTranslation, DivisionByConstantsAgreesWithTheSignedOperators) {
    // Powers of two, other numbers and negative divisors are mixed. Zero and -1 are left out,
    // since they would lead to a side exit for some dividends and not to a result.
    const int64_t divisors[] = {2, 3, 7, 10, 16, 1000003, -3, -16, -1000003, (int64_t{1} << 40) + 7};
    const int64_t xs[] = {0, 1, -1, 5, -5, 99, -99, 1000002, -1000004, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    for (int64_t c : divisors) {
        std::string d = std::to_string(c);
        // Both results in one word: the quotient's low bits and the remainder.
        Program p = compile("func f(x) {\n return (x / " + d + ") % 1000 * 10000000 + x % " + d + " % 1000\n}");
        for (int64_t x : xs) {
            FunctionRun run(*p.function("f"), {Value::from_int(x)});
            ASSERT_EQ(run.status, kJitDone) << x << " by " << c;
            // The remainder part stays below 1000 in size, so it can't reach the quotient's part.
            // For 99 by 7 the quotient is 14 and the rest 1, which gives 140000001.
            EXPECT_EQ(run.ctx.return_int, (x / c) % 1000 * 10000000 + x % c % 1000) << x << " by " << c;
        }
    }
}

TEST(JitTranslation, ComparisonsAndBoolsReturnBools) {
    Program p = compile("func f(a, b) {\n return a < b and !(a == b)\n}");
    FunctionRun run(*p.function("f"), {Value::from_int(-3), Value::from_int(2)});
    EXPECT_EQ(run.status, kJitDone);
    // The word is 1 for true; only the kind tells it from the integer 1.
    EXPECT_EQ(run.ctx.return_kind, kWordBool);
    EXPECT_EQ(run.ctx.return_int, 1);
}

// Runs a script on the VM so its functions become globals.
Program run_script(Vm& vm, std::string_view source) {
    Program p = compile(source);
    // The globals are attached before the script runs, since its definitions have to be found
    // there afterwards.
    vm.interp.attach_shared_globals(vm.globals);
    VmResult ran = vm.execute(p.top);
    EXPECT_TRUE(ran) << (ran ? "" : ran.error());
    return p;
}

TEST(JitTranslation, CallsGoThroughTheVm) {
    struct Case {
        const char* caller;
        int64_t status;
        const char* stack;  // what the VM finds afterwards
        // Compared only when the status is kJitDone.
        int64_t result;
    };
    // sq(7) + 1 is 50. A string can't go on as a machine integer, so use_text leaves with the
    // pending 1 and the returned string on the stack. The error in bad leaves only the pending 1.
    const Case cases[] = {
        {"use_sq", kJitDone, "", 50},
        {"use_text", kJitResume, "Int(1) String(\"7\")", 0},
        {"use_bad", kJitRaise, "Int(1)", 0},
    };
    for (const Case& c : cases) {
        Vm vm(CapabilityFlags::all_granted());
        Program p = run_script(vm,
                               "func sq(x) {\n return x * x\n}\nfunc text(x) {\n return str(x)\n}\n"
                               "func bad(x) {\n return x / 0\n}\n"
                               "func use_sq(n) {\n return sq(n) + 1\n}\nfunc use_text(n) {\n return 1 + text(n)\n}\n"
                               "func use_bad(n) {\n return 1 + bad(n)\n}");
        const BytecodeChunk& chunk = *p.function(c.caller);
        std::vector<Value> slots(chunk.local_count, Value::null());
        slots[0] = Value::from_int(7);
        JitContext ctx;
        ctx.vm = &vm;
        ctx.value_stack = &vm.stack;
        ctx.local_slots = slots.data();
        ctx.local_slot_count = slots.size();
        JitCompiler jit = std::move(JitCompiler::create().value());
        auto compiled = compile_function(jit, chunk, c.caller);
        ASSERT_TRUE(compiled.ok()) << compiled.error();
        // Whatever running the script left on the stack would otherwise show up in the comparison.
        vm.stack.clear();
        EXPECT_EQ(compiled.value().code(&ctx), c.status) << c.caller;
        EXPECT_EQ(stack_text(vm.stack), c.stack) << c.caller;
        if (c.status == kJitDone) {
            EXPECT_EQ(ctx.return_int, c.result);
        }
        if (c.status == kJitResume) {
            // The call has already taken place and its result is on the stack, so execution goes
            // on after it. Resuming at the call would run it twice.
            EXPECT_EQ(ctx.exit_pc, static_cast<int64_t>(index_of(chunk, Opcode::Call) + 1));
        }
        if (c.status == kJitRaise) {
            // An error, by contrast, is reported at the call itself.
            EXPECT_EQ(ctx.exit_pc, static_cast<int64_t>(index_of(chunk, Opcode::Call)));
            EXPECT_EQ(format_value_debug(ctx.pending_error), "Error(\"Division by zero\")");
        }
    }
}

// A top-level loop reaches its variables as globals, one locked access
// at a time, and leaves at its exit target with the condition still on
// the stack, as the bytecode has it there. Entered before the VM's cache
// knows the globals, its inline reads miss: by default it leaves in its
// first trip, having changed nothing; compiled with the helpers' calls,
// it runs to the end.
TEST(JitTranslation, TopLevelLoopRegionRunsOnTheGlobals) {
    Vm vm(CapabilityFlags::all_granted());
    // n starts at 0, so the script defines the variables and the loop makes no trip; s and i are
    // still 0 when the compiled loop starts.
    Program p = run_script(vm, "mut s = 0\nmut i = 0\nmut n = 0\nwhile i < n {\n s = s + i\n i = i + 1\n}");
    {
        // The lock is given up at the end of this block, before the compiled loop makes locked
        // accesses of its own.
        std::lock_guard lock(vm.globals->mutex);
        ASSERT_TRUE(vm.globals->environment.assign("n", Value::from_int(1000)));
    }
    const BytecodeChunk& top = *p.top;
    size_t back = index_of(top, Opcode::JumpBack);
    size_t start = top.instructions[back].target();
    JitCompiler jit = std::move(JitCompiler::create().value());
    // Each run gets a new context and an empty stack. No slots are set, as the loop's variables
    // are globals.
    auto context_on = [](Vm& vm) {
        JitContext ctx;
        ctx.vm = &vm;
        ctx.value_stack = &vm.stack;
        ctx.globals = vm.globals.get();
        vm.stack.clear();
        return ctx;
    };
    auto leaving = compile_loop_region(jit, top, start, std::nullopt, false, back);
    ASSERT_TRUE(leaving.ok()) << leaving.error();
    JitContext first = context_on(vm);
    EXPECT_EQ(leaving.value()(&first), kJitResume);
    EXPECT_GT(first.exit_pc, static_cast<int64_t>(start));
    EXPECT_LT(first.exit_pc, static_cast<int64_t>(back));
    EXPECT_EQ(format_value_debug(*vm.lookup_global("s")), "Int(0)");
    // i is the telling one: a finished first trip would leave s at 0 + 0, but i at 1.
    EXPECT_EQ(format_value_debug(*vm.lookup_global("i")), "Int(0)");
    auto region = compile_loop_region(jit, top, start, std::nullopt, false, back, {}, {}, true);
    ASSERT_TRUE(region.ok()) << region.error();
    JitContext ctx = context_on(vm);
    EXPECT_EQ(region.value()(&ctx), kJitDone);
    size_t exit_target = 0;
    // The loop has one conditional jump, the test of its condition, and its target is where the
    // loop leaves.
    for (size_t j = start; j <= back; ++j)
        if (top.instructions[j].op == Opcode::JumpIfFalse) exit_target = top.instructions[j].target();
    EXPECT_EQ(ctx.exit_pc, static_cast<int64_t>(exit_target));
    EXPECT_EQ(stack_text(vm.stack), "Bool(false)");
    EXPECT_EQ(format_value_debug(*vm.lookup_global("s")), "Int(499500)");
    EXPECT_EQ(format_value_debug(*vm.lookup_global("i")), "Int(1000)");
}

// compiled keeps its default when compilation fails, so tests assert has_direct_entry before they
// use call.
struct DirectRun {
    JitCompiler jit = std::move(JitCompiler::create().value());
    JitCompiledFunction compiled;
    JitContext ctx;

    DirectRun(const BytecodeChunk& chunk, const std::string& name) {
        auto made = compile_function(jit, chunk, name);
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
        if (made.ok()) compiled = made.value();
    }
    int64_t call(int64_t n, int64_t budget) {
        // An unwound call leaves a nonzero code behind, so it is cleared before each call. After
        // such a call the returned word is not a result.
        ctx.exit_code = 0;
        ctx.depth_budget = budget;
        return compiled.direct_code(&ctx, n);
    }
};

TEST(JitTranslation, DirectEntryRecursesNatively) {
    Program p = compile("func fib(n) {\n if n < 2 { return n }\n return fib(n - 1) + fib(n - 2)\n}");
    DirectRun run(*p.function("fib"), "fib");
    ASSERT_TRUE(run.compiled.has_direct_entry);
    EXPECT_EQ(run.call(20, 250), 6765);
    EXPECT_EQ(run.ctx.exit_code, 0);
    // fib(20) nests 19 calls deep.
    run.call(20, 18);
    EXPECT_NE(run.ctx.exit_code, 0);
    // The same run succeeds after an unwound one, so nothing of the failed call is left to disturb
    // it.
    EXPECT_EQ(run.call(20, 19), 6765);
    EXPECT_EQ(run.ctx.exit_code, 0);
}

TEST(JitTranslation, DirectEntryUnwindsOnOverflow) {
    Program p = compile("func f(n) {\n if n < 1 { return 9223372036854775807 }\n return f(n - 1) + 1\n}");
    DirectRun run(*p.function("f"), "f");
    ASSERT_TRUE(run.compiled.has_direct_entry);
    EXPECT_EQ(run.call(0, 250), INT64_MAX);
    // f(0) returns the largest integer and the addition in f(1) overflows, so the frames of f(2)
    // and f(3) above it have to unwind as well.
    run.call(3, 250);
    EXPECT_NE(run.ctx.exit_code, 0);
}

TEST(JitTranslation, DirectEntryOnlyForPureSelfRecursion) {
    // Each source breaks one condition: the first writes a global, the second calls another
    // function, and the third can return a string.
    const char* sources[] = {
        "mut hits = 0\nfunc f(n) {\n hits = n\n if n < 1 { return 0 }\n return f(n - 1)\n}",
        "func g(n) {\n return n\n}\nfunc f(n) {\n if n < 1 { return g(0) }\n return f(n - 1)\n}",
        "func f(n) {\n if n < 1 { return \"done\" }\n return f(n - 1)\n}",
    };
    for (const char* source : sources) {
        Program p = compile(source);
        DirectRun run(*p.function("f"), "f");
        EXPECT_FALSE(run.compiled.has_direct_entry) << source;
        // Losing the direct entry doesn't cost the function its general one.
        EXPECT_NE(run.compiled.code, nullptr) << source;
    }
}

}  // namespace
}  // namespace zorv

#endif
