// The generator layer: settings, declarations, and code that runs from
// pages never writable and executable at once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "jit/codegen.hpp"

namespace zorv {
namespace {

#if defined(__x86_64__)

JitModule host_module() {
    CodegenSettings settings;
    EXPECT_TRUE(set_codegen_setting(settings, "opt_level", "speed").ok());
    EXPECT_TRUE(set_codegen_setting(settings, "is_pic", "false").ok());
    auto host = host_isa_builder();
    EXPECT_TRUE(host.ok());
    auto isa = build_isa(*host, settings);
    EXPECT_TRUE(isa.ok());
    return JitModule(std::move(*isa));
}

// Defines `name` as a function of no parameters returning `value`.
const void* compile_constant(JitModule& module, const char* name, int64_t value) {
    Signature sig{{}, WordType::Word};
    auto id = module.declare(name, Linkage::Local, sig);
    EXPECT_TRUE(id.ok());
    FunctionContext context;
    EXPECT_TRUE(context.begin(module, sig).ok());
    auto& cc = context.compiler();
    asmjit::x86::Gp result = cc.newInt64();
    cc.mov(result, asmjit::imm(value));
    cc.ret(result);
    EXPECT_NE(context.listing().find("mov"), std::string::npos);
    auto defined = module.define(*id, context);
    EXPECT_TRUE(defined.ok()) << (defined.ok() ? "" : defined.error());
    EXPECT_TRUE(module.finalize().ok());
    return module.finalized_address(*id);
}

TEST(JitCodegen, SettingsRefuseUnknownNamesAndValues) {
    CodegenSettings settings;
    EXPECT_FALSE(set_codegen_setting(settings, "opt_level", "fastest").ok());
    EXPECT_FALSE(set_codegen_setting(settings, "is_pic", "maybe").ok());
    EXPECT_FALSE(set_codegen_setting(settings, "no_such_setting", "1").ok());
}

TEST(JitCodegen, CompiledConstantFunctionRuns) {
    JitModule module = host_module();
    const void* entry = compile_constant(module, "answer", 42);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<int64_t (*)()>(const_cast<void*>(entry))(), 42);
}

TEST(JitCodegen, NoMappingIsWritableAndExecutable) {
    JitModule module = host_module();
    ASSERT_NE(compile_constant(module, "seven", 7), nullptr);
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.good());
    std::string line;
    while (std::getline(maps, line)) {
        auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos);
        EXPECT_NE(line.substr(space + 1, 3), "rwx") << line;
    }
}

TEST(JitCodegen, RedeclarationNeedsTheSameSignature) {
    JitModule module = host_module();
    Signature two{{WordType::Word, WordType::Word}, WordType::Word};
    auto first = module.declare("helper", Linkage::Import, two);
    auto again = module.declare("helper", Linkage::Import, two);
    ASSERT_TRUE(first.ok() && again.ok());
    EXPECT_EQ(*first, *again);
    EXPECT_FALSE(module.declare("helper", Linkage::Import, Signature{{WordType::Word}, WordType::Word}).ok());
    EXPECT_FALSE(module.declare("helper", Linkage::Export, two).ok());
}

TEST(JitCodegen, DefiningTwiceFails) {
    JitModule module = host_module();
    ASSERT_NE(compile_constant(module, "once", 1), nullptr);
    Signature sig{{}, WordType::Word};
    auto id = module.declare("once", Linkage::Local, sig);
    ASSERT_TRUE(id.ok());
    FunctionContext context;
    ASSERT_TRUE(context.begin(module, sig).ok());
    context.compiler().ret(context.compiler().newInt64());
    EXPECT_FALSE(module.define(*id, context).ok());
}

#else
TEST(JitCodegen, SkippedOffX86) { GTEST_SKIP() << "the JIT targets x86-64 only"; }
#endif

}  // namespace
}  // namespace zorv
