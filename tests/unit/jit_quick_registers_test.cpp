// Our register assignment: bodies whose values outnumber the registers,
// live across calls, meet instructions that need fixed registers, or pass
// arguments that must trade places, compute what they say.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "jit/codegen.hpp"
#include "jit/quick_registers.hpp"
#include "jit_support.hpp"

namespace zorv {
namespace {

#if defined(__x86_64__)

namespace x86 = asmjit::x86;

// Builds small function bodies, checks that QuickRegisters takes each one, then defines it through
// a module and compares what the entry returns with a value worked out in C++ or by hand. A test
// hands its body to define, which has taken_quickly try it in a separate context before building
// it again for the module. A body therefore runs twice and has to build the same code both times.
// Each test keeps its module in scope until it has called the entry. Calls to host functions go
// through call, with subtract and scramble as targets.
JitModule host_module() { return test::host_jit_module(); }

using Body = std::function<void(BodyBuilder&, asmjit::FuncNode*)>;

// Whether our assignment takes the body (rather than the generator's).
bool taken_quickly(JitModule& module, const Signature& sig, const Body& body) {
    FunctionContext context;
    EXPECT_TRUE(context.begin(module, sig).ok());
    body(context.compiler(), context.function());
    context.compiler().endFunc();
    QuickRegisters registers;
    // Two things can keep this from being true: an error, or a success whose value is something
    // other than Emitted. Both count as not taken.
    auto emitted = registers.emit(context.compiler());
    return emitted.ok() && emitted.value() == QuickEmit::Emitted;
}

// Defines the body and returns its entry.
const void* define(JitModule& module, const char* name, const Signature& sig, const Body& body) {
    // The check is an EXPECT, so a body that isn't taken fails the test by name, yet is still
    // defined and run below.
    EXPECT_TRUE(taken_quickly(module, sig, body)) << name;
    auto id = module.declare(name, Linkage::Local, sig);
    EXPECT_TRUE(id.ok());
    // The trial's context has already had its function ended and emitted, so the body is built
    // anew in a fresh one.
    FunctionContext context;
    EXPECT_TRUE(context.begin(module, sig).ok());
    body(context.compiler(), context.function());
    auto defined = module.define(*id, context);
    EXPECT_TRUE(defined.ok()) << (defined.ok() ? "" : defined.error());
    EXPECT_TRUE(module.finalize().ok());
    return module.finalized_address(*id);
}

// A call of a host function of int64 arguments through the builder.
asmjit::InvokeNode* call(BodyBuilder& cc, const void* target, std::initializer_list<asmjit::Operand> args,
                         const x86::Gp* result, asmjit::TypeId ret = asmjit::TypeId::kInt64) {
    asmjit::FuncSignatureBuilder sig(asmjit::CallConvId::kHost);
    // Without a result register the call is declared void, and ret is ignored.
    sig.setRet(result ? ret : asmjit::TypeId::kVoid);
    for (size_t i = 0; i < args.size(); ++i) sig.addArg(asmjit::TypeId::kInt64);
    asmjit::InvokeNode* node = nullptr;
    cc.invoke(&node, asmjit::imm(reinterpret_cast<uint64_t>(target)), sig);
    size_t i = 0;
    for (const asmjit::Operand& arg : args) {
        // An operand that is not a register is read as an immediate, so callers may pass nothing
        // but registers and immediates.
        if (arg.isReg()) node->setArg(i, arg.as<asmjit::BaseReg>());
        else node->setArg(i, arg.as<asmjit::Imm>());
        ++i;
    }
    if (result) node->setRet(0, *result);
    return node;
}

// Order matters in a subtraction, so swapped arguments show up as a changed sign.
int64_t subtract(int64_t a, int64_t b) { return a - b; }
// Clobbers what the convention lets it, so a value kept in such a
// register across the call is lost unless it was saved.
int64_t scramble(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, int64_t g, int64_t h) {
    // The exclusive or depends on each of the eight arguments, so one wrong bit in a single
    // argument changes the result. The volatile store has to be carried out.
    volatile int64_t sink = a ^ b ^ c ^ d ^ e ^ f ^ g ^ h;
    return sink;
}

// Twenty-four values are defined before the first is read, while x86-64 has sixteen general
// registers, the stack pointer among them. Some must therefore live in memory. With seed 10 the
// terms start 11 * 1, 14 * 2, 17 * 3 and add up to 17100.
TEST(JitQuickRegisters, MoreValuesThanRegistersAreSpilledAndKept) {
    JitModule module = host_module();
    constexpr int kValues = 24;
    Signature sig{{WordType::Word}, WordType::Word};
    auto entry = define(module, "spills", sig, [](BodyBuilder& cc, asmjit::FuncNode* func) {
        x86::Gp seed = cc.newInt64();
        func->setArg(0, seed);
        x86::Gp values[kValues];
        for (int i = 0; i < kValues; ++i) {
            values[i] = cc.newInt64();
            cc.lea(values[i], x86::ptr(seed, i * 3 + 1));
        }
        x86::Gp sum = cc.newInt64();
        cc.xor_(sum, sum);
        // This loop is kept apart from the adding one so that the values stay live together. The
        // factors differ, so mixing up two values shows: 11 * 1 + 14 * 2 is 39, but 14 * 1 + 11 *
        // 2 is 36. The destination of this imul must be a register, so a spilled value has to be
        // loaded and stored back.
        for (int i = 0; i < kValues; ++i) cc.imul(values[i], values[i], i + 1);
        for (int i = 0; i < kValues; ++i) cc.add(sum, values[i]);
        cc.ret(sum);
    });
    ASSERT_NE(entry, nullptr);
    int64_t expected = 0;
    for (int i = 0; i < kValues; ++i) expected += (10 + i * 3 + 1) * (i + 1);
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t)>(const_cast<void*>(entry))(10), expected);
}

// Spilled values set from constants too wide for a memory operand.
TEST(JitQuickRegisters, WideConstantsReachSpilledValues) {
    JitModule module = host_module();
    constexpr int kValues = 20;
    // A move to memory takes at most a 32-bit immediate, sign-extended. 2^40 does not fit, so a
    // spilled value can only get it by way of a register.
    constexpr int64_t kWide = int64_t{1} << 40;
    Signature sig{{}, WordType::Word};
    auto entry = define(module, "wide", sig, [](BodyBuilder& cc, asmjit::FuncNode*) {
        x86::Gp values[kValues];
        for (int i = 0; i < kValues; ++i) {
            values[i] = cc.newInt64();
            cc.mov(values[i], asmjit::imm(kWide + i));
        }
        x86::Gp sum = cc.newInt64();
        cc.xor_(sum, sum);
        for (int i = 0; i < kValues; ++i) cc.add(sum, values[i]);
        cc.ret(sum);
    });
    ASSERT_NE(entry, nullptr);
    // The small parts 0 to 19 add up to 190, so a constant cut to its low 32 bits or given to the
    // wrong value twice changes the total.
    EXPECT_EQ(reinterpret_cast<int64_t (*)()>(const_cast<void*>(entry))(), kValues * kWide + kValues * (kValues - 1) / 2);
}

TEST(JitQuickRegisters, ValuesLiveAcrossCallsSurviveThem) {
    JitModule module = host_module();
    constexpr int kValues = 12;
    Signature sig{{WordType::Word}, WordType::Word};
    auto entry = define(module, "across", sig, [](BodyBuilder& cc, asmjit::FuncNode* func) {
        x86::Gp seed = cc.newInt64();
        func->setArg(0, seed);
        x86::Gp values[kValues];
        // The sum at the end reads these twelve values after the second call, so they have to
        // outlast both calls.
        for (int i = 0; i < kValues; ++i) {
            values[i] = cc.newInt64();
            cc.lea(values[i], x86::ptr(seed, i * 7));
        }
        // Two calls, so every value is live across at least one.
        x86::Gp first = cc.newInt64(), second = cc.newInt64();
        // The first eight values are arguments here and are needed again later, so passing them
        // must leave their own copies intact.
        call(cc, reinterpret_cast<const void*>(&scramble),
             {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]}, &first);
        // Registers, small immediates and a wide one are mixed. Under the System V convention the
        // seventh and eighth arguments go on the stack, so 2^40 has to reach memory, which no
        // single move of an immediate can do.
        call(cc, reinterpret_cast<const void*>(&scramble),
             {first, asmjit::imm(1), asmjit::imm(2), asmjit::imm(3), asmjit::imm(4), asmjit::imm(5), asmjit::imm(6),
              asmjit::imm(int64_t{1} << 40)},
             &second);
        x86::Gp sum = cc.newInt64();
        cc.mov(sum, second);
        for (int i = 0; i < kValues; ++i) cc.add(sum, values[i]);
        cc.ret(sum);
    });
    ASSERT_NE(entry, nullptr);
    int64_t seed = 100;
    int64_t first = scramble(seed, seed + 7, seed + 14, seed + 21, seed + 28, seed + 35, seed + 42, seed + 49);
    int64_t expected = scramble(first, 1, 2, 3, 4, 5, 6, int64_t{1} << 40);
    // With seed 100 the first call gives 24 and the second 2^40 + 31. The twelve values add 1662,
    // so the entry returns 2^40 + 1693.
    for (int i = 0; i < kValues; ++i) expected += seed + i * 7;
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t)>(const_cast<void*>(entry))(seed), expected);
}

TEST(JitQuickRegisters, ArgumentsThatTradePlacesArePassedRight) {
    JitModule module = host_module();
    Signature sig{{WordType::Word, WordType::Word}, WordType::Word};
    // The parameters arrive in the registers the call wants them swapped into.
    auto entry = define(module, "swapped", sig, [](BodyBuilder& cc, asmjit::FuncNode* func) {
        x86::Gp a = cc.newInt64(), b = cc.newInt64(), out = cc.newInt64();
        func->setArg(0, a);
        func->setArg(1, b);
        // The two moves form a cycle. Done one after the other without a spare register or an
        // exchange, the first would overwrite the second's source, and 17 - 17 would give 0
        // instead of 12.
        call(cc, reinterpret_cast<const void*>(&subtract), {b, a}, &out);
        cc.ret(out);
    });
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t, int64_t)>(const_cast<void*>(entry))(5, 17), 12);
}

TEST(JitQuickRegisters, DivisionTakesItsFixedRegisters) {
    JitModule module = host_module();
    Signature sig{{WordType::Word, WordType::Word}, WordType::Word};
    auto entry = define(module, "divide", sig, [](BodyBuilder& cc, asmjit::FuncNode* func) {
        x86::Gp a = cc.newInt64(), b = cc.newInt64();
        func->setArg(0, a);
        func->setArg(1, b);
        // Values around the division that would like rax and rdx too.
        x86::Gp before = cc.newInt64(), after = cc.newInt64();
        // This sum is read only after the division, so it must not be left in rax or rdx, which
        // idiv overwrites.
        cc.lea(before, x86::ptr(a, b));
        x86::Gp quotient = cc.newInt64(), remainder = cc.newInt64();
        // The dividend is copied because the division replaces it with the quotient.
        cc.mov(quotient, a);
        // idiv divides the pair rdx:rax, so the sign of the dividend must first fill the upper
        // half. The run with -47 depends on it. The divisor b has to stay out of both registers.
        cc.cqo(remainder, quotient);
        cc.idiv(remainder, quotient, b);
        cc.mov(after, quotient);
        // Quotient, remainder and the earlier sum are packed in steps of a thousand, so one result
        // shows which of them is wrong.
        cc.imul(after, after, 1000);
        cc.add(after, remainder);
        cc.imul(after, after, 1000);
        cc.add(after, before);
        cc.ret(after);
    });
    ASSERT_NE(entry, nullptr);
    // 47 / 5 = 9 rest 2; 47 + 5 = 52.
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t, int64_t)>(const_cast<void*>(entry))(47, 5), 9002052);
    // Division truncates toward zero: -47 / 5 is -9 rest -2, and -47 + 5 is -42.
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t, int64_t)>(const_cast<void*>(entry))(-47, 5), -9002000 - 42);
}

TEST(JitQuickRegisters, LoopsKeepTheirValuesRoundTheBackEdge) {
    JitModule module = host_module();
    Signature sig{{WordType::Word}, WordType::Word};
    auto entry = define(module, "loop", sig, [](BodyBuilder& cc, asmjit::FuncNode* func) {
        x86::Gp n = cc.newInt64(), i = cc.newInt64(), sum = cc.newInt64(), square = cc.newInt64();
        func->setArg(0, n);
        cc.xor_(i, i);
        cc.xor_(sum, sum);
        asmjit::Label head = cc.newLabel(), done = cc.newLabel();
        cc.bind(head);
        // This is the last place in program order that reads n, yet the next trip needs it again.
        // Its register or slot can't be given away in the loop body.
        cc.cmp(i, n);
        cc.jge(done);
        cc.mov(square, i);
        cc.imul(square, i);
        cc.add(sum, square);
        // Nothing uses the result; the call is there to clobber registers while n, i and sum are
        // live.
        call(cc, reinterpret_cast<const void*>(&scramble),
             {i, i, i, i, i, i, i, i}, nullptr);
        cc.add(i, 1);
        cc.jmp(head);
        cc.bind(done);
        cc.ret(sum);
    });
    ASSERT_NE(entry, nullptr);
    // The squares of 0 to 9 add up to 285.
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t)>(const_cast<void*>(entry))(10), 285);
}

double halve(int64_t a) { return static_cast<double>(a) / 2.0; }

TEST(JitQuickRegisters, DoublesLiveAcrossCallsAndStackAreasHoldTheirWords) {
    JitModule module = host_module();
    Signature sig{{WordType::Word}, WordType::Word};
    auto entry = define(module, "doubles", sig, [](BodyBuilder& cc, asmjit::FuncNode* func) {
        x86::Gp a = cc.newInt64();
        func->setArg(0, a);
        x86::Xmm kept = cc.newXmmSd();
        // System V preserves no xmm register across a call, so there this double has to be kept in
        // memory while halve runs.
        cc.cvtsi2sd(kept, a);
        x86::Mem area = cc.newStack(16, 8);
        // Both operands name the same 16-byte area, and the copy is moved on by one word. The
        // words are written before the call and read back after it, so spills and outgoing
        // arguments must not overlap them.
        x86::Mem second = area;
        second.addOffset(8);
        cc.mov(area, a);
        x86::Gp three = cc.newInt64();
        cc.mov(three, 3);
        cc.mov(second, three);
        x86::Xmm half = cc.newXmmSd();
        // The signature is spelled out here because call takes its result in a general register,
        // while halve returns a double.
        asmjit::FuncSignatureBuilder s(asmjit::CallConvId::kHost);
        s.setRet(asmjit::TypeId::kFloat64);
        s.addArg(asmjit::TypeId::kInt64);
        asmjit::InvokeNode* node = nullptr;
        cc.invoke(&node, asmjit::imm(reinterpret_cast<uint64_t>(&halve)), s);
        node->setArg(0, a);
        node->setRet(0, half);
        cc.addsd(kept, half);
        x86::Gp out = cc.newInt64(), word = cc.newInt64();
        cc.cvttsd2si(out, kept);
        cc.mov(word, second);
        cc.imul(out, word);
        cc.add(out, area);
        cc.ret(out);
    });
    ASSERT_NE(entry, nullptr);
    // (40 + 20) * 3 + 40
    EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t)>(const_cast<void*>(entry))(40), 220);
}

#else
TEST(JitQuickRegisters, SkippedOffX86) { GTEST_SKIP() << "the JIT targets x86-64 only"; }
#endif

}  // namespace
}  // namespace zorv
