// Building the JIT compiler: helper registration, repeated declarations,
// and compiled code that calls a helper by its registered name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jit/codegen.hpp"
#include "jit/compiler.hpp"
#include "jit/context.hpp"

namespace zorv {
namespace {

#if defined(__x86_64__)

TEST(JitCompiler, RegistersEveryHelperInOrder) {
    auto compiler = JitCompiler::create();
    ASSERT_TRUE(compiler.ok()) << compiler.error();
    std::vector<std::string> expected;
    for (const HelperSymbol& helper : runtime_helper_symbols()) expected.push_back(helper.name);
    // Comparing whole lists checks the order as well as the names; the count and the two ends then
    // pin down the table itself, which a comparison with its own source could not.
    EXPECT_EQ(compiler->module->symbol_names(), expected);
    EXPECT_EQ(expected.size(), 35u);
    EXPECT_EQ(expected.front(), "jit_load_variable");
    EXPECT_EQ(expected.back(), "jit_append_const_char_in_place");
    // Script entries declare this name, as the next test shows, yet a new compiler has no address
    // registered for it.
    EXPECT_EQ(compiler->module->symbol("jit_check_int_guard"), nullptr);
    EXPECT_TRUE(compiler->loop_hit_counts.empty() && compiler->compiled_loops.empty() &&
                compiler->failed_loop_targets.empty());
}

TEST(JitCompiler, EntriesDeclareTheirHelpersAgainAndAgain) {
    auto compiler = JitCompiler::create();
    ASSERT_TRUE(compiler.ok());
    // Pairs each entry kind with one helper it must declare and one it must leave out.
    struct Case {
        JitEntryKind entry;
        const char* declared;
        const char* not_declared;
    };
    // All six calls share one module, so later ones meet names already declared. They succeed only
    // if the signatures agree each time.
    for (int round = 0; round < 2; ++round) {
        for (Case c : {Case{kJitEntryScript, "jit_check_int_guard", "jit_get_arg"},
                       Case{kJitEntryFunction, "jit_get_arg", "jit_load_local_slot"},
                       Case{kJitEntryLoop, "jit_load_local_slot", "jit_stack_pop"}}) {
            auto refs = declare_helpers(*compiler, c.entry);
            ASSERT_TRUE(refs.ok()) << refs.error();
            EXPECT_TRUE(refs->count(c.declared)) << c.declared;
            EXPECT_FALSE(refs->count(c.not_declared)) << c.not_declared;
        }
    }
}

// A unit of one parameter (the context) that stores 42 through the
// helper and returns the helper's status.
TEST(JitCompiler, CompiledCodeCallsAHelperByName) {
    auto compiler = JitCompiler::create();
    ASSERT_TRUE(compiler.ok());
    auto refs = declare_helpers(*compiler, kJitEntryFunction);
    ASSERT_TRUE(refs.ok());
    JitModule& module = *compiler->module;
    // The address goes into the generated call as an immediate, so it must be known before the
    // body is built.
    const void* helper = module.call_address(refs->at("jit_set_return_int"));
    ASSERT_NE(helper, nullptr);

    Signature entry{{WordType::Word}, WordType::Word};
    auto id = module.declare("returns_42", Linkage::Export, entry);
    ASSERT_TRUE(id.ok());
    // This context belongs to the compiler and is used again for other units, which is why it is
    // cleared once define has taken the body.
    FunctionContext& context = *compiler->codegen_context;
    ASSERT_TRUE(context.begin(module, entry).ok());
    auto& cc = context.compiler();
    asmjit::x86::Gp ctx = cc.newIntPtr();
    // Binds the unit's only parameter to a virtual register. It is handed on to the helper
    // unchecked, so a null context is the helper's to answer.
    context.function()->setArg(0, ctx);
    asmjit::x86::Gp value = cc.newInt64();
    asmjit::x86::Gp status = cc.newInt64();
    cc.mov(value, 42);
    asmjit::FuncSignatureBuilder call_sig;
    // Taking the signature from the declaration keeps the call's argument and result types in step
    // with the helper's.
    module.signature(refs->at("jit_set_return_int")).fill(call_sig);
    asmjit::InvokeNode* call = nullptr;
    // invoke creates the call node first; arguments and result can only be attached to it
    // afterwards.
    cc.invoke(&call, asmjit::imm(helper), call_sig);
    call->setArg(0, ctx);
    call->setArg(1, value);
    call->setRet(0, status);
    cc.ret(status);
    auto defined = module.define(*id, context);
    ASSERT_TRUE(defined.ok()) << defined.error();
    context.clear();
    ASSERT_TRUE(module.finalize().ok());

    // Asked for only after finalize. The unit's single Word parameter carries the context pointer.
    auto run = reinterpret_cast<int64_t (*)(JitContext*)>(const_cast<void*>(module.finalized_address(*id)));
    JitContext jit;
    EXPECT_EQ(run(&jit), 0);
    EXPECT_TRUE(jit.has_return);
    EXPECT_EQ(jit.return_int, 42);
    EXPECT_EQ(run(nullptr), 1);  // the helper's null-context status
}

#else
TEST(JitCompiler, SkippedOffX86) { GTEST_SKIP() << "the JIT targets x86-64 only"; }
#endif

// Stands outside the platform check, as no machine code is involved.
TEST(JitCompiler, IntegerKeyTextsWithoutAVm) {
    // The first element spells out the pair type, from which the braces of the others get theirs.
    for (auto [key, text] : {std::pair<int64_t, const char*>{0, "0"}, {-15, "-15"}, {42, "42"}})
        EXPECT_EQ(jit_key_to_shared_str(nullptr, key)->text, text);
}

}  // namespace
}  // namespace zorv
