// A VM made for one call from the interpreter imports through the
// interpreter's own module loader: its roots, its cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builtins/debug.hpp"
#include "compiler_support.hpp"
#include "interpreter/mod.hpp"
#include "module/module_loader.hpp"
#include "vm/vm.hpp"

namespace zorv {
namespace {

// Owns a fresh directory for one test and deletes it with its contents at the end. mkdtemp() fills
// in the X characters in place, so the template has to be a writable array.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/zorv-bridge-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name) << text;
    }
};

// Compiles and runs `source` on `vm`, then returns the global called `name`, or null with a
// recorded failure when there is none.
Value compiled_global(Vm& vm, std::string_view source, std::string_view name) {
    test::Compiled compiled = test::compile_source(source);
    EXPECT_EQ(compiled.error, "");
    ChunkRef chunk = std::make_shared<BytecodeChunk>(std::move(compiled.chunk));
    vm.interp.attach_shared_globals(vm.globals);
    VmResult run = vm.execute(chunk);
    EXPECT_TRUE(run) << (run ? "" : run.error());
    std::optional<Value> found = vm.lookup_global(name);
    EXPECT_TRUE(found) << name;
    return found ? *found : Value::null();
}

TEST(InterpreterBridge, CallOnAFreshVmImportsThroughTheCallersLoader) {
    ScratchDir dir;
    dir.write("bridged.zorv", "export let answer = 42\n");
    Vm maker(CapabilityFlags::all_granted());
    // The import stands inside the function body, so it runs on the call and not here, where the
    // maker has no root holding the module.
    Value f = compiled_global(maker, "let f = func() {\n    from bridged import answer\n    return answer\n}", "f");

    Interpreter in{CapabilityFlags::all_granted()};
    const auto& loader = ensure_module_loader(in);
    // Only this interpreter's loader knows the directory, so the answer 42 proves that the call
    // used it. The second call must find the module in the same cache, which stays at one entry.
    loader->add_root(dir.path);
    EXPECT_EQ(format_value_debug(in.call_function(f, {})), "Int(42)");
    EXPECT_EQ(loader->module_cache.size(), 1u);
    EXPECT_EQ(format_value_debug(in.call_function(f, {})), "Int(42)");
    EXPECT_EQ(loader->module_cache.size(), 1u);
}

}  // namespace
}  // namespace zorv
