// Packed calls' stubs: their encoded bytes are what the assembler gives
// for the same moves, and a call through one reaches the helper with
// every argument where it takes it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <asmjit/x86.h>

#include "jit/codegen.hpp"
#include "jit/packed_calls.hpp"
#include "jit_support.hpp"

namespace zorv {
namespace {

#if defined(__x86_64__) && !defined(_WIN32)

JitModule host_module() { return test::host_jit_module(); }

// The assembler's bytes for a layout's stub.
std::vector<uint8_t> assembled(size_t args, uint32_t mask) {
    asmjit::CodeHolder code;
    EXPECT_EQ(code.init(asmjit::Environment::host()), asmjit::kErrorOk);
    asmjit::x86::Assembler a(&code);
    jit_emit_unpacking(a, args, mask, asmjit::x86::rax);
    a.jmp(asmjit::x86::qword_ptr(asmjit::x86::rax));
    const asmjit::CodeBuffer& buffer = code.textSection()->buffer();
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

TEST(JitPackedCalls, EveryStubIsTheAssemblersCode) {
    JitModule module = host_module();
    size_t layouts = 0;
    for (size_t args = 1; args <= kPackedCallArgs; ++args)
        for (uint32_t mask = 1; mask < (uint32_t{1} << args); ++mask) {
            const void* stub = jit_packed_call_stub(module, args, mask);
            if (__builtin_popcount(mask) < 3) {
                EXPECT_EQ(stub, nullptr);
                continue;
            }
            ASSERT_NE(stub, nullptr);
            std::vector<uint8_t> expected = assembled(args, mask);
            EXPECT_EQ(std::memcmp(stub, expected.data(), expected.size()), 0) << args << " " << mask;
            ++layouts;
        }
    EXPECT_EQ(layouts, 64u);
    EXPECT_EQ(jit_packed_call_stub(module, kPackedCallArgs + 1, 0x7), nullptr);
    // Asked again, a layout's stub is the one made first.
    EXPECT_EQ(jit_packed_call_stub(module, 3, 0x7), jit_packed_call_stub(module, 3, 0x7));
}

int64_t six(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f) {
    return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}

TEST(JitPackedCalls, CallsReachTheHelperWithTheirArguments) {
    // Arguments 1, 3 and 4 constant (7, 5, 3); 0, 2 and 5 passed (1, 2, 4).
    JitModule module = host_module();
    const void* stub = jit_packed_call_stub(module, 6, 0b011010);
    ASSERT_NE(stub, nullptr);
    const int64_t* record = jit_packed_call_record(reinterpret_cast<const void*>(&six), {7, 5, 3});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, jit_packed_call_record(reinterpret_cast<const void*>(&six), {7, 5, 3}));
    using Packed = int64_t (*)(int64_t, int64_t, int64_t, const int64_t*);
    auto call = reinterpret_cast<Packed>(const_cast<void*>(stub));
    EXPECT_EQ(call(1, 2, 4, record), six(1, 7, 2, 5, 3, 4));
}

#else

TEST(JitPackedCalls, SkippedOffX86) { GTEST_SKIP() << "the JIT targets x86-64 on this convention only"; }

#endif

}  // namespace
}  // namespace zorv
