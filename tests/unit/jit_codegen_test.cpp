// The generator layer: settings, declarations, and code that runs from
// pages never writable and executable at once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "jit/codegen.hpp"
#include "jit_support.hpp"

namespace zorv {
namespace {

#if defined(__x86_64__)

// The checks in this helper and the next are EXPECT, not ASSERT, because a fatal gtest assertion
// can only stand in a function returning void.
JitModule host_module() {
    CodegenSettings settings;
    EXPECT_TRUE(set_codegen_setting(settings, "opt_level", "speed").ok());
    EXPECT_TRUE(set_codegen_setting(settings, "is_pic", "false").ok());
    return test::host_jit_module(settings);
}

// Defines `name` as a function of no parameters returning `value`.
const void* compile_constant(JitModule& module, const char* name, int64_t value) {
    // The order matters: declare gives the id, begin opens the body, define takes the finished
    // body, and only after finalize is the address asked for. DefiningTwiceFails repeats this
    // signature and linkage to get at the same function.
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

// One case each for an unknown value of a named level, an unknown value of a flag, and an unknown
// name.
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
    // reinterpret_cast may not drop const, so const_cast has to come first.
    EXPECT_EQ(reinterpret_cast<int64_t (*)()>(const_cast<void*>(entry))(), 42);
}

// The module has to stay alive while the maps are read, or its pages might no longer be listed.
TEST(JitCodegen, NoMappingIsWritableAndExecutable) {
    JitModule module = host_module();
    ASSERT_NE(compile_constant(module, "seven", 7), nullptr);
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.good());
    std::string line;
    while (std::getline(maps, line)) {
        auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos);
        // The permissions follow the first space of a maps line. Three characters are compared
        // because the fourth only tells private from shared, so both "rwxp" and "rwxs" would be
        // caught.
        EXPECT_NE(line.substr(space + 1, 3), "rwx") << line;
    }
}

// The permissions ("r-xp", "rw-p"...) of the mapping holding `at`.
std::string mapping_permissions(const void* at) {
    // The file is opened anew on each call, so the answer reflects the permissions at that moment
    // and not those of an earlier call.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    auto address = reinterpret_cast<uintptr_t>(at);
    while (std::getline(maps, line)) {
        size_t dash = line.find('-'), space = line.find(' ');
        uintptr_t from = std::stoull(line.substr(0, dash), nullptr, 16);
        // For "1000-3000 rw-p" the dash is at 4 and the space at 9, so 9 - 4 - 1 = 4 digits,
        // "3000", are read as hexadecimal.
        uintptr_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        // The end address is exclusive: an address equal to it belongs to the next mapping, if
        // there is one.
        if (address >= from && address < to) return line.substr(space + 1, 4);
    }
    // An empty text means that no mapping holds the address, so a comparison with real permissions
    // fails.
    return {};
}

TEST(JitCodegen, HeldFunctionsSharePagesAndRunAfterTheLastRelease) {
    JitModule module = host_module();
    // Holds are counted. With two taken, finalize inside compile_constant leaves the pages
    // writable, and two releases are needed before the code may run.
    module.hold_code();
    module.hold_code();
    const void* first = compile_constant(module, "first", 1);
    const void* second = compile_constant(module, "second", 2);
    ASSERT_TRUE(first && second);
    // Equal quotients by the page size of 4096 mean that both functions lie in one page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) / 4096, reinterpret_cast<uintptr_t>(second) / 4096);
    EXPECT_TRUE(module.release_code().ok());
    // One hold is left, so the page is still writable and neither function may be called yet.
    EXPECT_EQ(mapping_permissions(second), "rw-p");
    EXPECT_TRUE(module.release_code().ok());
    // The last release switches the shared page; looking at the first function here and at the
    // second above covers both addresses.
    EXPECT_EQ(mapping_permissions(first), "r-xp");
    EXPECT_TRUE(module.code_runs(first) && module.code_runs(second));
    EXPECT_EQ(reinterpret_cast<int64_t (*)()>(const_cast<void*>(first))(), 1);
    EXPECT_EQ(reinterpret_cast<int64_t (*)()>(const_cast<void*>(second))(), 2);
    // Code added after the run was closed starts on a fresh page and runs at once.
    const void* third = compile_constant(module, "third", 3);
    ASSERT_NE(third, nullptr);
    // Sharing the old page would mean making it writable again while the first two functions live
    // there.
    EXPECT_NE(reinterpret_cast<uintptr_t>(third) / 4096, reinterpret_cast<uintptr_t>(second) / 4096);
    EXPECT_EQ(reinterpret_cast<int64_t (*)()>(const_cast<void*>(third))(), 3);
    EXPECT_TRUE(module.release_code().ok());  // an unmatched release changes nothing
}

TEST(JitCodegen, RedeclarationNeedsTheSameSignature) {
    JitModule module = host_module();
    Signature two{{WordType::Word, WordType::Word}, WordType::Word};
    auto first = module.declare("helper", Linkage::Import, two);
    auto again = module.declare("helper", Linkage::Import, two);
    ASSERT_TRUE(first.ok() && again.ok());
    // Repeating a declaration yields the id already given, so callers may declare a helper
    // whenever they need it.
    EXPECT_EQ(*first, *again);
    EXPECT_FALSE(module.declare("helper", Linkage::Import, Signature{{WordType::Word}, WordType::Word}).ok());
    // The signature matches here; the change from Import to Export alone is enough for a refusal.
    EXPECT_FALSE(module.declare("helper", Linkage::Export, two).ok());
}

TEST(JitCodegen, DefiningTwiceFails) {
    JitModule module = host_module();
    ASSERT_NE(compile_constant(module, "once", 1), nullptr);
    Signature sig{{}, WordType::Word};
    // Declaring again succeeds because signature and linkage match those in compile_constant; only
    // the second define may fail.
    auto id = module.declare("once", Linkage::Local, sig);
    ASSERT_TRUE(id.ok());
    FunctionContext context;
    ASSERT_TRUE(context.begin(module, sig).ok());
    // The returned register is never given a value, which does not matter because this body must
    // not be accepted or run.
    context.compiler().ret(context.compiler().newInt64());
    EXPECT_FALSE(module.define(*id, context).ok());
}

// A body naming a callee-saved register its prologue does not save is
// refused, and nothing of it reaches the code memory; saved, it is defined.
TEST(JitCodegen, UnsavedCalleeSavedRegisterIsRefused) {
    JitModule module = host_module();
    Signature sig{{}, WordType::Word};
    // Both rounds use one module, so the second also shows that a refused body leaves it usable.
    // Separate names keep the two definitions apart.
    for (bool saved : {false, true}) {
        auto id = module.declare(saved ? "saved" : "unsaved", Linkage::Local, sig);
        ASSERT_TRUE(id.ok());
        FunctionContext context;
        ASSERT_TRUE(context.begin(module, sig).ok());
        auto& cc = context.compiler();
        // Marking r14 as dirty makes the frame save and restore it. This has to happen before
        // define, which produces the code and checks it.
        if (saved) context.function()->frame().addDirtyRegs(asmjit::x86::r14);
        asmjit::x86::Gp result = cc.newInt64();
        cc.mov(asmjit::x86::r14, asmjit::imm(5));
        cc.mov(result, asmjit::x86::r14);
        cc.ret(result);
        auto defined = module.define(*id, context);
        if (saved) {
            EXPECT_TRUE(defined.ok()) << (defined.ok() ? "" : defined.error());
        } else {
            // The failure is asserted first, since error() is read on the next line.
            ASSERT_FALSE(defined.ok());
            EXPECT_EQ(defined.error(), kUnsavedRegisters);
        }
    }
}

#else
// Keeps the suite visible as skipped on targets where the tests above are not built.
TEST(JitCodegen, SkippedOffX86) { GTEST_SKIP() << "the JIT targets x86-64 only"; }
#endif

}  // namespace
}  // namespace zorv
